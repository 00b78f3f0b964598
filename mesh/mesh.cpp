#include "mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace lobra::mesh {
namespace {

using Vec = std::array<double, 3>;

double rounded(double v, Precision precision) {
  if (precision == Precision::kFloat) v = static_cast<double>(static_cast<float>(v));
  return v == 0.0 ? 0.0 : v;  // one zero for welding
}

bool finite(const Vec& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/* For each point, the first point of its cluster: points joined by chains of
   pairs that lie within `tolerance` of each other on every axis (equal points
   always). Points with a coordinate that is not finite join nothing. */
std::vector<std::uint32_t> clusterNearPoints(const std::vector<Vec>& points, Vec tolerance) {
  std::vector<std::uint32_t> first(points.size());
  std::iota(first.begin(), first.end(), 0u);
  for (double& t : tolerance)
    if (!(t >= 0)) t = 0;
  auto root = [&](std::uint32_t v) {
    while (first[v] != v) v = first[v] = first[first[v]];
    return v;
  };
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
      const std::uint32_t ra = root(by_x[n].v), rb = root(by_x[k].v);
      if (ra != rb) first[std::max(ra, rb)] = std::min(ra, rb);  // the earliest point stands for all
    }
  }
  for (std::uint32_t v = 0; v < points.size(); ++v) first[v] = root(v);
  return first;
}

/* True when triangle t has no area to speak of: twice its area is at most
   `ratio` times the square of its longest edge. */
bool isSliver(const Mesh& mesh, const std::array<std::uint32_t, 3>& t, double ratio) {
  const Vec &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
  const Vec ab = sub(b, a), bc = sub(c, b), ca = sub(a, c);
  const Vec n = cross(ab, sub(c, a));
  const double twice_area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  auto length2 = [](const Vec& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
  const double longest = std::max({length2(ab), length2(bc), length2(ca)});
  return twice_area <= ratio * longest;
}

/* Removes triangles without area: three corners on one line, which the grid
   makes where a row's profile collapses onto the axis (the lobes reach it at
   Depth 127). Such a triangle's longest edge holds its third corner, so the
   edge is flipped with the triangle across it: that corner splits the
   neighbour instead. The surface stays closed, oriented and of the same
   shape. A sliver that cannot be flipped (its neighbour is missing, is its
   own mirror, or the new edge exists already) stays, and the mesh's
   closedness check reports it. */
void flipSlivers(Mesh& mesh, double ratio) {
  auto key = [](std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; };
  std::vector<std::size_t> slivers;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    if (isSliver(mesh, mesh.triangles[t], ratio)) slivers.push_back(t);
  if (slivers.empty()) return;

  // Which triangle holds each directed edge.
  std::unordered_map<std::uint64_t, std::uint32_t> owner;
  owner.reserve(mesh.triangles.size() * 3);
  auto own = [&](std::uint32_t t) {
    const auto& v = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) owner[key(v[k], v[(k + 1) % 3])] = t;
  };
  auto disown = [&](std::uint32_t t) {
    const auto& v = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) owner.erase(key(v[k], v[(k + 1) % 3]));
  };
  for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) own(t);

  auto length2 = [&](std::uint32_t a, std::uint32_t b) {
    const Vec d = sub(mesh.vertices[b], mesh.vertices[a]);
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  };
  // A flip can leave a new sliver when the neighbour's far corner is on the
  // same line; each pass takes the slivers that are left.
  for (std::size_t pass = 0; pass < 64 && !slivers.empty(); ++pass) {
    std::vector<std::size_t> left;
    for (const std::size_t t1 : slivers) {
      const auto tri = mesh.triangles[t1];
      if (!isSliver(mesh, tri, ratio)) continue;
      int k = 0;  // the longest edge runs from corner k to corner k + 1
      for (int e = 1; e < 3; ++e)
        if (length2(tri[e], tri[(e + 1) % 3]) > length2(tri[k], tri[(k + 1) % 3])) k = e;
      const std::uint32_t a = tri[k], b = tri[(k + 1) % 3], m = tri[(k + 2) % 3];
      const auto across = owner.find(key(b, a));
      if (across == owner.end()) continue;
      const std::uint32_t t2 = across->second;
      const auto& other = mesh.triangles[t2];
      std::uint32_t x = other[0];
      for (std::uint32_t v : other)
        if (v != a && v != b) x = v;
      if (x == m || owner.count(key(m, x)) || owner.count(key(x, m))) {
        left.push_back(t1);
        continue;
      }
      disown(std::uint32_t(t1));
      disown(t2);
      mesh.triangles[t1] = {m, a, x};
      mesh.triangles[t2] = {m, x, b};
      own(std::uint32_t(t1));
      own(t2);
      for (const std::size_t t : {t1, std::size_t(t2)})
        if (isSliver(mesh, mesh.triangles[t], ratio)) left.push_back(t);
    }
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    if (left == slivers) break;  // nothing more can be flipped
    slivers = std::move(left);
  }
}

}  // namespace

