// The preview's own rasteriser: bands ("strips") of sample rows with colour
// and depth, triangles filled into them depth-tested, lines darkened over
// what does not hide them, and 2 x 2 blocks of samples averaged into
// pixels. The preview (preview.cpp) places the camera, lights the triangles
// and shares the strips among its workers. Internal to the picture room.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lobra::picture::raster {

using Vec = std::array<double, 3>;

// Samples a pixel has along each side.
inline constexpr int kSupersample = 2;

// A triangle on screen: x, y in samples (y down) and depth (larger is
// nearer) of each corner, and its colour.
struct Triangle {
  Vec a, b, c;
  float shade[3];
  double top, bottom;  // sample rows it spans
};

// A line segment on screen, its ends as a triangle's corners.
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

/* Draws the strip's rows: the background gradient over `sample_rows` rows
   of samples, the triangles that reach them, then the lines over them,
   darkened where they lie no more than `line_tolerance` behind a face. */
void RenderStrip(Strip& strip, int sample_rows, const std::vector<Triangle>& triangles,
                 const std::vector<Segment>& segments, Reaching& reaching_triangles,
                 Reaching& reaching_segments, double line_tolerance);

/* Averages each 2 x 2 block of the strip's samples into one pixel of `band`
   (width x 3 bytes a row), using `scratch` (3 x width bytes). */
void DownsampleStrip(const Strip& strip, int width, std::uint8_t* band, std::uint8_t* scratch);

}  // namespace lobra::picture::raster
