// Deflate and CRC-32, from zlib, for the preview picture and 3MF packages.
// The same zlib on every build gives the same bytes. On Linux zlib is loaded
// when first needed, so a run that writes neither never loads it; Windows
// programs carry it inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lobra::formats {

enum class Wrapping {
  kZlib,  // a zlib stream, as PNG keeps it
  kRaw,   // bare deflate, as ZIP keeps it
};

// Deflates data that arrives in pieces, appending the packed bytes to `out`
// as they come: no copy of the whole input is needed. Throws
// std::runtime_error when zlib cannot be loaded or fails.
class Deflater {
 public:
  // `level` is 1 (fastest) to 9 (smallest).
  Deflater(int level, Wrapping wrapping, std::string& out);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Begins new data, appended to `out`, with the same settings; keeps the
  // memory zlib took, which a new Deflater would take again.
  void restart(std::string& out);

  void add(std::string_view data);
  // Ends the data; nothing may be added after. With `last` false the bytes
  // end with a sync flush instead of a final block: on a byte boundary, where
  // the raw deflate data of another Deflater may follow, so that pieces
  // packed apart join into one stream. Only where DeflatePiecesJoin().
  void finish(bool last = true);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a Deflater can end with a sync flush, so that pieces packed apart
// join: always with zlib; in the WebAssembly build only where the host gives
// zlib's deflate, as stb's always ends with a final block.
bool DeflatePiecesJoin();

// `data` deflated at once.
std::string Deflate(std::string_view data, int level, Wrapping wrapping);

// The CRC-32 of `data`, as ZIP and PNG use it.
std::uint32_t Crc32(std::string_view data);

// The Adler-32 sum that ends a zlib stream: of `data` following data whose
// sum is `adler` (1 for none).
std::uint32_t Adler32(std::uint32_t adler, std::string_view data);

// The sum of two pieces of data from the sums of each and the second's length.
std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

}  // namespace lobra::formats
