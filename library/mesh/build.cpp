// A grid made into a mesh (mesh.h): its points scaled, rounded and welded,
// its quads split into triangles, and what the grid makes that can be
// mended mended (mend.h); of the two meshes of a grid whose profile folds
// back across a face, the one the check prefers.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mesh/check.h"
#include "mesh/corners.h"
#include "mesh/mend.h"
#include "mesh/mesh.h"
#include "mesh/vector.h"

namespace lobra::mesh {
namespace {

double rounded(double v, Precision precision) {
  if (precision == Precision::kFloat) v = static_cast<double>(static_cast<float>(v));
  return v == 0.0 ? 0.0 : v;  // one zero for welding
}

/* For each point, the first point of its cluster: points joined by chains of
   pairs that lie within `tolerance` of each other on every axis (equal points
   always). Points with a coordinate that is not finite join nothing. */
std::vector<std::uint32_t> clusterNearPoints(const std::vector<Vec>& points, Vec tolerance) {
  Partition clusters(points.size());  // the earliest point stands for all
  for (double& t : tolerance)
    if (!(t >= 0)) t = 0;
  // The finite points in order of x, each with its x beside it: the sort
  // compares without reaching back into the points.
  struct ByX {
    double x;
    std::uint32_t v;
  };
  std::vector<ByX> by_x;
  by_x.reserve(points.size());
  for (std::uint32_t v = 0; v < points.size(); ++v)
    if (finite(points[v])) by_x.push_back({points[v][0], v});
  std::sort(by_x.begin(), by_x.end(),
            [](const ByX& a, const ByX& b) { return a.x != b.x ? a.x < b.x : a.v < b.v; });
  for (std::size_t n = 0; n < by_x.size(); ++n) {
    const Vec& a = points[by_x[n].v];
    for (std::size_t k = n + 1; k < by_x.size() && by_x[k].x - a[0] <= tolerance[0]; ++k) {
      const Vec& b = points[by_x[k].v];
      if (std::fabs(b[1] - a[1]) > tolerance[1] || std::fabs(b[2] - a[2]) > tolerance[2]) continue;
      clusters.join(by_x[n].v, by_x[k].v);
    }
  }
  std::vector<std::uint32_t> first(points.size());
  for (std::uint32_t v = 0; v < points.size(); ++v) first[v] = clusters.root(v);
  return first;
}

/* Adds the two triangles of the grid quad a (row i, point j), b (row i + 1,
   point j), c (row i + 1, point j + 1), d (row i, point j + 1), split along a
   diagonal whose ends are distinct; when both collapse the quad has no area
   and both triangles drop out. */
void addQuad(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  SplitQuad(a, b, c, d, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
  });
}

/* Joins rows i and i + 1 with triangles, over the points each keeps (`a`
   and `b`): a quad where both move on to the same point, a triangle where
   one row moves on alone. Rows that keep every point give exactly the
   grid's quads. */
void joinRows(Mesh& mesh, const std::vector<int>& a, const std::vector<int>& b, const GridVertices& at,
              int i) {
  std::size_t p = 0, q = 0;
  const int kEnd = 1 << 30;
  while (p + 1 < a.size() || q + 1 < b.size()) {
    const int next_a = p + 1 < a.size() ? a[p + 1] : kEnd, next_b = q + 1 < b.size() ? b[q + 1] : kEnd;
    if (next_a == next_b) {
      addQuad(mesh, at(i, a[p]), at(i + 1, b[q]), at(i + 1, next_b), at(i, next_a));
      ++p;
      ++q;
    } else if (next_a < next_b) {
      const std::uint32_t x = at(i, a[p]), y = at(i + 1, b[q]), z = at(i, next_a);
      if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
      ++p;
    } else {
      const std::uint32_t x = at(i, a[p]), y = at(i + 1, b[q]), z = at(i + 1, next_b);
      if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
      ++q;
    }
  }
}

/* The power of two that brings a mesh of largest coordinate `size` near unit
   size, where that lies far off (beyond 2^100 either way); 0 elsewhere, so
   that an ordinary mesh is built from its points as they are. */
int unitShift(double size) {
  if (!(size > 0) || !std::isfinite(size)) return 0;
  int exponent = 0;
  std::frexp(size, &exponent);
  return exponent > 100 || exponent < -100 ? exponent : 0;
}

/* Every grid point, scaled and rounded, in grid order, and the shape's size
   on each axis (its largest finite coordinate magnitude there). */
std::vector<Vec> gridPoints(const SurfaceGrid& grid, Precision precision, double scale, Vec& size) {
  const int rows = grid.RowCount, cols = grid.ColumnCount;
  std::vector<Vec> points(static_cast<std::size_t>(rows) * cols);
  size = {0, 0, 0};
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      Vec& v = points[static_cast<std::size_t>(i) * cols + j];
      v = {rounded(p.x * scale, precision), rounded(p.y * scale, precision), rounded(p.z * scale, precision)};
      for (int k = 0; k < 3; ++k)
        if (std::isfinite(v[k])) size[k] = std::max(size[k], std::fabs(v[k]));
    }
  return points;
}

