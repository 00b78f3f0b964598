// The surface generator: settings in, grid out.
//
// The shape is a band of rows swept once around the vertical (z) axis. Row i
// sits at angle theta = i / (N - 1) of a full turn; its profile (the
// cross-section) runs through nine key points at point indices 0, m, ..., 8m,
// with C = 8m + 1 points per row. The outer radius of a row swings between 1.0
// and the valley radius g = 1 - Depth / 127 in Count lobes around the axis.
// Heights run from BottomZ = -127/128 to TopZ = 1.
//
// Profiles by Type:
//   0 and every other value   solid body reaching the axis (open profile)
//   1                         ring with a polygonal bore (closed loop)
//   2                         thin shell (closed loop)
//   3                         round wire along the lobed outline (closed loop)
//
// Each profile is one function that places a row's key points; one sweep calls
// it for every row, then fills the points between key points (copies of the
// segment start when Crystallized, straight-line interpolation otherwise) and
// finally copies row 0 into row N - 1 to close the band.
//
// Every expression keeps a fixed order of operations: the grid is part of the
// interface and must be bit-for-bit reproducible. Only the cosine and sine of
// the C library can differ between platforms.
#pragma once

#include "plain/generator_settings.h"
#include "types/uCSType.h"

namespace lobra {

inline constexpr double kFullTurn = 6.283185307179586;
inline constexpr double BottomZ = -0.9921875;
inline constexpr double TopZ = 1.0;

// Writes ClosedProfile (types 0 to 3 only), RowCount, ColumnCount and points
// 0 to C - 1 of rows 0 to N - 1 of `grid`; no other byte. The grid must hold
// at least N rows (129 at the most). Allocates nothing.
void GenerateSurface(const GeneratorSettings& settings, SurfaceGrid* grid) noexcept;

}  // namespace lobra
