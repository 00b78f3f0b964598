#include "picture/shade.h"

#include <cmath>
#include <cstring>

namespace lobra::picture {
namespace {

using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::array<float, 3> toFloats(const Vec& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

/* Area-weighted face normals (the cross product's length is twice the
   area) into `face`, and each of them of length 1 (or 0) into `unit`, both
   sized to the triangles. */
void faceNormals(const mesh::Mesh& mesh, std::vector<Vec>& face, std::vector<Vec>& unit) {
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    const Vec& a = mesh.vertices[tri[0]];
    const Vec& b = mesh.vertices[tri[1]];
    const Vec& c = mesh.vertices[tri[2]];
    face[t] = cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
    const double length = std::sqrt(dot(face[t], face[t]));
    unit[t] = length > 0 ? Vec{face[t][0] / length, face[t][1] / length, face[t][2] / length} : Vec{0, 0, 0};
  }
}

/* The triangles around each vertex, as one list `around` (sized to the
   corners) cut at `start` (sized to the vertices and one more, zeros). */
void trianglesAround(const mesh::Mesh& mesh, std::vector<std::uint32_t>& start,
                     std::vector<std::uint32_t>& around) {
  const std::size_t vertices = mesh.vertices.size();
  for (const auto& tri : mesh.triangles)
    for (std::uint32_t v : tri) ++start[v + 1];
  for (std::size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    for (std::uint32_t v : mesh.triangles[t]) around[filled[v]++] = std::uint32_t(t);
}

}  // namespace

RenderMesh ShadeMesh(const mesh::Mesh& mesh) {
  const std::size_t triangles = mesh.triangles.size(), vertices = mesh.vertices.size();
  std::vector<Vec> face(triangles), unit(triangles);
  faceNormals(mesh, face, unit);
  std::vector<std::uint32_t> start(vertices + 1, 0), around(triangles * 3);
  trianglesAround(mesh, start, around);

  // One vertex per distinct (position, normal), numbered as first met; a
  // corner's normal sums the faces at its vertex that turn less than the
  // crease angle from its own.
  const double crease = std::cos(kCreaseDegrees * 3.14159265358979323846 / 180.0);
  // The vertices made so far for each grid vertex, as linked lists in one pool.
  struct Made {
    std::array<float, 3> normal;
    std::uint32_t index;
    std::uint32_t next;  // kNone ends the list
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> first_made(vertices, kNone);
  std::vector<Made> made;
  made.reserve(vertices * 2);
  RenderMesh shaded;
  shaded.indices.reserve(triangles * 3);
  shaded.positions.reserve(vertices * 6);
  shaded.normals.reserve(vertices * 6);
  for (std::size_t t = 0; t < triangles; ++t)
    for (std::uint32_t v : mesh.triangles[t]) {
      Vec sum{0, 0, 0};
      for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) {
        const std::uint32_t other = around[k];
        if (dot(unit[other], unit[t]) >= crease)
          for (int c = 0; c < 3; ++c) sum[c] += face[other][c];
      }
      double length = std::sqrt(dot(sum, sum));
      if (!(length > 0) || !std::isfinite(length)) {
        sum = {0, 0, 1};
        length = 1;
      }
      const std::array<float, 3> normal =
          toFloats(ToYUp({sum[0] / length, sum[1] / length, sum[2] / length}));
      std::uint32_t index = std::uint32_t(shaded.positions.size() / 3);
      bool found = false;
      for (std::uint32_t m = first_made[v]; m != kNone; m = made[m].next)
        if (std::memcmp(made[m].normal.data(), normal.data(), sizeof normal) == 0) {
          index = made[m].index;
          found = true;
          break;
        }
      if (!found) {
        made.push_back({normal, index, first_made[v]});
        first_made[v] = std::uint32_t(made.size() - 1);
        const auto p = toFloats(ToYUp(mesh.vertices[v]));
        shaded.positions.insert(shaded.positions.end(), p.begin(), p.end());
        shaded.normals.insert(shaded.normals.end(), normal.begin(), normal.end());
      }
      shaded.indices.push_back(index);
    }
  return shaded;
}

}  // namespace lobra::picture