/* Equal and nearly equal points become one vertex of `mesh`, kept at the
   first of them; vertices are numbered in the order they first appear. Each
   axis has a tolerance of its own, so a shape far wider than tall keeps its
   height. Returns the vertex of each point. */
std::vector<std::uint32_t> weld(const std::vector<Vec>& points, const Vec& size, Mesh& mesh) {
  const std::vector<std::uint32_t> first = clusterNearPoints(
      points, {size[0] * kWeldTolerance, size[1] * kWeldTolerance, size[2] * kWeldTolerance});
  mesh.vertices.reserve(points.size());
  std::vector<std::uint32_t> vertex_of(points.size());
  for (std::uint32_t v = 0; v < points.size(); ++v) {
    if (first[v] == v) {
      vertex_of[v] = static_cast<std::uint32_t>(mesh.vertices.size());
      mesh.vertices.push_back(points[v]);
    } else {
      vertex_of[v] = vertex_of[first[v]];
    }
  }
  return vertex_of;
}

void turnOutward(Mesh& m) {
  if (SignedVolume(m) < 0)
    for (auto& t : m.triangles) std::swap(t[1], t[2]);
}

/* The triangles of the grid's rows over the welded vertices of `m` (every
   quad, or the points each row keeps). */
void joinGrid(Mesh& m, const GridVertices& at, const std::vector<std::vector<int>>& kept) {
  for (int i = 0; i + 1 < at.rows; ++i) {
    if (kept.empty()) {
      for (int j = 0; j + 1 < at.cols; ++j)
        addQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    } else {
      joinRows(m, kept[i], kept[i + 1], at, i);
    }
  }
}

/* The grid's triangles over the welded vertices of `m`, mended, and turned
   so that the signed volume is positive. Returns whether every mend kept
   the surface exactly where the grid has it (`judged`: the vertices before
   rounding). */
bool triangulate(Mesh& m, const GridVertices& at, const std::vector<std::vector<int>>& kept, double sliver,
                 Positions& judged) {
  joinGrid(m, at, kept);
  FlipSlivers(m, sliver, judged);  // only where the flip keeps to the surface
  bool on_surface = true;
  if (SplitCrowdedEdges(m, judged)) on_surface = TurnCrowdedDiagonals(m, judged);
  turnOutward(m);
  return on_surface;
}

/* The grid made into a mesh two ways: the grid's own quads, welded, and,
   where a profile folds back across a flat face, the same without the fold
   (`folds`). */
struct MeshChoices {
  Mesh plain, trimmed;
  bool folds = false;
  std::vector<std::uint32_t> left_out;  // the fold's points, which only the grid's own mesh has
  // Whether each one's mends kept the surface where the grid has it; where
  // one did not, `own` holds the grid's quads, welded, with no mend at all.
  bool plain_on_surface = true, trimmed_on_surface = true;
  Mesh own;
};

/* The vertices of the points that the rows leave out, in grid order:
   `kept` holds the points each row keeps. */
std::vector<std::uint32_t> leftOut(const std::vector<std::vector<int>>& kept, const GridVertices& at) {
  std::vector<std::uint32_t> left_out;
  for (int i = 0; i < static_cast<int>(kept.size()); ++i)
    for (int j = 0, n = 0; j < at.cols; ++j) {
      if (n < static_cast<int>(kept[i].size()) && kept[i][n] == j) {
        ++n;
      } else {
        left_out.push_back(at(i, j));
      }
    }
  return left_out;
}

