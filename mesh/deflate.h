// Deflate and CRC-32, from zlib, for the preview picture and 3MF packages.
// The same zlib on every build gives the same bytes. On Linux zlib is loaded
// when first needed, so a run that writes neither never loads it; Windows
// programs carry it inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lobra::mesh {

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

  void add(std::string_view data);
  void finish();  // ends the stream; nothing may be added after

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `data` deflated at once.
std::string Deflate(std::string_view data, int level, Wrapping wrapping);

// The CRC-32 of `data`, as ZIP and PNG use it.
std::uint32_t Crc32(std::string_view data);

}  // namespace lobra::mesh
