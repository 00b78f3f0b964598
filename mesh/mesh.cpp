#include "mesh/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "mesh/grid_io.h"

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
   pairs that lie within `tolerance` on every axis (equal points always).
   Points with a coordinate that is not finite join nothing. */
std::vector<std::uint32_t> clusterNearPoints(const std::vector<Vec>& points, double tolerance) {
  std::vector<std::uint32_t> first(points.size());
  std::iota(first.begin(), first.end(), 0u);
  if (!(tolerance >= 0)) tolerance = 0;
  auto root = [&](std::uint32_t v) {
    while (first[v] != v) v = first[v] = first[first[v]];
    return v;
  };
  std::vector<std::uint32_t> by_x;
  for (std::uint32_t v = 0; v < points.size(); ++v)
    if (finite(points[v])) by_x.push_back(v);
  std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) {
    return points[a][0] != points[b][0] ? points[a][0] < points[b][0] : a < b;
  });
  for (std::size_t n = 0; n < by_x.size(); ++n) {
    const Vec& a = points[by_x[n]];
    for (std::size_t k = n + 1; k < by_x.size() && points[by_x[k]][0] - a[0] <= tolerance; ++k) {
      const Vec& b = points[by_x[k]];
      if (std::fabs(b[1] - a[1]) > tolerance || std::fabs(b[2] - a[2]) > tolerance) continue;
      const std::uint32_t ra = root(by_x[n]), rb = root(by_x[k]);
      if (ra != rb) first[std::max(ra, rb)] = std::min(ra, rb);  // the earliest point stands for all
    }
  }
  for (std::uint32_t v = 0; v < points.size(); ++v) first[v] = root(v);
  return first;
}

}  // namespace

std::string UnfitCoordinate(const SurfaceGrid& grid, Precision precision, double scale) {
  static const char* const kAxis[] = {"x", "y", "z"};
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      const double c[3] = {p.x * scale, p.y * scale, p.z * scale};
      for (int k = 0; k < 3; ++k) {
        const bool finite_value = std::isfinite(c[k]);
        if (finite_value && (precision == Precision::kDouble || !std::isinf(static_cast<float>(c[k]))))
          continue;
        return std::string(kAxis[k]) + " of point " + std::to_string(j) + " of row " + std::to_string(i) +
               " is " + FormatDouble(c[k]) +
               (finite_value ? ", beyond the 32-bit floats that this format stores"
                             : ", which no mesh can hold");
      }
    }
  return {};
}

Mesh BuildMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  const int rows = grid.RowCount, cols = grid.ColumnCount;

  // Every grid point, scaled and rounded, in grid order.
  std::vector<Vec> points(static_cast<std::size_t>(rows) * cols);
  double size = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      Vec& v = points[static_cast<std::size_t>(i) * cols + j];
      v = {rounded(p.x * scale, precision), rounded(p.y * scale, precision), rounded(p.z * scale, precision)};
      for (double c : v)
        if (std::isfinite(c)) size = std::max(size, std::fabs(c));
    }

  // Equal and nearly equal points become one vertex, kept at the first of
  // them; vertices are numbered in the order they first appear.
  const std::vector<std::uint32_t> first = clusterNearPoints(points, size * kWeldTolerance);
  Mesh mesh;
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

bool IsClosedSurface(const Mesh& mesh) {
  std::vector<std::uint64_t> edges, reversed;
  edges.reserve(mesh.triangles.size() * 3);
  reversed.reserve(mesh.triangles.size() * 3);
  for (const auto& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t a = t[k], b = t[(k + 1) % 3];
      edges.push_back(a << 32 | b);
      reversed.push_back(b << 32 | a);
    }
  std::sort(edges.begin(), edges.end());
  std::sort(reversed.begin(), reversed.end());
  return !edges.empty() && std::adjacent_find(edges.begin(), edges.end()) == edges.end() && edges == reversed;
}

bool AllFinite(const Mesh& mesh) { return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), finite); }

}  // namespace lobra::mesh
