#include "cli/render.h"

#if LOBRA_HAVE_LIBPNG
#include <png.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace lobra::cli {
namespace {

using Vec = std::array<double, 3>;

constexpr int kSupersample = 2;
constexpr double kPi = 3.14159265358979323846;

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

// An orthographic camera looking at the shape from above the horizon.
struct Camera {
  Vec toward_eye, right, up;  // unit vectors
  Vec center{};
  double pixels_per_unit = 1;
  double offset_x = 0, offset_y = 0;

  Camera() {
    const double azimuth = -55.0 * kPi / 180.0, elevation = 27.0 * kPi / 180.0;
    toward_eye = {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                  std::sin(elevation)};
    right = normalize(cross(Vec{0, 0, 1}, toward_eye));
    up = cross(toward_eye, right);
  }

  // Screen x, y in pixels (y down) and depth (larger is nearer).
  Vec project(const Vec& p) const {
    const Vec d{p[0] - center[0], p[1] - center[1], p[2] - center[2]};
    return {offset_x + dot(d, right) * pixels_per_unit, offset_y - dot(d, up) * pixels_per_unit,
            dot(d, toward_eye)};
  }
};

struct Canvas {
  int width, height;
  std::vector<Vec> color;
  std::vector<double> depth;

  Canvas(int w, int h) : width(w), height(h), color(std::size_t(w) * h), depth(std::size_t(w) * h, -HUGE_VAL) {
    for (int y = 0; y < h; ++y) {
      const double t = double(y) / std::max(1, h - 1);
      const Vec top{0.96, 0.965, 0.975}, bottom{0.83, 0.85, 0.88};
      const Vec c = add(scale(top, 1 - t), scale(bottom, t));
      std::fill_n(color.begin() + std::size_t(y) * w, w, c);
    }
  }
};

/* Fill one triangle given in screen space with a flat colour, depth-tested. */
void fillTriangle(Canvas& canvas, const Vec& a, const Vec& b, const Vec& c, const Vec& shade) {
  const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  if (area == 0 || !std::isfinite(area)) return;
  const int x0 = std::max(0, int(std::floor(std::min({a[0], b[0], c[0]}))));
  const int x1 = std::min(canvas.width - 1, int(std::ceil(std::max({a[0], b[0], c[0]}))));
  const int y0 = std::max(0, int(std::floor(std::min({a[1], b[1], c[1]}))));
  const int y1 = std::min(canvas.height - 1, int(std::ceil(std::max({a[1], b[1], c[1]}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
      const double w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
      const double w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const double z = w0 * a[2] + w1 * b[2] + w2 * c[2];
      const std::size_t at = std::size_t(y) * canvas.width + x;
      if (z <= canvas.depth[at]) continue;
      canvas.depth[at] = z;
      canvas.color[at] = shade;
    }
}

/* Darken the visible pixels along a line segment in screen space. */
void drawLine(Canvas& canvas, const Vec& a, const Vec& b, double tolerance, double strength) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const int steps = std::max(1, int(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
  if (steps > 100000) return;
  for (int s = 0; s <= steps; ++s) {
    const double t = double(s) / steps;
    const int x = int(std::floor(a[0] + dx * t)), y = int(std::floor(a[1] + dy * t));
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) continue;
    const std::size_t at = std::size_t(y) * canvas.width + x;
    const double z = a[2] + (b[2] - a[2]) * t;
    if (z + tolerance < canvas.depth[at]) continue;  // hidden behind the surface
    canvas.color[at] = scale(canvas.color[at], 1 - strength);
  }
}

}  // namespace

Image RenderPreview(const SurfaceGrid& grid, const mesh::Mesh& mesh, int width, int height) {
  const int w = width * kSupersample, h = height * kSupersample;
  Canvas canvas(w, h);
  Camera camera;

  // Fit the shape's projection into the picture with a margin.
  Vec low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Vec& v : mesh.vertices)
    if (finite(v))
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], v[k]);
        high[k] = std::max(high[k], v[k]);
      }
  if (low[0] > high[0]) low = high = Vec{0, 0, 0};
  camera.center = scale(add(low, high), 0.5);
  double extent_x = 0, extent_y = 0, extent_z = 0;
  for (const Vec& v : mesh.vertices) {
    if (!finite(v)) continue;
    const Vec p = camera.project(v);
    extent_x = std::max(extent_x, std::fabs(p[0]));
    extent_y = std::max(extent_y, std::fabs(p[1]));
    extent_z = std::max(extent_z, std::fabs(p[2]));
  }
  const double fit = std::min(0.42 * w / std::max(extent_x, 1e-300), 0.42 * h / std::max(extent_y, 1e-300));
  camera.pixels_per_unit = std::isfinite(fit) && fit > 0 ? fit : 1;
  camera.offset_x = w / 2.0;
  camera.offset_y = h / 2.0;

  // A key light from the upper left and in front, a weaker fill from the
  // right, and ambient light, so that faces turned differently read apart.
  const Vec key = normalize(add(add(camera.toward_eye, scale(camera.up, 0.45)), scale(camera.right, -1.1)));
  const Vec fill = normalize(add(add(camera.toward_eye, scale(camera.right, 1.0)), scale(camera.up, 0.8)));
  const Vec half = normalize(add(key, camera.toward_eye));  // for the highlight
  const Vec base{0.50, 0.66, 0.86};
  std::vector<Vec> projected(mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) projected[v] = camera.project(mesh.vertices[v]);

  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    if (!finite(mesh.vertices[tri[0]]) || !finite(mesh.vertices[tri[1]]) || !finite(mesh.vertices[tri[2]])) continue;
    Vec n = mesh::TriangleNormal(mesh, t);
    if (dot(n, camera.toward_eye) < 0) n = scale(n, -1);  // seen from inside: light the side we see
    const double diffuse = 0.70 * std::max(0.0, dot(n, key)) + 0.30 * std::max(0.0, dot(n, fill));
    const double specular = 0.28 * std::pow(std::max(0.0, dot(n, half)), 40);
    Vec shade = add(scale(base, 0.22 + diffuse), Vec{specular, specular, specular});
    for (double& c : shade) c = std::min(1.0, c);
    fillTriangle(canvas, projected[tri[0]], projected[tri[1]], projected[tri[2]], shade);
  }

  // Grid lines: along each row's profile and around the axis.
  const double tolerance = 2e-3 * std::max(extent_z, 1e-300);
  auto screen = [&](int i, int j) {
    const Dbl3D& p = grid.Points[i][j];
    return camera.project(Vec{p.x, p.y, p.z});
  };
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Vec p = screen(i, j);
      if (!finite(p)) continue;
      if (j + 1 < grid.ColumnCount) {
        const Vec q = screen(i, j + 1);
        if (finite(q)) drawLine(canvas, p, q, tolerance, 0.22);
      }
      if (i + 1 < grid.RowCount) {
        const Vec q = screen(i + 1, j);
        if (finite(q)) drawLine(canvas, p, q, tolerance, 0.22);
      }
    }

  // Average each block of samples into one pixel.
  Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Vec sum{0, 0, 0};
      for (int sy = 0; sy < kSupersample; ++sy)
        for (int sx = 0; sx < kSupersample; ++sx)
          sum = add(sum, canvas.color[std::size_t(y * kSupersample + sy) * w + (x * kSupersample + sx)]);
      for (int k = 0; k < 3; ++k) {
        const double v = sum[k] / (kSupersample * kSupersample);
        image.rgb[(std::size_t(y) * width + x) * 3 + k] = std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      }
    }
  return image;
}

