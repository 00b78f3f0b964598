#include "formats/png.h"

#include <algorithm>
#include <stdexcept>

#include "formats/deflate.h"

namespace lobra::formats {
namespace {

// zlib's level for the picture: past 3 it spends twice the time for files
// a third smaller, on pictures that are mostly flat colour.
constexpr int kPngDeflateLevel = 3;

void putBigEndian(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = char(v >> 24);
  s[at + 1] = char(v >> 16);
  s[at + 2] = char(v >> 8);
  s[at + 3] = char(v);
}

}  // namespace

PngPiece::PngPiece(const PngWriter& writer, int rows, bool last)
    : writer_(writer),
      rows_(rows),
      last_(last),
      deflater_(writer.joins_ ? writer.takeDeflater(bytes_) : nullptr) {}

PngPiece::~PngPiece() = default;

void PngPiece::add(const std::uint8_t* pixels, int rows) {
  if (rows < 0 || rows > rows_ - added_)
    throw std::runtime_error("cannot encode the PNG picture: more rows than its height");
  // Rows unfiltered: on these pictures of flat colours and a gradient, zlib
  // packs them smaller than PNG's filters would, and choosing none costs
  // nothing. Each row goes to zlib as it stands, or is kept as it stands
  // for the writer's one deflate where pieces cannot be joined.
  const std::size_t row_bytes = std::size_t(writer_.width_) * 3;
  for (int y = 0; y < rows; ++y) {
    const std::string_view filter("\0", 1),
        row(reinterpret_cast<const char*>(pixels) + y * row_bytes, row_bytes);
    if (deflater_) {
      deflater_->add(filter);
      deflater_->add(row);
    } else {
      bytes_.append(filter);
      bytes_.append(row);
    }
    adler_ = Adler32(Adler32(adler_, filter), row);
  }
  added_ += rows;
  if (added_ == rows_ && deflater_) {
    deflater_->finish(last_);
    writer_.giveBack(std::move(deflater_));
  }
}

PngWriter::PngWriter(int width, int height, std::string& out)
    : width_(width), height_(height), joins_(DeflatePiecesJoin()), out_(out) {
  if (width <= 0 || height <= 0) throw std::runtime_error("cannot encode the PNG picture: it has no pixels");
  out_.append("\x89PNG\r\n\x1A\n", 8);
  beginChunk("IHDR");
  out_.append(8, '\0');
  putBigEndian(out_, out_.size() - 8, std::uint32_t(width));
  putBigEndian(out_, out_.size() - 4, std::uint32_t(height));
  out_.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
  endChunk();
  beginChunk("IDAT");
  // The zlib header: deflate with a 32 KiB window, and the level's class.
  const unsigned method = 0x78, level_class = kPngDeflateLevel < 2 ? 0 : kPngDeflateLevel < 6 ? 1 : 2;
  unsigned flags = level_class << 6;
  flags += 31 - (method * 256 + flags) % 31;
  out_ += char(method);
  out_ += char(flags);
  if (!joins_) whole_ = std::make_unique<Deflater>(kPngDeflateLevel, Wrapping::kRaw, out_);
}

PngWriter::~PngWriter() = default;

void PngWriter::beginChunk(const char* type) {
  chunk_at_ = out_.size();
  out_.append(4, '\0');
  out_.append(type, 4);
}

// The chunk's length before its type, and the CRC of its type and data after.
void PngWriter::endChunk() {
  const std::size_t length = out_.size() - chunk_at_ - 8;
  if (length > 0x7FFFFFFFu) throw std::runtime_error("cannot encode the PNG picture: it is too large");
  putBigEndian(out_, chunk_at_, std::uint32_t(length));
  const std::uint32_t crc = Crc32(std::string_view(out_).substr(chunk_at_ + 4, length + 4));
  out_.append(4, '\0');
  putBigEndian(out_, out_.size() - 4, crc);
}

std::unique_ptr<PngPiece> PngWriter::piece(int first, int rows) const {
  return std::unique_ptr<PngPiece>(new PngPiece(*this, rows, first + rows == height_));
}

std::unique_ptr<Deflater> PngWriter::takeDeflater(std::string& out) const {
  {
    const std::lock_guard<std::mutex> lock(deflaters_mutex_);
    if (!deflaters_.empty()) {
      std::unique_ptr<Deflater> deflater = std::move(deflaters_.back());
      deflaters_.pop_back();
      deflater->restart(out);
      return deflater;
    }
  }
  return std::make_unique<Deflater>(kPngDeflateLevel, Wrapping::kRaw, out);
}

void PngWriter::giveBack(std::unique_ptr<Deflater> deflater) const {
  const std::lock_guard<std::mutex> lock(deflaters_mutex_);
  deflaters_.push_back(std::move(deflater));
}

void PngWriter::add(PngPiece& piece) {
  if (piece.added_ != piece.rows_ || piece.rows_ > height_ - rows_done_ ||
      piece.last_ != (rows_done_ + piece.rows_ == height_))
    throw std::runtime_error("cannot encode the PNG picture: its rows do not add up");
  rows_done_ += piece.rows_;
  if (joins_) {
    out_ += piece.bytes_;
  } else {
    // The piece's rows, given up as they go to the one deflate: the picture
    // is held once.
    whole_->add(piece.bytes_);
    std::string().swap(piece.bytes_);
  }
  const std::uint64_t length = std::uint64_t(piece.rows_) * (std::uint64_t(width_) * 3 + 1);
  adler_ = Adler32Combine(adler_, piece.adler_, length);
}

void PngWriter::finish() {
  if (rows_done_ != height_) throw std::runtime_error("cannot encode the PNG picture: rows are missing");
  if (whole_) whole_->finish();
  out_.append(4, '\0');
  putBigEndian(out_, out_.size() - 4, adler_);
  endChunk();
  beginChunk("IEND");
  endChunk();
}

void WritePng(std::ostream& out, int width, int height, std::span<const std::uint8_t> rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
    throw std::runtime_error("cannot encode the PNG picture: its pixels do not match its size");
  std::string png;
  PngWriter writer(width, height, png);
  // In the pieces that a picture drawn straight into a file has: the same bytes.
  const int piece_rows = picture::PreviewSegmentRows(width, height);
  for (int first = 0; first < height; first += piece_rows) {
    const int rows = std::min(piece_rows, height - first);
    const std::unique_ptr<PngPiece> piece = writer.piece(first, rows);
    piece->add(rgb.data() + std::size_t(first) * width * 3, rows);
    writer.add(*piece);
  }
  writer.finish();
  out.write(png.data(), std::streamsize(png.size()));
}

}  // namespace lobra::formats
