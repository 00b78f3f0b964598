// A contact sheet: every run of a batch as a tile of one picture, framed as
// the preview frames a shape, with the run's name and the values that set it
// apart written under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lobra/lobra.h"

namespace lobra::cli {

class ContactSheet {
 public:
  // The largest sheet drawn: its sides, and its pixels (3 bytes each, held
  // in memory while the batch runs).
  static constexpr long long kMaxSide = 65535;
  static constexpr long long kMaxPixels = 1LL << 27;

  // The pixels of a sheet of `tiles` tiles of `tile_width` x `tile_height`,
  // in `columns` columns (0: near a square), computed without overflow.
  struct Size {
    long long width, height;
    bool fits() const { return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels; }
  };
  static Size SizeFor(std::size_t tiles, int tile_width, int tile_height, int columns);

  // `tiles` tiles of `tile_width` x `tile_height` pixels, in `columns`
  // columns (0: near a square). The size must fit (Size::fits).
  ContactSheet(std::size_t tiles, int tile_width, int tile_height, int columns);

  // The rows of text under each tile, and the part of a tile left for the
  // picture.
  static constexpr int kLabelLines = 2;
  int pictureHeight() const;

  // The least height of a tile `tile_width` wide: its picture is at least
  // kMinPictureSide high above the label.
  static int MinTileHeight(int tile_width);

  // Draws tile `index`: the picture (tile_width x pictureHeight()) and up to
  // kLabelLines lines of text (ASCII; what does not fit is cut with "...").
  // A `marked` tile shows a shape whose mesh is not sound: a red frame
  // around its picture and a red corner, so that it stands out on the sheet;
  // the tiles of sound shapes are drawn as ever.
  void place(std::size_t index, const Picture& picture, const std::vector<std::string>& label,
             bool marked = false);

  const Picture& image() const { return image_; }

 private:
  int tile_width_, tile_height_, columns_;
  Picture image_;
};

}  // namespace lobra::cli
