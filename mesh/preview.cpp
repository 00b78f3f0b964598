#include "mesh/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "mesh/deflate.h"
#include "mesh/grid_lines.h"
#include "mesh/shade.h"

// PNG through stb_image_write, with zlib doing the deflating: the same code
// and the same zlib on every platform give the same bytes. (The WebAssembly
// build has no zlib and lets stb deflate.)
#if !defined(__EMSCRIPTEN__)
namespace {
constexpr int kPngDeflateLevel = 6;

unsigned char* zlibCompress(unsigned char* data, int size, int* out_size, int /*quality*/) {
  try {
    const std::string packed = lobra::mesh::Deflate({reinterpret_cast<const char*>(data), std::size_t(size)},
                                                    kPngDeflateLevel, lobra::mesh::Wrapping::kZlib);
    auto* out = static_cast<unsigned char*>(std::malloc(packed.size()));
    if (out == nullptr) return nullptr;
    std::memcpy(out, packed.data(), packed.size());
    *out_size = int(packed.size());
    return out;
  } catch (...) {
    return nullptr;  // stb reports the failure
  }
}
}  // namespace
#define STBIW_ZLIB_COMPRESS zlibCompress
#endif
#if !defined(__EMSCRIPTEN__)
#define STB_IMAGE_WRITE_STATIC  // else deflate.cpp uses stb's deflate from here
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace lobra::mesh {
namespace {

using Vec = std::array<double, 3>;

constexpr int kSupersample = 2;
// Rows of samples rendered at a time: memory stays a few megabytes whatever
// the picture's height.
constexpr int kStripRows = 16;

Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec normalize(const Vec& a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? scale(a, 1.0 / l) : a;
}

bool finite(const Vec& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// An orthographic camera looking at the shape from 27 degrees above the
// horizon, at azimuth -55 degrees. The direction is written out rather than
// computed, so that no platform's cosine changes a pixel.
struct Camera {
  Vec toward_eye{0.5110603469094963, -0.7298698157637306, 0.45399049973954675};
  Vec right, up;  // unit vectors
  Vec center{};
  double pixels_per_unit = 1;
  double offset_x = 0, offset_y = 0;

  Camera() {
    right = normalize(cross(Vec{0, 0, 1}, toward_eye));
    up = cross(toward_eye, right);
  }

  // Screen x, y in samples (y down) and depth (larger is nearer).
  Vec project(const Vec& p) const {
    const Vec d{p[0] - center[0], p[1] - center[1], p[2] - center[2]};
    return {offset_x + dot(d, right) * pixels_per_unit, offset_y - dot(d, up) * pixels_per_unit,
            dot(d, toward_eye)};
  }
};

struct Triangle {
  Vec a, b, c;
  float shade[3];
  double top, bottom;  // sample rows it spans
};

struct Segment {
  Vec a, b;
};

// One band of sample rows: colours and depths. A sample that nothing has
// touched keeps the depth -infinity and stands for the background, whose
// colour depends on the row alone.
struct Strip {
  int width, first_row, rows;
  std::vector<float> color;  // 3 a sample
  std::vector<float> depth;
  std::vector<float> background;  // 3 a row
};

constexpr float kUntouched = -std::numeric_limits<float>::infinity();
// Background that a line has darkened: in front of nothing, yet coloured.
constexpr float kLinedBackground = -std::numeric_limits<float>::max();

/* Fill one triangle's part of the strip with its colour, depth-tested. */
void fillTriangle(Strip& strip, const Triangle& t) {
  const Vec &a = t.a, &b = t.b, &c = t.c;
  const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  const int y0 = std::max(strip.first_row, int(std::floor(t.top)));
  const int y1 = std::min(strip.first_row + strip.rows - 1, int(std::ceil(t.bottom)));
  for (int y = y0; y <= y1; ++y) {
    const double py = y + 0.5;
    // Each barycentric weight is linear in x: w = slope * px + at_zero.
    const double s0 = -(c[1] - py) / area + (b[1] - py) / area;
    const double z0 = (b[0] * (c[1] - py) - (b[1] - py) * c[0]) / area;
    const double s1 = -(a[1] - py) / area + (c[1] - py) / area;
    const double z1 = (c[0] * (a[1] - py) - (c[1] - py) * a[0]) / area;
    double low = 0, high = strip.width;
    bool empty = false;
    for (const auto& [slope, at_zero] :
         {std::pair{s0, z0}, std::pair{s1, z1}, std::pair{-s0 - s1, 1 - z0 - z1}}) {
      if (slope > 0)
        low = std::max(low, -at_zero / slope);
      else if (slope < 0)
        high = std::min(high, -at_zero / slope);
      else if (at_zero < 0)
        empty = true;
    }
    if (empty || !(low <= high)) continue;
    const int x0 = std::max(0, int(std::ceil(low - 0.5)));
    const int x1 = std::min(strip.width - 1, int(std::floor(high - 0.5)));
    float* depth = strip.depth.data() + std::size_t(y - strip.first_row) * strip.width;
    float* color = strip.color.data() + std::size_t(y - strip.first_row) * strip.width * 3;
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5;
      const double w0 = s0 * px + z0, w1 = s1 * px + z1;
      const float z = float(w0 * a[2] + w1 * b[2] + (1 - w0 - w1) * c[2]);
      if (z <= depth[x]) continue;
      depth[x] = z;
      float* sample = color + std::size_t(x) * 3;
      sample[0] = t.shade[0];
      sample[1] = t.shade[1];
      sample[2] = t.shade[2];
    }
  }
}

/* Darken the visible samples of the strip along a line segment. */
void drawLine(Strip& strip, const Segment& s, double tolerance, float strength) {
  const Vec &a = s.a, &b = s.b;
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = std::ceil(std::max(std::fabs(dx), std::fabs(dy)));
  if (!(length <= 100000)) return;
  const int steps = std::max(1, int(length));
  // Only the steps whose row falls inside the strip.
  int first = 0, last = steps;
  if (dy != 0) {
    const double t0 = (strip.first_row - a[1]) / dy * steps,
                 t1 = (strip.first_row + strip.rows - a[1]) / dy * steps;
    // Clamped while still doubles: a nearly level segment gives huge values.
    first = int(std::clamp(std::floor(std::min(t0, t1)) - 1, 0.0, double(steps)));
    last = int(std::clamp(std::ceil(std::max(t0, t1)) + 1, 0.0, double(steps)));
  } else if (a[1] < strip.first_row || a[1] >= strip.first_row + strip.rows + 1) {
    return;
  }
  for (int k = first; k <= last; ++k) {
    const double t = double(k) / steps;
    const int x = int(std::floor(a[0] + dx * t)), y = int(std::floor(a[1] + dy * t)) - strip.first_row;
    if (x < 0 || y < 0 || x >= strip.width || y >= strip.rows) continue;
    const std::size_t at = std::size_t(y) * strip.width + x;
    const double z = a[2] + (b[2] - a[2]) * t;
    if (z + tolerance < strip.depth[at]) continue;  // hidden behind the surface
    if (strip.depth[at] == kUntouched) {
      strip.depth[at] = kLinedBackground;
      std::copy_n(strip.background.data() + std::size_t(y) * 3, 3, strip.color.data() + at * 3);
    }
    for (int k3 = 0; k3 < 3; ++k3) strip.color[at * 3 + k3] *= 1 - strength;
  }
}

/* x to the 40th, by squaring: the same bits everywhere, unlike pow. */
double power40(double x) {
  const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8, x32 = x16 * x16;
  return x32 * x8;
}

/* The camera centred on the shape, its half extents on screen in the view's
   units, and the largest depth from the centre (which scales the lines'
   depth tolerance). */
Camera centredCamera(const Mesh& mesh, PreviewFrame& frame, double& depth_extent) {
  Camera camera;
  const Bounds bounds = BoundsOf(mesh);
  camera.center = scale(add(bounds.low, bounds.high), 0.5);
  frame = {};
  depth_extent = 0;
  for (const Vec& v : mesh.vertices) {
    if (!finite(v)) continue;
    const Vec p = camera.project(v);
    frame.half_width = std::max(frame.half_width, std::fabs(p[0]));
    frame.half_height = std::max(frame.half_height, std::fabs(p[1]));
    depth_extent = std::max(depth_extent, std::fabs(p[2]));
  }
  return camera;
}

/* The camera that fits `frame` into a picture of w x h samples with a
   margin. */
void fitCamera(Camera& camera, const PreviewFrame& frame, int w, int h) {
  const double fit =
      std::min(0.42 * w / std::max(frame.half_width, 1e-300), 0.42 * h / std::max(frame.half_height, 1e-300));
  camera.pixels_per_unit = std::isfinite(fit) && fit > 0 ? fit : 1;
  camera.offset_x = w / 2.0;
  camera.offset_y = h / 2.0;
}

/* The mesh's triangles on screen, each with its colour: a key light from the
   upper left and in front, a weaker fill from the right, and ambient light, so
   that faces turned differently read apart. A closed surface shows only the
   faces turned toward the eye; the others are not drawn at all. */
std::vector<Triangle> litTriangles(const Mesh& mesh, const Camera& camera) {
  const Vec key = normalize(add(add(camera.toward_eye, scale(camera.up, 0.45)), scale(camera.right, -1.1)));
  const Vec fill = normalize(add(add(camera.toward_eye, scale(camera.right, 1.0)), scale(camera.up, 0.8)));
  const Vec half = normalize(add(key, camera.toward_eye));  // for the highlight
  const bool cull = IsClosedSurface(mesh);
  std::vector<Triangle> triangles;
  triangles.reserve(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    Triangle out;
    out.a = camera.project(mesh.vertices[tri[0]]);
    out.b = camera.project(mesh.vertices[tri[1]]);
    out.c = camera.project(mesh.vertices[tri[2]]);
    if (!finite(out.a) || !finite(out.b) || !finite(out.c)) continue;
    const double area =
        (out.b[0] - out.a[0]) * (out.c[1] - out.a[1]) - (out.b[1] - out.a[1]) * (out.c[0] - out.a[0]);
    if (area == 0 || !std::isfinite(area)) continue;
    Vec n = TriangleNormal(mesh, t);
    if (dot(n, camera.toward_eye) < 0) {
      if (cull) continue;
      n = scale(n, -1);  // seen from inside: light the side we see
    }
    const double diffuse = 0.70 * std::max(0.0, dot(n, key)) + 0.30 * std::max(0.0, dot(n, fill));
    const double specular = 0.28 * power40(std::max(0.0, dot(n, half)));
    for (int k = 0; k < 3; ++k)
      out.shade[k] = float(std::min(1.0, kBaseColour[k] * (0.22 + diffuse) + specular));
    out.top = std::min({out.a[1], out.b[1], out.c[1]}) - 0.5;
    out.bottom = std::max({out.a[1], out.b[1], out.c[1]}) - 0.5;
    triangles.push_back(out);
  }
  return triangles;
}

/* The grid's lines on screen. */
std::vector<Segment> lineSegments(const SurfaceGrid& grid, const Camera& camera) {
  const std::vector<double> lines = GridLines(grid, Axes::kZUp);
  std::vector<Segment> segments;
  segments.reserve(lines.size() / 6);
  for (std::size_t n = 0; n + 6 <= lines.size(); n += 6) {
    const Segment s{camera.project({lines[n], lines[n + 1], lines[n + 2]}),
                    camera.project({lines[n + 3], lines[n + 4], lines[n + 5]})};
    if (finite(s.a) && finite(s.b)) segments.push_back(s);
  }
  return segments;
}

/* Draw the strip's rows: the background gradient, the triangles that reach
   them, then the lines over them. */
void renderStrip(Strip& strip, int sample_rows, const std::vector<Triangle>& triangles,
                 const std::vector<Segment>& segments, double line_tolerance) {
  const Vec top_color{0.96, 0.965, 0.975}, bottom_color{0.83, 0.85, 0.88};
  for (int y = 0; y < strip.rows; ++y) {
    const double t = double(strip.first_row + y) / std::max(1, sample_rows - 1);
    const Vec c = add(scale(top_color, 1 - t), scale(bottom_color, t));
    for (int k = 0; k < 3; ++k) strip.background[std::size_t(y) * 3 + k] = float(c[k]);
  }
  std::fill(strip.depth.begin(), strip.depth.end(), kUntouched);
  for (const Triangle& t : triangles)
    if (t.bottom >= strip.first_row - 1 && t.top <= strip.first_row + strip.rows) fillTriangle(strip, t);
  for (const Segment& s : segments)
    if (std::max(s.a[1], s.b[1]) >= strip.first_row - 1 &&
        std::min(s.a[1], s.b[1]) <= strip.first_row + strip.rows + 1)
      drawLine(strip, s, line_tolerance, 0.22f);
}

/* Average each 2 x 2 block of the strip's samples into one pixel of `image`
   (values are never negative, so adding a half and truncating rounds them). */
void downsampleStrip(const Strip& strip, Image& image) {
  static_assert(kSupersample == 2 && kStripRows % 2 == 0);
  const int w = strip.width;
  for (int y = 0; y < strip.rows / 2; ++y) {
    const std::size_t top = std::size_t(2 * y) * w, bottom = top + w;
    const float* above = strip.background.data() + std::size_t(2 * y) * 3;
    const float* below = above + 3;
    std::uint8_t* out = image.rgb.data() + std::size_t(strip.first_row / 2 + y) * image.width * 3;
    auto sample = [&](std::size_t at, const float* background) {
      return strip.depth[at] == kUntouched ? background : strip.color.data() + at * 3;
    };
    for (int x = 0; x < image.width; ++x) {
      const float* a = sample(top + 2 * x, above);
      const float* b = sample(top + 2 * x + 1, above);
      const float* c = sample(bottom + 2 * x, below);
      const float* d = sample(bottom + 2 * x + 1, below);
      for (int k = 0; k < 3; ++k) {
        const float v = (a[k] + b[k] + c[k] + d[k]) * 0.25f;
        out[std::size_t(x) * 3 + k] = std::uint8_t(std::min(v, 1.0f) * 255.0f + 0.5f);
      }
    }
  }
}

}  // namespace

PreviewFrame PreviewFrameOf(const Mesh& mesh) {
  PreviewFrame frame;
  double depth_extent = 0;
  centredCamera(mesh, frame, depth_extent);
  return frame;
}

Image RenderPreview(const SurfaceGrid& grid, const Mesh& mesh, int width, int height,
                    const PreviewFrame* frame) {
  const int w = width * kSupersample, h = height * kSupersample;
  PreviewFrame own;
  double depth_extent = 0;
  Camera camera = centredCamera(mesh, own, depth_extent);
  fitCamera(camera, frame != nullptr ? *frame : own, w, h);
  const std::vector<Triangle> triangles = litTriangles(mesh, camera);
  const std::vector<Segment> segments = lineSegments(grid, camera);
  const double tolerance = 2e-3 * std::max(depth_extent, 1e-300);

  Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  Strip strip{w,
              0,
              kStripRows,
              std::vector<float>(std::size_t(w) * kStripRows * 3),
              std::vector<float>(std::size_t(w) * kStripRows),
              std::vector<float>(kStripRows * 3)};
  for (strip.first_row = 0; strip.first_row < h; strip.first_row += kStripRows) {
    strip.rows = std::min(kStripRows, h - strip.first_row);
    renderStrip(strip, h, triangles, segments, tolerance);
    downsampleStrip(strip, image);
  }
  return image;
}

void WritePng(std::ostream& out, const Image& image) {
  // Unfiltered rows: on these pictures of flat colours and a gradient, zlib
  // packs them smaller than any PNG filter, and choosing none costs nothing.
  stbi_write_force_png_filter = 0;
  const int ok = stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::ostream*>(context)->write(static_cast<const char*>(data), size);
      },
      &out, image.width, image.height, 3, image.rgb.data(), image.width * 3);
  if (ok == 0 || !out) throw std::runtime_error("cannot encode the PNG picture");
}

}  // namespace lobra::mesh
