#include "formats/deflate.h"

#include <algorithm>
#include <stdexcept>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>

#include <array>
#include <cstdlib>
#include <new>

// stb_image_write's deflate: its header declares it with the implementation
// only.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#else
#include <zlib.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#endif

namespace lobra::formats {
namespace {
constexpr std::uint32_t kAdlerBase = 65521;  // the largest prime below 2^16
}  // namespace

#if defined(__EMSCRIPTEN__)

// The WebAssembly build has no zlib. A host that has zlib's deflate in
// JavaScript gives it as the module's lobraDeflate(bytes, level, raw, last)
// (the npm package does), and the files are lobra's bytes; else stb's own
// deflate (built in below) serves, with bytes of its own. Both take their
// input whole, so the pieces are gathered first.
struct Deflater::State {
  int level;
  Wrapping wrapping;
  std::string* out;
  std::string input;
};

Deflater::Deflater(int level, Wrapping wrapping, std::string& out)
    : state_(new State{level, wrapping, &out, {}}) {}

Deflater::~Deflater() = default;

void Deflater::restart(std::string& out) {
  state_->out = &out;
  state_->input.clear();
}

void Deflater::add(std::string_view data) { state_->input.append(data); }

namespace {

// The host's deflate of `size` bytes at `data`: a zlib stream, or bare
// deflate data with `raw`, ending with a final block, or with a sync flush
// where `last` is 0. Returns the packed bytes in memory of malloc with their
// size in `packed_size`, or null where the host gives none (with a size of
// -1 where malloc has no memory for them).
// clang-format off
EM_JS(unsigned char*, lobra_host_deflate, (const unsigned char* data, int size, int level, int raw,
                                           int last, int* packed_size), {
  if (typeof Module['lobraDeflate'] != 'function') return 0;
  var packed = Module['lobraDeflate'](HEAPU8.slice(data, data + size), level, raw != 0, last != 0);
  var at = _malloc(Math.max(1, packed.length));
  if (at == 0) {
    HEAP32[packed_size >> 2] = -1;
    return 0;
  }
  HEAPU8.set(packed, at);
  HEAP32[packed_size >> 2] = packed.length;
  return at;
});
EM_JS(int, lobra_host_deflates, (), { return typeof Module['lobraDeflate'] == 'function' ? 1 : 0; });
// clang-format on

}  // namespace

bool DeflatePiecesJoin() { return lobra_host_deflates() != 0; }

void Deflater::finish(bool last) {
  if (!last && !DeflatePiecesJoin()) throw std::logic_error("this build's deflate cannot join pieces");
  State& s = *state_;
  int size = 0;
  if (unsigned char* packed =
          lobra_host_deflate(reinterpret_cast<const unsigned char*>(s.input.data()), int(s.input.size()),
                             s.level, s.wrapping == Wrapping::kRaw ? 1 : 0, last ? 1 : 0, &size)) {
    s.out->append(reinterpret_cast<const char*>(packed), std::size_t(size));
    std::free(packed);
    return;
  }
  if (size < 0) throw std::bad_alloc();
  unsigned char* packed = stbi_zlib_compress(reinterpret_cast<unsigned char*>(s.input.data()),
                                             int(s.input.size()), &size, s.level + 2);
  if (packed == nullptr) throw std::runtime_error("cannot deflate the data");
  // A zlib stream is two bytes of header, the deflate data, and four of sum.
  const std::size_t skip = s.wrapping == Wrapping::kRaw ? 2 : 0, trim = s.wrapping == Wrapping::kRaw ? 6 : 0;
  s.out->append(reinterpret_cast<const char*>(packed) + skip, std::size_t(size) - trim);
  std::free(packed);
}

// The Adler-32 sum, counted here: this build has no zlib.
std::uint32_t Adler32(std::uint32_t adler, std::string_view data) {
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  // 5552 bytes is the most that can be summed before b could pass 2^32.
  while (!data.empty()) {
    const std::size_t run = std::min<std::size_t>(data.size(), 5552);
    for (const char c : data.substr(0, run)) {
      a += static_cast<unsigned char>(c);
      b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
    data.remove_prefix(run);
  }
  return (b << 16) | a;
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
  int (*deflateReset)(z_streamp);
  uLong (*deflateBound)(z_streamp, uLong);
  uLong (*crc32)(uLong, const Bytef*, uInt);
  uLong (*adler32)(uLong, const Bytef*, uInt);
};

const Zlib& zlib() {
#if defined(_WIN32)
  static const Zlib linked{&::deflateInit2_, &::deflate, &::deflateEnd, &::deflateReset,
                           &::deflateBound,  &::crc32,   &::adler32};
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
    resolve(z.deflateReset, "deflateReset");
    resolve(z.deflateBound, "deflateBound");
    resolve(z.crc32, "crc32");
    resolve(z.adler32, "adler32");
    return z;
  }();
  return loaded;
#endif
}

}  // namespace