MeshChoices buildChoices(const SurfaceGrid& grid, Precision precision, double scale) {
  const int rows = grid.RowCount, cols = grid.ColumnCount;
  Vec size;
  std::vector<Vec> points = gridPoints(grid, precision, scale, size);
  // Far from unit size the builder's squared lengths, areas and volumes
  // would overflow or fall below the doubles; there it works on the points
  // brought near unit size by a power of two, which is exact both ways and
  // changes none of its decisions, and the vertices go back at the end.
  const int shift = unitShift(std::max({size[0], size[1], size[2]}));
  if (shift != 0)
    for (Vec& v : points)
      for (double& c : v) c = std::ldexp(c, -shift);
  for (double& s : size) s = std::ldexp(s, -shift);

  MeshChoices choices;
  Mesh& mesh = choices.plain;
  const std::vector<std::uint32_t> vertex_of = weld(points, size, mesh);
  // Each vertex where the grid has it, before rounding, for judging mends.
  Positions judged;
  if (precision == Precision::kDouble) {
    judged = mesh.vertices;
  } else {
    judged.reserve(mesh.vertices.size());
    Vec unrounded_size;
    const std::vector<Vec> unrounded = gridPoints(grid, Precision::kDouble, scale, unrounded_size);
    for (std::size_t v = 0; v < unrounded.size(); ++v)
      if (vertex_of[v] == judged.size()) {
        Vec p = unrounded[v];
        for (double& c : p) c = std::ldexp(c, -shift);
        judged.push_back(p);
      }
  }
  if (rows > 1 && cols > 1) mesh.triangles.reserve(2 * static_cast<std::size_t>(rows - 1) * (cols - 1));
  const GridVertices at{vertex_of, rows, cols};
  // Corners within rounding of one line make a sliver in floats long before
  // they do in doubles.
  const double sliver = precision == Precision::kFloat ? 1.0 / 1048576.0 : 1.0 / 1099511627776.0;
  const std::vector<std::vector<int>> kept = KeptAlongRows(mesh, at);
  // A fold whose trimming would leave the grid's surface is not trimmed.
  choices.folds = !kept.empty() && TrimKeepsToSurface(kept, at, judged);
  choices.left_out = leftOut(kept, at);
  if (choices.folds) choices.trimmed.vertices = mesh.vertices;
  choices.own.vertices = mesh.vertices;  // before a split adds copies
  Positions trimmed_judged = choices.folds ? judged : Positions{};
  choices.plain_on_surface = triangulate(mesh, at, {}, sliver, judged);
  if (choices.folds)
    choices.trimmed_on_surface = triangulate(choices.trimmed, at, kept, sliver, trimmed_judged);
  if (choices.plain_on_surface && choices.trimmed_on_surface) {
    choices.own.vertices.clear();
  } else {
    joinGrid(choices.own, at, {});
    turnOutward(choices.own);
  }
  if (shift != 0)
    for (Mesh* m : {&choices.plain, &choices.trimmed, &choices.own})
      for (Vec& v : m->vertices)
        for (double& c : v) c = std::ldexp(c, shift);
  return choices;
}

/* Whether the grid's own mesh is sound, where a profile folds back across a
   face: the triangles in the planes of the fold's points, where the fold
   covers the face twice, mostly show it at once; the whole mesh is checked
   only when they do not. */
bool plainSound(const MeshChoices& choices) {
  const Mesh& m = choices.plain;
  std::vector<double> levels;
  for (const std::uint32_t v : choices.left_out) levels.push_back(m.vertices[v][2]);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<std::uint32_t> flat;
  for (std::uint32_t t = 0; t < m.triangles.size(); ++t) {
    const double z = m.vertices[m.triangles[t][0]][2];
    if (m.vertices[m.triangles[t][1]][2] == z && m.vertices[m.triangles[t][2]][2] == z &&
        std::binary_search(levels.begin(), levels.end(), z))
      flat.push_back(t);
  }
  if (AnyTwoMeet(m.vertices, m.triangles, flat)) return false;
  return CheckMesh(m.vertices, m.triangles, CheckScope::kUntilAFault).sound();
}

bool sound(const Mesh& m) { return CheckMesh(m.vertices, m.triangles, CheckScope::kUntilAFault).sound(); }

/* The mesh of the choices that stands for the grid before anything leaves
   the surface: where a profile folds back across a face, the mesh without
   the fold (the same solid, without the fin of no volume) replaces the
   grid's own when that one is not sound, unless it is less closed. A sound
   mesh is never touched. The grid's own mesh is judged by the check (the
   fold's planes first), the other by its edges and fans alone. Sets
   `on_surface` to whether its mends kept to the grid's surface. */
Mesh& mended(MeshChoices& choices, bool& on_surface) {
  on_surface = choices.plain_on_surface;
  if (!choices.folds || plainSound(choices)) return choices.plain;
  auto edgeFaults = [](const Mesh& m) {
    const MeshCheck c = CheckTopology(m.vertices.size(), m.triangles);
    return c.open_edges + c.crowded_edges + c.misoriented_edges + c.pinched_vertices;
  };
  if (edgeFaults(choices.trimmed) > edgeFaults(choices.plain)) return choices.plain;
  on_surface = choices.trimmed_on_surface;
  return choices.trimmed;
}

}  // namespace

/* A mend that would move the surface (a quad of crossing walls turned that
   is not flat, whose triangles then run through the wall) is never kept,
   sound or not: the mesh is then the grid's own, welded, and its check says
   what is wrong with it. */
Mesh BuildMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  MeshChoices choices = buildChoices(grid, precision, scale);
  bool on_surface = true;
  Mesh& chosen = mended(choices, on_surface);
  if (!on_surface) return std::move(choices.own);
  return std::move(chosen);
}

bool BuildsSoundMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  MeshChoices choices = buildChoices(grid, precision, scale);
  bool on_surface = true;
  const Mesh& chosen = mended(choices, on_surface);
  return sound(on_surface ? chosen : choices.own);
}

}  // namespace lobra::mesh
