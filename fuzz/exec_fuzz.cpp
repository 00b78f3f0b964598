// A whole exec call on an arbitrary settings file: every coordinate written
// is finite, and the module writes no byte outside ClosedProfile, RowCount,
// ColumnCount and the points of its rows.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plugin/exports.h"

namespace {

constexpr std::uint8_t kPattern = 0xA5;

bool untouched(const void* begin, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(begin);
  for (std::size_t n = 0; n < size; ++n)
    if (bytes[n] != kPattern) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/lobra-exec-fuzz-" + std::to_string(getpid()) + ".ini";
  static const std::u16string wide(path.begin(), path.end());
  static auto grid = std::make_unique<lobra::SurfaceGrid>();

  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::memset(static_cast<void*>(grid.get()), kPattern, sizeof(lobra::SurfaceGrid));
  const char16_t* p = wide.c_str();
  PluginExecQX7(&p, grid.get());

  const lobra::SurfaceGrid& g = *grid;
  if (!untouched(g.HostReserved1, sizeof g.HostReserved1) ||
      !untouched(g.HostReserved2, sizeof g.HostReserved2))
    std::abort();
  if (g.ClosedProfile != 0 && g.ClosedProfile != 1 && g.ClosedProfile != kPattern) std::abort();
  if (g.RowCount < 33 || g.RowCount > lobra::kGridMaxRows ||
      8 * ((g.ColumnCount - 1) / 8) + 1 != g.ColumnCount)
    std::abort();
  for (int i = 0; i < lobra::kGridMaxRows; ++i) {
    const int written = i < g.RowCount ? g.ColumnCount : 0;
    for (int j = 0; j < written; ++j) {
      const lobra::Dbl3D& v = g.Points[i][j];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
    }
    if (!untouched(&g.Points[i][written], (lobra::kGridRowCapacity - written) * sizeof(lobra::Dbl3D)))
      std::abort();
  }
  return 0;
}