#if LOBRA_HAVE_LIBPNG
void WritePng(std::ostream& out, const Image& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::runtime_error("cannot start the PNG writer");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode the PNG picture");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::ostream*>(png_get_io_ptr(p))->write(reinterpret_cast<const char*>(data), std::streamsize(size));
      },
      [](png_structp p) { static_cast<std::ostream*>(png_get_io_ptr(p))->flush(); });
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rgb.data() + std::size_t(y) * image.width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

#else
// Builds without libpng (the Windows cross-build) write the same picture
// with stored, uncompressed deflate blocks: larger files, same pixels.
namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t n = 0; n < size; ++n) {
    crc ^= data[n];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void writeChunk(std::ostream& out, const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> chunk;
  putBigEndian(chunk, std::uint32_t(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  putBigEndian(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
  out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
}

}  // namespace

void WritePng(std::ostream& out, const Image& image) {
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::vector<std::uint8_t> header;
  putBigEndian(header, std::uint32_t(image.width));
  putBigEndian(header, std::uint32_t(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  writeChunk(out, "IHDR", header);

  std::vector<std::uint8_t> raw;
  const std::size_t stride = std::size_t(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), image.rgb.begin() + y * stride, image.rgb.begin() + (y + 1) * stride);
  }
  std::vector<std::uint8_t> zlib{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
    zlib.push_back(at + size >= raw.size() ? 1 : 0);
    zlib.insert(zlib.end(), {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(~size), std::uint8_t(~size >> 8)});
    zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + size);
    if (size == 0) break;
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(zlib, (b << 16) | a);
  writeChunk(out, "IDAT", zlib);
  writeChunk(out, "IEND", {});
  if (!out) throw std::runtime_error("cannot write the PNG picture");
}
#endif

}  // namespace lobra::cli
