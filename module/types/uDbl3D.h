// One vertex of a surface grid.
//
// Axes: x and y span the horizontal plane, z is the height along the axis of
// revolution. A vertex is three IEEE-754 doubles with no padding, exactly as the
// host lays them out in its record.
#pragma once

#include <cstddef>

namespace lobra {

struct Dbl3D {
  double x;
  double y;
  double z;
};

static_assert(sizeof(Dbl3D) == 24, "a vertex is three packed doubles");
static_assert(offsetof(Dbl3D, x) == 0);
static_assert(offsetof(Dbl3D, y) == 8);
static_assert(offsetof(Dbl3D, z) == 16);

}  // namespace lobra
