// Turning a surface grid into a triangle mesh that other tools accept.
//
// Row i is joined to row i + 1 and point j to point j + 1: each grid quad
// (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1) becomes two triangles.
// Vertices that are equal in the output's precision are welded into one (the
// poles of the solid, the seam row, the repeated key points of a profile, the
// shared bore corners; -0.0 equals 0.0), and triangles that welding leaves with
// two equal corners are dropped. A quad whose diagonal collapses is split
// along its other diagonal, so no hole opens. The result is a closed,
// consistently oriented surface; it is turned so that its signed volume is
// positive, i.e. normals point outward and front faces wind counter-clockwise.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "types/uCSType.h"

namespace lobra::mesh {

enum class Precision {
  kFloat,   // binary and ASCII STL store 32-bit floats
  kDouble,  // OBJ and PLY keep every bit of the grid
};

struct Mesh {
  std::vector<std::array<double, 3>> vertices;  // already rounded to the precision
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

Mesh BuildMesh(const SurfaceGrid& grid, Precision precision);

// Signed volume enclosed by the mesh; positive when normals point outward.
double SignedVolume(const Mesh& mesh);

// Unit normal of triangle t (zero for a triangle without area).
std::array<double, 3> TriangleNormal(const Mesh& mesh, std::size_t t);

}  // namespace lobra::mesh
