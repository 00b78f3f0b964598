// The exact test of two triangles of a mesh, whether they meet anywhere
// but where they share corners: the triangles worked out once, and the test
// on them. Internal to the mesh room; the check (check.cpp) runs it on the
// pairs its box tree finds.
#pragma once

#include <array>

#include "mesh/check.h"
#include "mesh/predicates.h"

namespace lobra::mesh {

using Triangle = std::array<Point3, 3>;

// A coordinate plane on which the triangle keeps its area: the coordinate
// to leave out, or -1 when its corners lie on one line; `turn`, if given,
// gets the sign the corners run with there. Figures in the triangle's plane
// keep their incidences when seen on that coordinate plane.
int PlaneOf(const Point3& a, const Point3& b, const Point3& c, int* turn = nullptr);

// A triangle with area, with what the tests ask of it worked out once: its
// plane, and a coordinate plane on which it keeps its area (`drop`), with
// the sign its corners run with there (`turn`).
struct Solid {
  Triangle t;
  PlaneSide plane;
  int drop;
  int turn;

  Solid(const Triangle& corners, int coordinate_plane)
      : Solid(corners, coordinate_plane, Orient2d(corners[0], corners[1], corners[2], coordinate_plane)) {}
  Solid(const Triangle& corners, int coordinate_plane, int turn_there)
      : t(corners), plane(corners[0], corners[1], corners[2]), drop(coordinate_plane), turn(turn_there) {}

  // Which side of edge k (from corner k to k + 1) p is on, for p in the
  // triangle's plane: +1 the triangle's own side, 0 on the edge's line, -1
  // outside.
  int edgeSide(int k, const Point3& p) const { return turn * Orient2d(t[k], t[(k + 1) % 3], p, drop); }
};

// The pair test on triangles worked out: `shared` tells which corners of a
// are which corners of b (-1 for none).
TrianglePair CheckSolids(const Solid& a, const Solid& b, const std::array<int, 3>& shared);

}  // namespace lobra::mesh