CoordinateProblem NonFiniteCoordinate(const SurfaceGrid& grid) {
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k)
        if (!std::isfinite(c[k])) return {CoordinateProblem::Reason::kNotFinite, k, i, j, c[k]};
    }
  return {};
}

CoordinateProblem UnfitCoordinate(const SurfaceGrid& grid, Precision precision, double scale) {
  using Reason = CoordinateProblem::Reason;
  // The largest magnitude on each axis, and where it is.
  double largest[3] = {0, 0, 0};
  int at[3][2] = {};
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      const double c[3] = {p.x * scale, p.y * scale, p.z * scale};
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(c[k])) return {Reason::kNotFinite, k, i, j, c[k]};
        if (precision == Precision::kFloat && std::isinf(static_cast<float>(c[k])))
          return {Reason::kBeyondFloat, k, i, j, c[k]};
        if (std::fabs(c[k]) > largest[k]) {
          largest[k] = std::fabs(c[k]);
          at[k][0] = i;
          at[k][1] = j;
        }
      }
    }
  // A shape whose extent on an axis is below the format's normal numbers
  // would lose its form there: it collapses, or keeps only a few bits.
  const double smallest = precision == Precision::kFloat ? double(FLT_MIN) : DBL_MIN;
  for (int k = 0; k < 3; ++k)
    if (largest[k] > 0 && largest[k] < smallest) {
      const Dbl3D& p = grid.Points[at[k][0]][at[k][1]];
      const double c[3] = {p.x * scale, p.y * scale, p.z * scale};
      return {Reason::kTooSmall, k, at[k][0], at[k][1], c[k]};
    }
  return {};
}

Mesh BuildMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  const int rows = grid.RowCount, cols = grid.ColumnCount;

  // Every grid point, scaled and rounded, in grid order, and the shape's size
  // on each axis.
  std::vector<Vec> points(static_cast<std::size_t>(rows) * cols);
  Vec size{0, 0, 0};
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      Vec& v = points[static_cast<std::size_t>(i) * cols + j];
      v = {rounded(p.x * scale, precision), rounded(p.y * scale, precision), rounded(p.z * scale, precision)};
      for (int k = 0; k < 3; ++k)
        if (std::isfinite(v[k])) size[k] = std::max(size[k], std::fabs(v[k]));
    }

  // Equal and nearly equal points become one vertex, kept at the first of
  // them; vertices are numbered in the order they first appear. Each axis
  // has a tolerance of its own, so a shape far wider than tall keeps its
  // height.
  const std::vector<std::uint32_t> first = clusterNearPoints(
      points, {size[0] * kWeldTolerance, size[1] * kWeldTolerance, size[2] * kWeldTolerance});
  Mesh mesh;
  mesh.vertices.reserve(points.size());
  if (rows > 1 && cols > 1) mesh.triangles.reserve(2 * static_cast<std::size_t>(rows - 1) * (cols - 1));
  std::vector<std::uint32_t> vertex_of(points.size());
  for (std::uint32_t v = 0; v < points.size(); ++v) {
    if (first[v] == v) {
      vertex_of[v] = static_cast<std::uint32_t>(mesh.vertices.size());
      mesh.vertices.push_back(points[v]);
    } else {
      vertex_of[v] = vertex_of[first[v]];
    }
  }

  auto at = [&](int i, int j) { return vertex_of[static_cast<std::size_t>(i) * cols + j]; };
  auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a != b && b != c && a != c) mesh.triangles.push_back({a, b, c});
  };
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < cols; ++j) {
      const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      // Split along a diagonal whose ends are distinct; when both collapse
      // the quad has no area and both triangles drop out.
      if (a == c || b == d) {
        add(a, b, d);
        add(b, c, d);
      } else {
        add(a, b, c);
        add(a, c, d);
      }
    }

  // Corners within rounding of one line make a sliver in floats long before
  // they do in doubles.
  flipSlivers(mesh, precision == Precision::kFloat ? 1.0 / 1048576.0 : 1.0 / 1099511627776.0);

  if (SignedVolume(mesh) < 0)
    for (auto& t : mesh.triangles) std::swap(t[1], t[2]);
  return mesh;
}

double SignedVolume(const Mesh& mesh) {
  double six_volume = 0;
  for (const auto& t : mesh.triangles) {
    const Vec& a = mesh.vertices[t[0]];
    const Vec c = cross(mesh.vertices[t[1]], mesh.vertices[t[2]]);
    six_volume += a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
  }
  return six_volume / 6.0;
}

std::array<double, 3> TriangleNormal(const Mesh& mesh, std::size_t t) {
  const auto& tri = mesh.triangles[t];
  const Vec n = cross(sub(mesh.vertices[tri[1]], mesh.vertices[tri[0]]),
                      sub(mesh.vertices[tri[2]], mesh.vertices[tri[0]]));
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length == 0 || !std::isfinite(length)) return {0, 0, 0};
  return {n[0] / length, n[1] / length, n[2] / length};
}

