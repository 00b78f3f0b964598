#include "cli/sheet.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lobra::cli {
namespace {

constexpr std::uint8_t kLabelBackground[3] = {245, 246, 248};
constexpr std::uint8_t kText[3] = {28, 36, 48};
constexpr std::uint8_t kGap[3] = {200, 205, 212};
constexpr std::uint8_t kMark[3] = {204, 32, 32};

/* How many times the font's pixels are enlarged: legible on a tile of the
   default size, and two lines still fit a small one. */
int fontScale(int tile_width) { return tile_width >= 200 ? 2 : 1; }

/* The text's width in the font's pixels. */
int textWidth(const std::string& text) { return stb_easy_font_width(const_cast<char*>(text.c_str())); }

/* `text` with only what the font draws, cut with "..." to `width` pixels. */
std::string fitted(std::string text, int width, int scale) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  if (textWidth(text) * scale <= width) return text;
  while (!text.empty() && textWidth(text + "...") * scale > width) text.pop_back();
  return text + "...";
}

}  // namespace

namespace {

int columnsFor(std::size_t tiles, int columns) {
  const std::size_t count = std::max<std::size_t>(tiles, 1);
  const std::size_t wanted = columns > 0
                                 ? std::size_t(columns)
                                 : std::max<std::size_t>(1, std::size_t(std::ceil(std::sqrt(double(count)))));
  return int(std::min(wanted, count));
}

/* The rows of a tile that the label and its margins take. */
int labelHeight(int tile_width) { return ContactSheet::kLabelLines * 10 * fontScale(tile_width) + 4; }

}  // namespace

ContactSheet::Size ContactSheet::SizeFor(std::size_t tiles, int tile_width, int tile_height, int columns) {
  const long long across = columnsFor(tiles, columns);
  const long long rows = (static_cast<long long>(std::max<std::size_t>(tiles, 1)) + across - 1) / across;
  return {across * tile_width, rows * tile_height};
}

ContactSheet::ContactSheet(std::size_t tiles, int tile_width, int tile_height, int columns)
    : tile_width_(tile_width), tile_height_(tile_height), columns_(columnsFor(tiles, columns)) {
  const Size size = SizeFor(tiles, tile_width, tile_height, columns);
  image_.width = int(size.width);
  image_.height = int(size.height);
  image_.rgb.assign(std::size_t(image_.width) * image_.height * 3, 0);
  for (std::size_t n = 0; n < image_.rgb.size(); n += 3) std::memcpy(&image_.rgb[n], kGap, 3);
}

int ContactSheet::pictureHeight() const { return std::max(1, tile_height_ - labelHeight(tile_width_)); }

int ContactSheet::MinTileHeight(int tile_width) { return kMinPictureSide + labelHeight(tile_width); }

void ContactSheet::place(std::size_t index, const Picture& picture, const std::vector<std::string>& label,
                         bool marked) {
  const int left = int(index % columns_) * tile_width_, top = int(index / columns_) * tile_height_;
  auto pixel = [&](int x, int y) {
    return &image_.rgb[(std::size_t(top + y) * image_.width + left + x) * 3];
  };
  // The picture, a one-pixel gap right and below, then the label's ground.
  const int picture_height = std::min(picture.height, pictureHeight());
  for (int y = 0; y < picture_height; ++y)
    std::memcpy(pixel(0, y), &picture.rgb[std::size_t(y) * picture.width * 3],
                std::size_t(std::min(picture.width, tile_width_ - 1)) * 3);
  for (int y = picture_height; y < tile_height_ - 1; ++y)
    for (int x = 0; x < tile_width_ - 1; ++x) std::memcpy(pixel(x, y), kLabelBackground, 3);
  if (marked) {
    // A frame around the picture, and a corner at its top left filled in.
    const int width = std::min(picture.width, tile_width_ - 1), thick = 2 * fontScale(tile_width_);
    const int corner = std::min({width, picture_height, 8 * thick});
    for (int y = 0; y < picture_height; ++y)
      for (int x = 0; x < width; ++x)
        if (x < thick || y < thick || x >= width - thick || y >= picture_height - thick || x + y < corner)
          std::memcpy(pixel(x, y), kMark, 3);
  }

  // The text, from the font's quads.
  const int scale = fontScale(tile_width_), line = 10 * scale;
  static float quads[4 * 4 * 1200];  // x, y, z and a colour per corner, four corners a quad
  unsigned char colour[4] = {kText[0], kText[1], kText[2], 255};
  for (std::size_t n = 0; n < label.size() && n < std::size_t(kLabelLines); ++n) {
    std::string text = fitted(label[n], tile_width_ - 4 * scale, scale);
    const int count = stb_easy_font_print(0, 0, text.data(), colour, quads, sizeof quads);
    const int base_x = 2 * scale, base_y = picture_height + 2 + int(n) * line + scale;
    for (int q = 0; q < count; ++q) {
      const float* corner = quads + q * 16;  // four corners of four floats each
      const int x0 = base_x + int(corner[0]) * scale, y0 = base_y + int(corner[1]) * scale;
      const int x1 = base_x + int(corner[8]) * scale, y1 = base_y + int(corner[9]) * scale;
      for (int y = std::max(0, y0); y < std::min(tile_height_ - 1, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(tile_width_ - 1, x1); ++x)
          std::memcpy(pixel(x, y), kText, 3);
    }
  }
}

}  // namespace lobra::cli
