// Helpers shared by the tests: scratch files and floating-point distance.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lobra::test {

// The bytes the heap has handed out and not taken back, where the C library
// tells it; 0 where it does not.
inline std::size_t HeapInUse() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

// A sanitizer keeps bookkeeping of its own that grows with every load of a
// module (shadow memory, its record of freed blocks): memory bounds are not
// judged in such builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryIsJudged = false;
#else
inline constexpr bool kMemoryIsJudged = true;
#endif

// A folder of its own for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() /
            ("lobra-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to a file named `name` and returns its full path.
  std::string write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

inline std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Distance between two finite doubles in units in the last place; +0 and -0
// are one apart, so sign mistakes on zero do not pass as "close".
inline std::uint64_t UlpDistance(double a, double b) {
  auto ordered = [](double v) {
    std::int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? -(bits & 0x7FFFFFFFFFFFFFFF) - 1 : bits;
  };
  const std::int64_t x = ordered(a), y = ordered(b);
  return x > y ? std::uint64_t(x) - std::uint64_t(y) : std::uint64_t(y) - std::uint64_t(x);
}

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace lobra::test

// Within two units in the last place: for values that come through a cosine or
// sine, which may differ between C libraries.
#define EXPECT_ULP2(actual, expected)                             \
  EXPECT_LE(::lobra::test::UlpDistance((actual), (expected)), 2u) \
      << #actual " = " << (actual) << ", expected " << (expected)

// Same bits: the computation is fixed, and the sign of zero counts.
#define EXPECT_BITS(actual, expected)                        \
  EXPECT_TRUE(::lobra::test::SameBits((actual), (expected))) \
      << #actual " = " << (actual) << ", expected " << (expected)
