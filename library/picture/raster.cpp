#include "picture/raster.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace lobra::picture::raster {
namespace {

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

Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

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

}  // namespace

void RenderStrip(Strip& strip, int sample_rows, const std::vector<Triangle>& triangles,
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
LOBRA_WIDER_VECTORS void DownsampleStrip(const Strip& strip, int width, std::uint8_t* band,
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

}  // namespace lobra::picture::raster
