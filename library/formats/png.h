// The PNG file of a picture: 8-bit RGB, rows unfiltered, deflated by zlib in
// pieces of rows that a few threads pack at once and that join into one
// stream, so the bytes depend on the picture alone. Where a build's deflate
// cannot join pieces, the rows are deflated at once instead.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "picture/preview.h"

namespace lobra::formats {

class Deflater;  // formats/deflate.h, the room's own
class PngWriter;

// One piece of a PNG file's pixels, packed on its own as its rows arrive
// and finished with its last row.
class PngPiece : public picture::RowConsumer {
 public:
  ~PngPiece() override;
  void add(const std::uint8_t* pixels, int rows) override;

 private:
  friend class PngWriter;
  PngPiece(const PngWriter& writer, int rows, bool last);
  const PngWriter& writer_;
  int rows_, added_ = 0;
  bool last_;
  std::string bytes_;
  std::unique_ptr<Deflater> deflater_;  // the writer's while the piece is packed; none if unjoinable
  std::uint32_t adler_ = 1;
};

// A PNG file appended to `out` piece by piece, the pieces cut as
// picture::PreviewSegmentRows cuts them; only packed bytes are held. Throws
// std::runtime_error on failure.
class PngWriter {
 public:
  PngWriter(int width, int height, std::string& out);
  ~PngWriter();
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
  bool joins_;  // formats::DeflatePiecesJoin()
  std::string& out_;
  std::size_t chunk_at_ = 0;
  std::uint32_t adler_ = 1;
  mutable std::mutex deflaters_mutex_;
  mutable std::vector<std::unique_ptr<Deflater>> deflaters_;
  std::unique_ptr<Deflater> whole_;  // the one deflate of all the rows, where pieces cannot be joined
};

// Writes `rgb`, a picture of width x height pixels laid out as Picture's, as
// an 8-bit RGB PNG. Throws std::runtime_error on failure.
void WritePng(std::ostream& out, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace lobra::formats
