// The preview picture: the mesh shaded from above the horizon at an angle,
// lit so that the lobes read, on a plain background, with the grid's rows and
// profile lines drawn faintly over it. Our own small rasteriser (z-buffer,
// flat shading, 2x2 supersampling) renders it in bands of rows, so memory
// stays small for any size; its rows go through zlib into the PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mesh/deflate.h"
#include "mesh/mesh.h"
#include "types/uCSType.h"

namespace lobra::mesh {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// How much a picture holds around the shape's centre, in the view's units:
// half its width and half its height. PreviewFrameOf gives the least that
// holds `mesh`; pictures of several shapes drawn with the largest of their
// frames show them at one scale.
struct PreviewFrame {
  double half_width = 0;
  double half_height = 0;
};
PreviewFrame PreviewFrameOf(const Mesh& mesh);

// `mesh` is the grid's mesh (outward normals); the grid gives the lines. The
// shape fills the picture, or, with `frame`, is drawn at the scale that fits
// that frame.
Image RenderPreview(const SurfaceGrid& grid, const Mesh& mesh, int width, int height,
                    const PreviewFrame* frame = nullptr);

// Receives a picture's rows top to bottom, a band at a time: `rows` rows of
// width x 3 bytes, the first of them row `first`.
using RowSink = std::function<void(int first, int rows, const std::uint8_t* pixels)>;

// The same picture, handed to `sink` band by band as soon as each band and
// all above it are drawn (from one thread at a time, though not always the
// caller's): no whole picture is held. What `sink` throws ends the drawing
// and leaves this function.
void RenderPreviewRows(const SurfaceGrid& grid, const Mesh& mesh, int width, int height,
                       const PreviewFrame* frame, const RowSink& sink);

// A PNG file made as its rows arrive, appended to `out`: only the packed
// bytes are held. Throws std::runtime_error on failure.
class PngWriter {
 public:
  PngWriter(int width, int height, std::string& out);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  void addRows(const std::uint8_t* pixels, int rows);  // the next rows, width x 3 bytes each
  void finish();                                       // after the last row

 private:
  void beginChunk(const char* type);
  void endChunk();

  int width_, height_, rows_done_ = 0;
  std::string& out_;
  std::size_t chunk_at_ = 0;
  std::unique_ptr<Deflater> deflater_;
};

// Writes `rgb`, a picture of width x height pixels laid out as Image's, as
// an 8-bit RGB PNG. Throws std::runtime_error on failure.
void WritePng(std::ostream& out, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace lobra::mesh
