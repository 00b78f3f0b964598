#include "picture/preview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#if !defined(__EMSCRIPTEN__)
#endif

#include "mesh/check.h"
#include "picture/grid_lines.h"
#include "picture/shade.h"
#include "picture/workers.h"

namespace lobra::picture {
namespace {

using Vec = std::array<double, 3>;

// The drawing loops also built for processors with AVX2, chosen when the
// program loads (where the system can choose: Linux): twice the samples an
// instruction. Each sample's arithmetic is the same in either, and so are
// the pixels. (Not under ThreadSanitizer, whose run time is not yet there
// when the choice is made.)
#if defined(__linux__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define LOBRA_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LOBRA_WIDER_VECTORS
#endif

constexpr int kSupersample = 2;

// Rows of samples rendered at a time, at most: memory stays small whatever
// the picture's height, and a strip stays near this many bytes (16 a sample).
constexpr int kStripRows = 16;
constexpr std::size_t kStripBytes = 256 * 1024;
// Up to this many strips, each looks at every triangle and line; beyond, they
// are first ordered by where they start.
constexpr int kStripsUnsorted = 16;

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
// touched keeps the depth -infinity and the background's colour, which
// depends on the row alone.
struct Strip {
  int width, first_row, rows;
  std::vector<float> color;  // red, green and blue planes, each a float a sample
  std::vector<float> depth;
  std::vector<float> background;  // 3 a row
  std::vector<float> z;           // a row's depths for one triangle
  int low = 0, high = 0;          // the sample columns anything is drawn in (even); the rest is background

