// The preview picture: the mesh shaded from above the horizon at an angle,
// lit so that the lobes read, on a plain background, with the grid's rows and
// profile lines drawn faintly over it. Our own small rasteriser (z-buffer,
// flat shading, 2x2 supersampling) renders it in bands of rows, so memory
// stays small for any size; its rows go through zlib into the PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
std::vector<std::unique_ptr<RowConsumer>> RenderPreviewSegments(const SurfaceGrid& grid, const Mesh& mesh,
                                                                int width, int height,
                                                                const PreviewFrame* frame,
                                                                const ConsumerMaker& make);

class PngWriter;

// One piece of a PNG file's pixels, packed on its own as its rows arrive
// and finished with its last row.
class PngPiece : public RowConsumer {
 public:
  void add(const std::uint8_t* pixels, int rows) override;

 private:
  friend class PngWriter;
  PngPiece(const PngWriter& writer, int rows, bool last);
  const PngWriter& writer_;
  int rows_, added_ = 0;
  bool last_;
  std::string bytes_;
  std::unique_ptr<Deflater> deflater_;  // the writer's while the piece is packed
  std::uint32_t adler_ = 1;
};

// A PNG file appended to `out` piece by piece, the pieces cut as
// PreviewSegmentRows cuts them; only packed bytes are held. Throws
// std::runtime_error on failure.
class PngWriter {
 public:
  PngWriter(int width, int height, std::string& out);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  std::unique_ptr<PngPiece> piece(int first, int rows) const;  // for `rows` rows from row `first`
  void add(PngPiece& piece);                                   // pieces in order, each whole
  void finish();                                               // after the last

 private:
  friend class PngPiece;
  void beginChunk(const char* type);
  void endChunk();
  // zlib's state for a piece, kept from piece to piece: each new one would
  // take (and clear) a quarter of a megabyte.
  std::unique_ptr<Deflater> takeDeflater(std::string& out) const;
  void giveBack(std::unique_ptr<Deflater> deflater) const;

  int width_, height_, rows_done_ = 0;
  std::string& out_;
  std::size_t chunk_at_ = 0;
  std::uint32_t adler_ = 1;
  mutable std::mutex deflaters_mutex_;
  mutable std::vector<std::unique_ptr<Deflater>> deflaters_;
};

// Writes `rgb`, a picture of width x height pixels laid out as Image's, as
// an 8-bit RGB PNG. Throws std::runtime_error on failure.
void WritePng(std::ostream& out, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace lobra::mesh
