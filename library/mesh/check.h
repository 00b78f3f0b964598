// The exact check of a triangle mesh (MeshCheck, in plain/plain_types.h):
// every count a host reports of a mesh it writes or shows.
//
// Edges and fans are read from the vertex numbers, each vertex's edges from
// its own corners. Pairs of triangles whose boxes overlap are found with a
// tree of boxes over the triangles in the mesh's order (a grid's rows, so
// that its nodes are patches of the surface) and each pair is decided by
// exact orientation predicates (predicates.h): two triangles meet where an
// edge of one meets the other, or, in one plane, where neither lies beyond
// an edge line of the other; two that share a vertex or an edge are decided
// by the corners they do not share. Around a vertex whose triangles, seen
// along a coordinate axis or a diagonal of the coordinate cube, cover the
// plane around it once, no two of them can meet anywhere but at what they
// share, and their pairs are not tested one by one: that is every vertex of
// a sound shape, the corners of its profile among them. The triangles of a
// wide such fan (the pole of a flat face, where every row's triangle meets
// all the others) stand together in the tree, whose walk passes over them
// whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mesh/predicates.h"
#include "plain/plain_types.h"

namespace lobra::mesh {

// What a check counts: every fault, or only as far as the first, enough to
// tell whether the mesh is sound (the counts are then a part of the whole).
enum class CheckScope { kEveryFault, kUntilAFault };

// Checks the mesh of `triangles` over `vertices`; every vertex number must be
// below vertices.size().
MeshCheck CheckMesh(std::span<const Point3> vertices, std::span<const std::array<std::uint32_t, 3>> triangles,
                    CheckScope scope = CheckScope::kEveryFault);

// Whether two of the triangles numbered in `among` (each with area) cross,
// overlap or touch anywhere but at what they share, decided as CheckMesh
// decides a pair: a fault of the mesh when true, found among a few of its
// triangles without checking the rest.
bool AnyTwoMeet(std::span<const Point3> vertices, std::span<const std::array<std::uint32_t, 3>> triangles,
                std::span<const std::uint32_t> among);

// The counts that the vertex numbers alone decide (open, crowded and
// misoriented edges, pinched vertices); the geometric ones stay zero. What
// a picture needs to know whether it may leave out the faces turned away.
MeshCheck CheckTopology(std::size_t vertex_count, std::span<const std::array<std::uint32_t, 3>> triangles);

// Whether two triangles with area meet anywhere but at the vertices they
// share, as CheckMesh decides it: `shared[k]` is the corner of `b` that is
// corner k of `a` by vertex number, or -1.
struct TrianglePair {
  bool meet = false;      // they cross, overlap or touch
  bool coplanar = false;  // they lie in one plane (and meet there)
};
TrianglePair CheckTrianglePair(const std::array<Point3, 3>& a, const std::array<Point3, 3>& b,
                               const std::array<int, 3>& shared);

}  // namespace lobra::mesh