struct Deflater::State {
  z_stream stream{};
  std::string* out;
  bool started = false;

  // Runs deflate over what is in `stream`, growing `out` as it fills.
  int run(int flush) {
    const Zlib& z = zlib();
    int result = Z_OK;
    // A sync flush is done once it has room left over: all is out.
    do {
      if (stream.avail_out == 0) {
        const std::size_t used = out->size();
        out->resize(used + std::max<std::size_t>(used, 16384));
        stream.next_out = reinterpret_cast<Bytef*>(out->data() + used);
        stream.avail_out = uInt(out->size() - used);
      }
      result = z.deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib cannot deflate the data");
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return result;
  }
};

Deflater::Deflater(int level, Wrapping wrapping, std::string& out) : state_(new State{{}, &out}) {
  const Zlib& z = zlib();
  State& s = *state_;
  const int window = wrapping == Wrapping::kRaw ? -15 : 15;
  if (z.deflateInit2_(&s.stream, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                      int(sizeof(z_stream))) != Z_OK)
    throw std::runtime_error("zlib cannot start deflating");
  s.started = true;
  // The packed bytes go after what `out` holds: its end is where they start.
  s.stream.next_out = reinterpret_cast<Bytef*>(out.data() + out.size());
  s.stream.avail_out = 0;
}

void Deflater::restart(std::string& out) {
  State& s = *state_;
  if (zlib().deflateReset(&s.stream) != Z_OK) throw std::runtime_error("zlib cannot start deflating");
  s.out = &out;
  s.stream.next_out = reinterpret_cast<Bytef*>(out.data() + out.size());
  s.stream.avail_out = 0;
}

Deflater::~Deflater() {
  if (state_->started) zlib().deflateEnd(&state_->stream);
}

void Deflater::add(std::string_view data) {
  State& s = *state_;
  s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.stream.avail_in = uInt(data.size());
  while (s.stream.avail_in > 0) s.run(Z_NO_FLUSH);
}

bool DeflatePiecesJoin() { return true; }

void Deflater::finish(bool last) {
  State& s = *state_;
  s.stream.avail_in = 0;
  s.run(last ? Z_FINISH : Z_SYNC_FLUSH);
  s.out->resize(s.out->size() - s.stream.avail_out);
  s.stream.avail_out = 0;
}

std::uint32_t Crc32(std::string_view data) {
  return std::uint32_t(zlib().crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::uint32_t Adler32(std::uint32_t adler, std::string_view data) {
  const Zlib& z = zlib();
  // zlib takes at most 4 GiB in one call.
  while (data.size() > 0x40000000u) {
    adler = std::uint32_t(z.adler32(adler, reinterpret_cast<const Bytef*>(data.data()), 0x40000000u));
    data.remove_prefix(0x40000000u);
  }
  return std::uint32_t(z.adler32(adler, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

#endif

std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  // a = a1 + a2 - 1, b = b1 + b2 + n * (a1 - 1), all mod 65521 (n the second's length).
  const std::uint64_t n = second_length % kAdlerBase;
  const std::uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
  const std::uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
  const std::uint64_t b = (b1 + b2 + n * ((a1 + kAdlerBase - 1) % kAdlerBase)) % kAdlerBase;
  return std::uint32_t((b << 16) | a);
}

std::string Deflate(std::string_view data, int level, Wrapping wrapping) {
  std::string out;
  Deflater deflater(level, wrapping, out);
  deflater.add(data);
  deflater.finish();
  return out;
}

}  // namespace lobra::formats
