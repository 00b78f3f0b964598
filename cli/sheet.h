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
  // `tiles` tiles of `tile_width` x `tile_height` pixels, in `columns`
  // columns (0: near a square).
  ContactSheet(std::size_t tiles, int tile_width, int tile_height, int columns);

  // The rows of text under each tile, and the part of a tile left for the
  // picture.
  static constexpr int kLabelLines = 2;
  int pictureHeight() const;

  // Draws tile `index`: the picture (tile_width x pictureHeight()) and up to
  // kLabelLines lines of text (ASCII; what does not fit is cut with "...").
  void place(std::size_t index, const Picture& picture, const std::vector<std::string>& label);

  const Picture& image() const { return image_; }

 private:
  int tile_width_, tile_height_, columns_;
  Picture image_;
};

}  // namespace lobra::cli
