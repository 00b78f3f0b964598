// What the builder mends in a welded mesh of a grid (mesh.h tells what and
// why): triangles without area, edges of more than two triangles, and the
// points of a profile that folds back across a flat face. Internal to the
// mesh room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

namespace lobra::mesh {

// Where each vertex of a mesh lies before rounding to its precision: what a
// mend is judged by, whether it keeps to the grid's surface: a float mesh's
// points, rounded, bend a quad that the grid has flat.
using Positions = std::vector<std::array<double, 3>>;

// The vertex of each point of a grid of `rows` rows of `cols` points: point
// j of row i is vertex of[i * cols + j].
struct GridVertices {
  const std::vector<std::uint32_t>& of;
  int rows, cols;
  std::uint32_t operator()(int i, int j) const { return of[static_cast<std::size_t>(i) * cols + j]; }
};

// Hands `add` the two triangles of the grid quad a (row i, point j), b (row
// i + 1, point j), c (row i + 1, point j + 1), d (row i, point j + 1), split
// along a diagonal whose ends are distinct (where both collapse, the quad has
// no area and both triangles have a repeated corner). The builder and the
// mends split a quad alike.
template <typename Add>
void SplitQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, Add&& add) {
  if (a == c || b == d) {
    add(a, b, d);
    add(b, c, d);
  } else {
    add(a, b, c);
    add(a, c, d);
  }
}

// Flips away triangles whose twice area is at most `ratio` times the square
// of their longest edge, where the triangle across that edge allows it and
// the two make a flat, convex quad where the grid has its points (`judged`),
// so that the flip keeps exactly to the grid's surface.
void FlipSlivers(Mesh& mesh, double ratio, const Positions& judged);

// Gives each lobe that meets others along an edge its own copies of the
// vertices there (in `judged` too), so that every edge has two triangles;
// returns whether
// the mesh had such an edge.
bool SplitCrowdedEdges(Mesh& mesh, Positions& judged);

// Turns a quad's diagonal where an edge still has more than two triangles.
// Returns whether every quad it turned is flat, so that its two triangles
// cover what they covered before (true when nothing is turned).
bool TurnCrowdedDiagonals(Mesh& mesh, const Positions& judged);

// For each row, the points that its profile keeps, in order, without those
// of a fold back across a flat face; empty when every point is kept.
std::vector<std::vector<int>> KeptAlongRows(const Mesh& mesh, const GridVertices& at);

// Whether the rows joined over the points they keep (`kept`, from
// KeptAlongRows) lie exactly on the grid's surface (`judged`), covering each
// point of it as often, each way, as the grid's own quads do.
bool TrimKeepsToSurface(const std::vector<std::vector<int>>& kept, const GridVertices& at,
                        const Positions& judged);

}  // namespace lobra::mesh
