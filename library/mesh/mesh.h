// Turning a surface grid into a triangle mesh that other tools accept.
//
// Row i is joined to row i + 1 and point j to point j + 1: each grid quad
// (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1) becomes two triangles.
//
// Welding: grid points are first scaled and rounded to the output's
// precision, then every two points that lie within kWeldTolerance times the
// mesh's size of each other on each of x, y and z (the size on an axis is
// its largest finite coordinate magnitude, so a flat, wide shape keeps its
// height) become one vertex, kept at the position of the first of them in
// grid order. That joins what the shape joins: the poles of the solid, the
// seam row, the repeated key points of a profile, the shared bore corners,
// and the points that the seam and the axis leave about 1e-16 apart (-0.0
// equals 0.0). Triangles that welding leaves with two equal corners are
// dropped; a quad with one collapsed diagonal is split along the other, so
// no hole opens. Triangles whose corners lie exactly on one line (where a
// row's profile collapses onto the axis) are flipped away; each mend is made
// only where its triangles lie exactly on the grid triangles they replace.
//
// Two faults of the grid's own are mended where that keeps the solid:
// - A profile that runs out across a flat face and back over itself (a
//   valley radius beyond the outer radius, at a negative Depth) covers part
//   of the face twice, once each way: a fin of no volume. When the grid's
//   own mesh is not sound (mesh/check.h), the mesh without the fin's points
//   takes its place unless it is less closed, or would leave the surface.
// - Where lobes meet along the axis (Depth 127 at an even Count) more than
//   two triangles share an edge; each lobe gets its own copies of the
//   vertices there, so that every edge has two triangles and the surface
//   touches itself instead. Where that takes turning a quad that is not
//   flat (a shell's walls crossing there), its triangles would leave the
//   grid's surface: the mesh is then the grid's own quads, welded, with no
//   mend.
// The result is a closed, consistently oriented surface for every shape that
// does not fold over itself, turned so that its signed volume is positive:
// normals point outward and front faces wind counter-clockwise. A mesh that
// was already sound is exactly the grid's quads, welded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "plain/plain_types.h"
#include "types/uCSType.h"

namespace lobra::mesh {

// Precision (plain/plain_types.h): kFloat for STL, 3MF and glTF, which store
// 32-bit floats; kDouble for OBJ and PLY, which keep every bit of the grid.

// Points closer than this fraction of the mesh's size are one vertex. With
// ordinary settings the shape's own points lie at least about 1/200 of its
// size apart (one step around the wire's cross-section), while the
// near-misses that the unreduced seam angles leave are about 1e-16: 2^-33 lies
// far from both. Settings that bring two distinct points closer than that (a
// Depth within 1e-10 of 127 puts the valley on the axis) get them welded,
// which keeps the mesh closed.
inline constexpr double kWeldTolerance = 1.0 / 8589934592.0;

struct Mesh {
  std::vector<std::array<double, 3>> vertices;  // already scaled and rounded to the precision
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A grid coordinate that a mesh file cannot hold, and why: for the library
// to say in a sentence ("x of point 8 of row 0 is 1.5e+39, beyond ...").
struct CoordinateProblem {
  enum class Reason {
    kNone,         // every coordinate fits
    kNotFinite,    // infinite or not a number
    kBeyondFloat,  // finite, but beyond the 32-bit floats
    kTooSmall,     // the largest on its axis is below the precision's normal numbers: the shape collapses
  };
  Reason reason = Reason::kNone;
  int axis = 0;  // 0, 1, 2 for x, y, z
  int row = 0;
  int point = 0;
  double value = 0;  // the coordinate times the scale

  explicit operator bool() const noexcept { return reason != Reason::kNone; }
};

// The first grid coordinate, times `scale`, that a mesh file in `precision`
// cannot hold (not finite; beyond a float for kFloat; so small on its axis
// that the shape would collapse); no problem when all fit.
CoordinateProblem UnfitCoordinate(const SurfaceGrid& grid, Precision precision, double scale = 1.0);

// The first grid coordinate that is not a finite number; no problem when all
// are.
CoordinateProblem NonFiniteCoordinate(const SurfaceGrid& grid);

// `scale` multiplies every coordinate before rounding (1 keeps the grid's).
Mesh BuildMesh(const SurfaceGrid& grid, Precision precision, double scale = 1.0);

// Whether BuildMesh's mesh of the grid is sound (mesh/check.h), found with
// the least checking: a mesh that is not sound shows it at its first fault.
bool BuildsSoundMesh(const SurfaceGrid& grid, Precision precision, double scale = 1.0);

// Signed volume enclosed by the mesh; positive when normals point outward.
double SignedVolume(const Mesh& mesh);

// Unit normal of triangle t (zero for a triangle without area).
std::array<double, 3> TriangleNormal(const Mesh& mesh, std::size_t t);

// Smallest and largest coordinate on each axis, over finite vertices only
// ({0,0,0} twice for a mesh without any).
struct Bounds {
  std::array<double, 3> low{}, high{};
};
Bounds BoundsOf(const Mesh& mesh);

// True when every vertex coordinate is finite.
bool AllFinite(const Mesh& mesh);

}  // namespace lobra::mesh
