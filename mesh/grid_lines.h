// The grid's lines, drawn faintly over a shape so that its rows and profiles
// read: along each row's profile (point j to j + 1) and around the axis (row
// i to i + 1). Segments with a coordinate that is not finite are left out.
#pragma once

#include <vector>

#include "types/uCSType.h"

namespace lobra::mesh {

enum class Axes {
  kZUp,  // the grid's own: z is the axis of revolution
  kYUp,  // glTF's and WebGL's, turned as ToYUp turns them
};

// Six doubles a segment: both ends' x, y, z.
std::vector<double> GridLines(const SurfaceGrid& grid, Axes axes);

}  // namespace lobra::mesh
