#include "mesh/deflate.h"

#include <stdexcept>

#if defined(__EMSCRIPTEN__)
#include <array>
#include <cstdlib>

// stb_image_write's deflate, built in with the preview's writer; its header
// declares it with the implementation only.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);
#else
#include <zlib.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#endif

namespace lobra::mesh {

#if defined(__EMSCRIPTEN__)

// The WebAssembly build has no zlib: stb's own deflate (built in by the
// preview's writer) serves, with bytes of its own.
std::string Deflate(std::string_view data, int level, Wrapping wrapping) {
  int size = 0;
  unsigned char* packed = stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
                                             int(data.size()), &size, level + 2);
  if (packed == nullptr) throw std::runtime_error("cannot deflate the data");
  std::string out(reinterpret_cast<const char*>(packed), std::size_t(size));
  std::free(packed);
  // A zlib stream is two bytes of header, the deflate data, and four of sum.
  if (wrapping == Wrapping::kRaw) out = out.substr(2, out.size() - 6);
  return out;
}

std::uint32_t Crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char b : data) crc = table[(crc ^ std::uint8_t(b)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

#else

namespace {

// The zlib functions used, resolved once.
struct Zlib {
  int (*deflateInit2_)(z_streamp, int, int, int, int, int, const char*, int);
  int (*deflate)(z_streamp, int);
  int (*deflateEnd)(z_streamp);
  uLong (*deflateBound)(z_streamp, uLong);
  uLong (*crc32)(uLong, const Bytef*, uInt);
};

const Zlib& zlib() {
#if defined(_WIN32)
  static const Zlib linked{&::deflateInit2_, &::deflate, &::deflateEnd, &::deflateBound, &::crc32};
  return linked;
#else
  static const Zlib loaded = [] {
    void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("zlib is not installed (" + std::string(dlerror()) + ")");
    Zlib z{};
    auto resolve = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)> >(dlsym(handle, name));
      if (function == nullptr) throw std::runtime_error(std::string("the installed zlib lacks ") + name);
    };
    resolve(z.deflateInit2_, "deflateInit2_");
    resolve(z.deflate, "deflate");
    resolve(z.deflateEnd, "deflateEnd");
    resolve(z.deflateBound, "deflateBound");
    resolve(z.crc32, "crc32");
    return z;
  }();
  return loaded;
#endif
}

}  // namespace

std::string Deflate(std::string_view data, int level, Wrapping wrapping) {
  const Zlib& z = zlib();
  z_stream stream{};
  const int window = wrapping == Wrapping::kRaw ? -15 : 15;
  if (z.deflateInit2_(&stream, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                      int(sizeof(z_stream))) != Z_OK)
    throw std::runtime_error("zlib cannot start deflating");
  std::string out(z.deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  const int result = z.deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  z.deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib cannot deflate the data");
  return out;
}

std::uint32_t Crc32(std::string_view data) {
  return std::uint32_t(zlib().crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

#endif

}  // namespace lobra::mesh
