// The preview picture: the mesh shaded from above the horizon at an angle,
// lit so that the lobes read, on a plain background, with the grid's rows and
// profile lines drawn faintly over it. Our own small rasteriser (z-buffer,
// flat shading, 2x2 supersampling) renders it in bands of rows, so memory
// stays small for any size; a consumer takes the rows of each band (the PNG
// writer of formats/png.h packs them as they come).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "plain/plain_types.h"
#include "types/uCSType.h"

namespace lobra::picture {

// The least frame (plain/plain_types.h) that holds `mesh` as the preview
// sees it.
PictureFrame PictureFrameOf(const mesh::Mesh& mesh);

// `mesh` is the grid's mesh (outward normals); the grid gives the lines. The
// shape fills the picture, or, with `frame`, is drawn at the scale that fits
// that frame.
Picture RenderPreview(const SurfaceGrid& grid, const mesh::Mesh& mesh, int width, int height,
                      const PictureFrame* frame = nullptr);

// Takes the rows of one piece of a picture, in order, a few at a time:
// `rows` rows of width x 3 bytes.
class RowConsumer {
 public:
  virtual ~RowConsumer() = default;
  virtual void add(const std::uint8_t* pixels, int rows) = 0;
};

// Makes the consumer of the piece of `rows` rows from row `first`.
using ConsumerMaker = std::function<std::unique_ptr<RowConsumer>(int first, int rows)>;

// Rows in each piece of a picture of this size (the last piece may have
// fewer): fixed by the size alone, never by the number of threads.
int PreviewSegmentRows(int width, int height);

// The same picture in pieces, drawn by a few threads at once: each piece's
// consumer is made, fed and left on the thread that draws that piece (one
// thread at a time for each). Returns the consumers in the pieces' order. No
// whole picture is held. What `make` or a consumer throws ends the drawing
// and leaves this function.
std::vector<std::unique_ptr<RowConsumer>> RenderPreviewSegments(const SurfaceGrid& grid,
                                                                const mesh::Mesh& mesh, int width, int height,
                                                                const PictureFrame* frame,
                                                                const ConsumerMaker& make);

}  // namespace lobra::picture
