// The grid's lines, drawn faintly over a shape so that its rows and profiles
// read: along each row's profile (point j to j + 1) and around the axis (row
// i to i + 1). Segments with a coordinate that is not finite are left out.
#pragma once

#include <vector>

#include "plain/plain_types.h"
#include "types/uCSType.h"

namespace lobra::picture {

// Six doubles a segment: both ends' x, y, z, in the grid's axes or turned
// to y-up as ToYUp (shade.h) turns them.
std::vector<double> GridLines(const SurfaceGrid& grid, Axes axes);

}  // namespace lobra::picture
