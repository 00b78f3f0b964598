#include "mesh/mesh.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace lobra::mesh {
namespace {

using Vec = std::array<double, 3>;

struct VertexKey {
  std::uint64_t bits[3];
  bool operator==(const VertexKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

struct VertexKeyHash {
  std::size_t operator()(const VertexKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

double rounded(double v, Precision precision) {
  if (precision == Precision::kFloat) v = static_cast<double>(static_cast<float>(v));
  return v == 0.0 ? 0.0 : v;  // one zero for welding
}

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Mesh BuildMesh(const SurfaceGrid& grid, Precision precision) {
  Mesh mesh;
  const int rows = grid.RowCount, cols = grid.ColumnCount;
  std::vector<std::uint32_t> index(static_cast<std::size_t>(rows) * cols);
  std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> welded;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      const Vec v{rounded(p.x, precision), rounded(p.y, precision), rounded(p.z, precision)};
      VertexKey key;
      std::memcpy(key.bits, v.data(), sizeof key.bits);
      const auto [it, added] = welded.try_emplace(key, static_cast<std::uint32_t>(mesh.vertices.size()));
      if (added) mesh.vertices.push_back(v);
      index[static_cast<std::size_t>(i) * cols + j] = it->second;
    }

  auto at = [&](int i, int j) { return index[static_cast<std::size_t>(i) * cols + j]; };
  auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a != b && b != c && a != c) mesh.triangles.push_back({a, b, c});
  };
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < cols; ++j) {
      const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (a == c) {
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

}  // namespace lobra::mesh
