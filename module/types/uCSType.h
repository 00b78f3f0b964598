// The surface grid record that the host owns and the module fills.
//
// Layout (little-endian, every offset fixed by the host):
//
//   offset  size        field
//   0       1           ClosedProfile  0 = open profile, 1 = closed loop
//   1       3           host's, never touched
//   4       4           RowCount       N, rows around the axis (33, 65 or 129)
//   8       4           ColumnCount    C, points along each row's profile
//   12      420         host's, never read or written
//   432     N * 6168    Points         rows of 257 Dbl3D slots each
//
// A row is one position around the axis of revolution; its points run along
// the cross-section at that position. The row stride is always 257 vertices
// (the row capacity) whatever C is, so point j of row i lives at
// 432 + i * 6168 + j * 24. Row N - 1 repeats row 0, closing the band.
//
// The module writes at most 129 rows; a record of 432 + 129 * 6168 bytes holds
// every grid it can produce. A host may allocate less when it knows the row
// count it asks for: only rows below RowCount are ever touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/uDbl3D.h"

namespace lobra {

inline constexpr int kGridRowCapacity = 257;
inline constexpr int kGridMaxRows = 129;

struct SurfaceGrid {
  std::uint8_t ClosedProfile;
  std::uint8_t HostReserved1[3];
  std::int32_t RowCount;
  std::int32_t ColumnCount;
  std::uint8_t HostReserved2[420];
  Dbl3D Points[kGridMaxRows][kGridRowCapacity];
};

inline constexpr std::size_t kGridHeaderBytes = 432;
inline constexpr std::size_t kGridRowBytes = kGridRowCapacity * sizeof(Dbl3D);
inline constexpr std::size_t kGridMaxBytes = kGridHeaderBytes + kGridMaxRows * kGridRowBytes;

static_assert(offsetof(SurfaceGrid, ClosedProfile) == 0);
static_assert(offsetof(SurfaceGrid, HostReserved1) == 1);
static_assert(offsetof(SurfaceGrid, RowCount) == 4);
static_assert(offsetof(SurfaceGrid, ColumnCount) == 8);
static_assert(offsetof(SurfaceGrid, HostReserved2) == 12);
static_assert(offsetof(SurfaceGrid, Points) == kGridHeaderBytes);
static_assert(kGridRowBytes == 6168);
static_assert(sizeof(SurfaceGrid) == kGridMaxBytes);

}  // namespace lobra