Bounds BoundsOf(const Mesh& mesh) {
  Bounds b{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  bool any = false;
  for (const Vec& v : mesh.vertices)
    if (finite(v)) {
      any = true;
      for (int k = 0; k < 3; ++k) {
        b.low[k] = std::min(b.low[k], v[k]);
        b.high[k] = std::max(b.high[k], v[k]);
      }
    }
  return any ? b : Bounds{};
}

namespace {

/* Whether the triangles around one edge that more than two share close
   around it in turn: seen around the edge, each that runs one way is
   followed by one that runs the other, with no two in the same place. That
   is a surface touching itself along the edge (two lobes that meet at the
   axis), not one that folds over itself. `around` holds, per triangle, its
   third corner and whether it runs from `from` to `to`. */
bool alternatesAround(const Mesh& mesh, std::uint32_t from, std::uint32_t to,
                      std::vector<std::pair<std::uint32_t, bool>>& around) {
  const Vec& origin = mesh.vertices[from];
  const Vec axis = sub(mesh.vertices[to], origin);
  const double axis2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  if (!(axis2 > 0)) return false;
  auto perpendicular = [&](std::uint32_t corner) {
    const Vec d = sub(mesh.vertices[corner], origin);
    const double along = (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]) / axis2;
    return Vec{d[0] - along * axis[0], d[1] - along * axis[1], d[2] - along * axis[2]};
  };
  const Vec reference = perpendicular(around[0].first);
  const Vec side = cross(axis, reference);
  std::vector<std::pair<double, bool>> angles;
  for (const auto& [corner, forward] : around) {
    const Vec w = perpendicular(corner);
    angles.push_back({std::atan2(side[0] * w[0] + side[1] * w[1] + side[2] * w[2],
                                 reference[0] * w[0] + reference[1] * w[1] + reference[2] * w[2]),
                      forward});
  }
  std::sort(angles.begin(), angles.end());
  for (std::size_t n = 0; n < angles.size(); ++n) {
    const auto& next = angles[(n + 1) % angles.size()];
    if (angles[n].second == next.second) return false;
    if (n + 1 < angles.size() && angles[n].first == next.first) return false;
  }
  return true;
}

}  // namespace

bool IsClosedSurface(const Mesh& mesh) {
  // The common case first: every directed edge once, and its reverse once.
  // The edges leaving each vertex, as one list cut per vertex: a vertex has
  // only a handful, so both checks look at a few entries each.
  if (mesh.triangles.empty()) return false;
  const std::size_t vertices = mesh.vertices.size();
  std::vector<std::uint32_t> start(vertices + 1, 0), ends(mesh.triangles.size() * 3);
  for (const auto& t : mesh.triangles)
    for (std::uint32_t v : t) ++start[v + 1];
  for (std::size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
  for (const auto& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) ends[filled[t[k]]++] = t[(k + 1) % 3];
  auto runs = [&](std::uint32_t from, std::uint32_t target) {
    return std::count(ends.begin() + start[from], ends.begin() + start[from + 1], target);
  };
  bool simple = true;
  for (std::uint32_t a = 0; simple && a < vertices; ++a)
    for (std::uint32_t n = start[a]; simple && n < start[a + 1]; ++n)
      simple = runs(a, ends[n]) == 1 && runs(ends[n], a) == 1;
  if (simple) return true;

  // Every edge, either way round, with the triangle that has it.
  struct Use {
    std::uint64_t edge;  // lower corner, then higher
    std::uint32_t triangle;
    bool forward;  // the triangle runs from the lower corner to the higher
  };
  std::vector<Use> uses;
  uses.reserve(mesh.triangles.size() * 3);
  for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t a = mesh.triangles[t][k], b = mesh.triangles[t][(k + 1) % 3];
      uses.push_back({std::min(a, b) << 32 | std::max(a, b), t, a < b});
    }
  if (uses.empty()) return false;
  std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) { return x.edge < y.edge; });
  std::vector<std::pair<std::uint32_t, bool>> around;
  for (std::size_t n = 0; n < uses.size();) {
    std::size_t end = n, forward = 0;
    while (end < uses.size() && uses[end].edge == uses[n].edge) forward += uses[end++].forward;
    const std::size_t count = end - n;
    // Each edge is run once each way; where a surface touches itself, as
    // often each way, closing around the edge in turn.
    if (count % 2 != 0 || forward * 2 != count) return false;
    if (count > 2) {
      const auto from = std::uint32_t(uses[n].edge >> 32), to = std::uint32_t(uses[n].edge);
      around.clear();
      for (std::size_t k = n; k < end; ++k) {
        const auto& t = mesh.triangles[uses[k].triangle];
        for (std::uint32_t corner : t)
          if (corner != from && corner != to) around.push_back({corner, uses[k].forward});
      }
      if (!alternatesAround(mesh, from, to, around)) return false;
    }
    n = end;
  }
  return true;
}

bool AllFinite(const Mesh& mesh) { return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), finite); }

}  // namespace lobra::mesh
