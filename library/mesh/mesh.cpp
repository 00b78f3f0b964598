// The measures of a mesh and of the grid it is built from (mesh.h): the
// coordinates a file cannot hold, volume, normals and bounds. Building and
// mending are in build.cpp and mend.cpp.
#include "mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mesh/vector.h"

namespace lobra::mesh {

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

bool AllFinite(const Mesh& mesh) { return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), finite); }

}  // namespace lobra::mesh