  std::size_t plane() const { return depth.size(); }  // a channel holds as many samples as the depths
  float* channel(int k, int row) {
    return color.data() + std::size_t(k) * plane() + std::size_t(row) * width;
  }
  const float* channel(int k, int row) const {
    return color.data() + std::size_t(k) * plane() + std::size_t(row) * width;
  }
};

constexpr float kUntouched = -std::numeric_limits<float>::infinity();

std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float floatOf(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
// Background that a line has darkened: in front of nothing, yet coloured.
constexpr float kLinedBackground = -std::numeric_limits<float>::max();

/* Fill one triangle's part of the strip with its colour, depth-tested. */
LOBRA_WIDER_VECTORS void fillTriangle(Strip& strip, const Triangle& t) {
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
    const int row = y - strip.first_row;
    float* depth = strip.depth.data() + std::size_t(row) * strip.width;
    float *red = strip.channel(0, row), *green = strip.channel(1, row), *blue = strip.channel(2, row);
    // Two loops without branches, which the compiler runs on several samples
    // at once; each sample's arithmetic is as it would be alone. The depths
    // first, then each sample takes the triangle's where it is nearer.
    float* zs = strip.z.data();
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5;
      const double w0 = s0 * px + z0, w1 = s1 * px + z1;
      zs[x] = float(w0 * a[2] + w1 * b[2] + (1 - w0 - w1) * c[2]);
    }
    const std::uint32_t r = bitsOf(t.shade[0]), g = bitsOf(t.shade[1]), bl = bitsOf(t.shade[2]);
    for (int x = x0; x <= x1; ++x) {
      const std::uint32_t keep = std::uint32_t(zs[x] > depth[x]) - 1u;  // all ones where the sample stays
      depth[x] = floatOf((bitsOf(depth[x]) & keep) | (bitsOf(zs[x]) & ~keep));
      red[x] = floatOf((bitsOf(red[x]) & keep) | (r & ~keep));
      green[x] = floatOf((bitsOf(green[x]) & keep) | (g & ~keep));
      blue[x] = floatOf((bitsOf(blue[x]) & keep) | (bl & ~keep));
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
    if (z + tolerance < strip.depth[at]) continue;                          // hidden behind the surface
    if (strip.depth[at] == kUntouched) strip.depth[at] = kLinedBackground;  // its colour is the background's
    for (int k3 = 0; k3 < 3; ++k3) strip.channel(k3, y)[x] *= 1 - strength;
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
Camera centredCamera(const mesh::Mesh& mesh, PictureFrame& frame, double& depth_extent) {
  Camera camera;
  const mesh::Bounds bounds = mesh::BoundsOf(mesh);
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
void fitCamera(Camera& camera, const PictureFrame& frame, int w, int h) {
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
std::vector<Triangle> litTriangles(const mesh::Mesh& mesh, const Camera& camera) {
  const Vec key = normalize(add(add(camera.toward_eye, scale(camera.up, 0.45)), scale(camera.right, -1.1)));
  const Vec fill = normalize(add(add(camera.toward_eye, scale(camera.right, 1.0)), scale(camera.up, 0.8)));
  const Vec half = normalize(add(key, camera.toward_eye));  // for the highlight
  const bool cull = mesh::CheckTopology(mesh.vertices.size(), mesh.triangles).closed();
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
    Vec n = mesh::TriangleNormal(mesh, t);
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

/* Which of a list of items (triangles or segments) reach each strip, for
   strips taken top to bottom: an item joins when the strips reach its top and
   leaves once they have passed its bottom. The items that reach a strip come
   in the list's own order, which is the order they are drawn in. Without an
   order by top (a picture of few strips, where sorting would cost more than
   it saves) every item is looked at for every strip. */
class Reaching {
 public:
  // `top` and `bottom` give each item's span of sample rows; `by_top` is
  // every item's index, ordered by top.
  Reaching(const std::vector<double>& top, const std::vector<double>& bottom,
           const std::vector<std::uint32_t>& by_top)
      : top_(top), bottom_(bottom), by_top_(by_top) {}

  // The items whose span meets [first, last]; `first` and `last` may only
  // grow from one call to the next.
  const std::vector<std::uint32_t>& between(double first, double last) {
    if (by_top_.size() != top_.size()) {
      items_.clear();
      for (std::uint32_t n = 0; n < top_.size(); ++n)
        if (bottom_[n] >= first && top_[n] <= last) items_.push_back(n);
      return items_;
    }
    bool joined = false;
    for (; next_ < by_top_.size() && top_[by_top_[next_]] <= last; ++next_) {
      items_.push_back(by_top_[next_]);
      joined = true;
    }
    std::erase_if(items_, [&](std::uint32_t n) { return bottom_[n] < first; });
    if (joined) std::sort(items_.begin(), items_.end());
    return items_;
  }

 private:
  const std::vector<double>& top_;
  const std::vector<double>& bottom_;
  const std::vector<std::uint32_t>& by_top_;
  std::size_t next_ = 0;
  std::vector<std::uint32_t> items_;
};

/* Spans of sample rows, and the items' indices ordered by where they start. */
struct Spans {
  std::vector<double> top, bottom;
  std::vector<std::uint32_t> by_top;

  void order() {
    by_top.resize(top.size());
    for (std::uint32_t n = 0; n < by_top.size(); ++n) by_top[n] = n;
    std::sort(by_top.begin(), by_top.end(),
              [&](std::uint32_t a, std::uint32_t b) { return top[a] != top[b] ? top[a] < top[b] : a < b; });
  }
};

/* Draw the strip's rows: the background gradient, the triangles that reach
   them, then the lines over them. */
void renderStrip(Strip& strip, int sample_rows, const std::vector<Triangle>& triangles,
                 const std::vector<Segment>& segments, Reaching& reaching_triangles,
                 Reaching& reaching_segments, double line_tolerance) {
  const Vec top_color{0.96, 0.965, 0.975}, bottom_color{0.83, 0.85, 0.88};
  for (int y = 0; y < strip.rows; ++y) {
    const double t = double(strip.first_row + y) / std::max(1, sample_rows - 1);
    const Vec c = add(scale(top_color, 1 - t), scale(bottom_color, t));
    for (int k = 0; k < 3; ++k) strip.background[std::size_t(y) * 3 + k] = float(c[k]);
  }
  const std::vector<std::uint32_t>& reached_triangles =
      reaching_triangles.between(strip.first_row - 1, strip.first_row + strip.rows);
  const std::vector<std::uint32_t>& reached_segments =
      reaching_segments.between(strip.first_row - 1, strip.first_row + strip.rows + 1);
  // The columns that what reaches the strip can touch, with a margin for
  // rounding, on whole pixels: only they are cleared and drawn, and the
  // pixels beside them take the background's colour.
  double left = HUGE_VAL, right = -HUGE_VAL;
  auto span = [&](double x) {
    left = std::min(left, x);
    right = std::max(right, x);
  };
  for (const std::uint32_t t : reached_triangles)
    for (const Vec* corner : {&triangles[t].a, &triangles[t].b, &triangles[t].c}) span((*corner)[0]);
  for (const std::uint32_t s : reached_segments) {
    span(segments[s].a[0]);
    span(segments[s].b[0]);
  }
  strip.low = left <= right ? int(std::clamp(std::floor(left) - 2, 0.0, double(strip.width))) / 2 * 2 : 0;
  strip.high =
      left <= right ? (int(std::clamp(std::ceil(right) + 3, 0.0, double(strip.width))) + 1) / 2 * 2 : 0;
  strip.high = std::min(strip.high, strip.width / 2 * 2);
  const int columns = std::max(0, strip.high - strip.low);
  for (int y = 0; y < strip.rows; ++y) {
    std::fill_n(strip.depth.data() + std::size_t(y) * strip.width + strip.low, columns, kUntouched);
    for (int k = 0; k < 3; ++k)
      std::fill_n(strip.channel(k, y) + strip.low, columns, strip.background[std::size_t(y) * 3 + k]);
  }
  for (const std::uint32_t t : reached_triangles) fillTriangle(strip, triangles[t]);
  for (const std::uint32_t s : reached_segments) drawLine(strip, segments[s], line_tolerance, 0.22f);
}

/* Average each 2 x 2 block of the strip's samples into one pixel of `band`
   (values are never negative, so adding a half and truncating rounds them).
   A channel at a time into `scratch` (3 x width bytes), then woven into RGB:
   loops simple enough for the compiler to do several pixels at once. */
LOBRA_WIDER_VECTORS void downsampleStrip(const Strip& strip, int width, std::uint8_t* band,
                                         std::uint8_t* scratch) {
  static_assert(kSupersample == 2);
  // min(v, 1) on the bits: for floats that are not negative, their bits
  // order as the numbers do (and a comparison of floats would keep the
  // compiler from doing several at once).
  auto toByte = [](float v) {
    return std::uint8_t(floatOf(std::min(bitsOf(v), bitsOf(1.0f))) * 255.0f + 0.5f);
  };
  std::uint8_t *red = scratch, *green = scratch + width, *blue = scratch + 2 * std::size_t(width);
  const int first = strip.low / 2, last = std::min(width, strip.high / 2);  // pixels drawn on
  for (int y = 0; y < strip.rows / 2; ++y) {
    for (int k = 0; k < 3; ++k) {
      const float *top = strip.channel(k, 2 * y), *bottom = strip.channel(k, 2 * y + 1);
      std::uint8_t* plane = scratch + std::size_t(k) * width;
      for (int x = first; x < last; ++x) {
        const float v = (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) * 0.25f;
        plane[x] = toByte(v);
      }
      // Four background samples, added as any block's are.
      const float above = strip.background[std::size_t(2 * y) * 3 + k],
                  below = strip.background[std::size_t(2 * y + 1) * 3 + k];
      const std::uint8_t background = toByte((above + above + below + below) * 0.25f);
      std::fill(plane, plane + first, background);
      std::fill(plane + std::max(first, last), plane + width, background);
    }
    // Woven into RGB with one four-byte store a pixel, each overwriting the
    // spare byte of the one before; the last pixel byte by byte.
    std::uint8_t* out = band + std::size_t(y) * width * 3;
    for (int x = 0; x + 1 < width; ++x) {
      const std::uint8_t pixel[4] = {red[x], green[x], blue[x], 0};
      std::memcpy(out + std::size_t(x) * 3, pixel, 4);
    }
    const std::size_t end = std::size_t(width - 1);
    out[end * 3] = red[end];
    out[end * 3 + 1] = green[end];
    out[end * 3 + 2] = blue[end];
  }
}

}  // namespace

PictureFrame PictureFrameOf(const mesh::Mesh& mesh) {
  PictureFrame frame;
  double depth_extent = 0;
  centredCamera(mesh, frame, depth_extent);
  return frame;
}

namespace {

/* Sample rows in a strip: short enough for a core's cache however wide the
   picture is, and even, for the 2 x 2 blocks. */
int stripRowsFor(int width) {
  return std::clamp(int(kStripBytes / (std::size_t(width) * kSupersample * 16)) / 2 * 2, 2, kStripRows);
}

}  // namespace

int PreviewSegmentRows(int width, int height) {
#if defined(__EMSCRIPTEN__)
  (void)width;
  return height;  // one piece: this build's deflate cannot join pieces
#else
  // Whole strips, about 64 rows: pieces enough for the workers to share, few
  // enough that packing each apart costs next to nothing in size.
  const int band = stripRowsFor(width) / kSupersample;
  return std::min(height, band * ((64 + band - 1) / band));
#endif
}

namespace {

/* What a picture shows, seen by its camera: the lit triangles and the grid's
   lines in sample coordinates, and the rows of samples each spans (ordered by
   their tops for a picture of many strips). */
struct View {
  std::vector<Triangle> triangles;
  std::vector<Segment> segments;
  double tolerance = 0;  // how far in front a line must be to show over a face
  Spans triangle_spans, segment_spans;
};

View viewOf(const SurfaceGrid& grid, const mesh::Mesh& mesh, int w, int h, const PictureFrame* frame,
            int strip_rows) {
  View view;
  PictureFrame own;
  double depth_extent = 0;
  Camera camera = centredCamera(mesh, own, depth_extent);
  fitCamera(camera, frame != nullptr ? *frame : own, w, h);
  view.triangles = litTriangles(mesh, camera);
  view.segments = lineSegments(grid, camera);
  view.tolerance = 2e-3 * std::max(depth_extent, 1e-300);
  for (const Triangle& t : view.triangles) {
    view.triangle_spans.top.push_back(t.top);
    view.triangle_spans.bottom.push_back(t.bottom);
  }
  for (const Segment& s : view.segments) {
    view.segment_spans.top.push_back(std::min(s.a[1], s.b[1]));
    view.segment_spans.bottom.push_back(std::max(s.a[1], s.b[1]));
  }
  if ((h + strip_rows - 1) / strip_rows > kStripsUnsorted) {
    view.triangle_spans.order();
    view.segment_spans.order();
  }
  return view;
}

/* A worker's own buffers: a strip of samples, its pixels, and a row's
   pixels a channel at a time. */
struct StripBuffers {
  Strip strip{};
  std::vector<std::uint8_t> band;
  std::vector<std::uint8_t> scratch;

  StripBuffers(int w, int width, int strip_rows)
      : strip{w,
              0,
              strip_rows,
              std::vector<float>(std::size_t(w) * strip_rows * 3),
              std::vector<float>(std::size_t(w) * strip_rows),
              std::vector<float>(std::size_t(strip_rows) * 3),
              std::vector<float>(std::size_t(w))},
        band(std::size_t(width) * (strip_rows / 2) * 3),
        scratch(std::size_t(width) * 3) {}
};

}  // namespace

std::vector<std::unique_ptr<RowConsumer>> RenderPreviewSegments(const SurfaceGrid& grid,
                                                                const mesh::Mesh& mesh, int width, int height,
                                                                const PictureFrame* frame,
                                                                const ConsumerMaker& make) {
  const int w = width * kSupersample, h = height * kSupersample;
  const int strip_rows = stripRowsFor(width);
  const View view = viewOf(grid, mesh, w, h, frame, strip_rows);

  // The workers take the pieces in turn, each drawing its piece's strips into
  // buffers of its own and handing the rows to the piece's consumer: a pixel
  // comes out the same whichever worker draws it and whatever the strips'
  // height, and each consumer sees its rows in order.
  const int piece_rows = PreviewSegmentRows(width, height);
  const int piece_count = (height + piece_rows - 1) / piece_rows;
  const int workers =
      std::min(workerCount(std::size_t(w) * h, (h + strip_rows - 1) / strip_rows), piece_count);
  std::vector<std::unique_ptr<RowConsumer>> consumers(static_cast<std::size_t>(piece_count));
  std::vector<StripBuffers> buffers;
  buffers.reserve(static_cast<std::size_t>(workers));
  for (int n = 0; n < workers; ++n) buffers.emplace_back(w, width, strip_rows);
  std::atomic<int> next_piece{0};
  std::atomic<bool> failed{false};
  auto draw = [&](int worker) {
    StripBuffers& own_buffers = buffers[std::size_t(worker)];
    Strip& strip = own_buffers.strip;
    Reaching reaching_triangles(view.triangle_spans.top, view.triangle_spans.bottom,
                                view.triangle_spans.by_top);
    Reaching reaching_segments(view.segment_spans.top, view.segment_spans.bottom, view.segment_spans.by_top);
    try {
      // Pieces come in rising order, as the reaching lists need.
      for (int piece = next_piece++; piece < piece_count && !failed; piece = next_piece++) {
        const int first = piece * piece_rows, rows = std::min(piece_rows, height - first);
        std::unique_ptr<RowConsumer> consumer = make(first, rows);
        for (strip.first_row = first * kSupersample; strip.first_row < (first + rows) * kSupersample;
             strip.first_row += strip_rows) {
          strip.rows = std::min(strip_rows, h - strip.first_row);
          renderStrip(strip, h, view.triangles, view.segments, reaching_triangles, reaching_segments,
                      view.tolerance);
          downsampleStrip(strip, width, own_buffers.band.data(), own_buffers.scratch.data());
          consumer->add(own_buffers.band.data(), strip.rows / 2);
        }
        consumers[std::size_t(piece)] = std::move(consumer);
      }
    } catch (...) {
      failed = true;
      throw;
    }
  };
  runWorkers(workers, draw);
  return consumers;
}

Picture RenderPreview(const SurfaceGrid& grid, const mesh::Mesh& mesh, int width, int height,
                      const PictureFrame* frame) {
  Picture image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  // Each piece's rows straight into their place.
  class PixelCopier : public RowConsumer {
   public:
    PixelCopier(std::uint8_t* at, int width) : at_(at), width_(width) {}
    void add(const std::uint8_t* pixels, int rows) override {
      at_ = std::copy_n(pixels, std::size_t(rows) * width_ * 3, at_);
    }

   private:
    std::uint8_t* at_;
    int width_;
  };
  RenderPreviewSegments(
      grid, mesh, width, height, frame, [&](int first, int) -> std::unique_ptr<RowConsumer> {
        return std::make_unique<PixelCopier>(image.rgb.data() + std::size_t(first) * width * 3, width);
      });
  return image;
}

}  // namespace lobra::picture
