/*
 * Walks the grid point by point, turning each to the asked axes, and appends its segments to one
 * flat list.
 */
#include "picture/grid_lines.h"

#include <cmath>

#include "picture/shade.h"

namespace lobra::picture {

std::vector<double> GridLines(const SurfaceGrid& grid, Axes axes) {
  std::vector<double> lines;
  auto pointAt = [&](int i, int j) {
    const Dbl3D& p = grid.Points[i][j];
    const std::array<double, 3> v{p.x, p.y, p.z};
    return axes == Axes::kYUp ? ToYUp(v) : v;
  };
  auto finite = [](const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
  };
  auto put = [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    if (finite(a) && finite(b)) lines.insert(lines.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
  };
  // Room for two segments of six doubles a point, an upper bound: a 2 x 3 grid reserves 72 and
  // fills at most 42.
  lines.reserve(std::size_t(grid.RowCount) * grid.ColumnCount * 12);
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const auto p = pointAt(i, j);
      // Looking only forwards gives each line once; the last row is not joined to the first.
      if (j + 1 < grid.ColumnCount) put(p, pointAt(i, j + 1));
      if (i + 1 < grid.RowCount) put(p, pointAt(i + 1, j));
    }
  return lines;
}

}  // namespace lobra::picture
