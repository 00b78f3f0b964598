// The topology of a triangle mesh as the check and the mending of crowded
// edges read it: the corners that stand at each vertex, and the fans they
// are joined into. Corner 3t + k is corner k of triangle t. Internal to the
// mesh room.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace lobra::mesh {

inline constexpr std::uint32_t kNoCorner = ~0u;

/* The triangles around each vertex, found from the edges that leave it: for
   each vertex the corners standing at it (3 * triangle + k), listed
   together: those of vertex v are at[start[v]] to at[start[v + 1] - 1], in
   the order of the corners. */
struct Corners {
  std::span<const std::array<std::uint32_t, 3>> triangles;
  std::vector<std::uint32_t> start, at;

  Corners(std::size_t vertex_count, std::span<const std::array<std::uint32_t, 3>> tris)
      : triangles(tris), start(vertex_count + 1, 0), at(tris.size() * 3) {
    for (const auto& t : tris)
      for (std::uint32_t v : t) ++start[v + 1];
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    for (std::uint32_t t = 0; t < tris.size(); ++t)
      for (std::uint32_t k = 0; k < 3; ++k) at[filled[tris[t][k]]++] = 3 * t + k;
  }
  // The vertex a corner stands at, the one its triangle runs to from there,
  // and the one it comes from.
  std::uint32_t vertex(std::uint32_t corner) const { return triangles[corner / 3][corner % 3]; }
  std::uint32_t next(std::uint32_t corner) const { return triangles[corner / 3][(corner % 3 + 1) % 3]; }
  std::uint32_t previous(std::uint32_t corner) const { return triangles[corner / 3][(corner % 3 + 2) % 3]; }
  // The corner of the same triangle at next(corner).
  static std::uint32_t following(std::uint32_t corner) { return corner / 3 * 3 + (corner % 3 + 1) % 3; }
};

/* The numbers 0 to n - 1 joined into sets, each named by its least member:
   corners into fans, points into clusters. The names do not depend on the
   order of the joins. */
class Partition {
 public:
  explicit Partition(std::size_t n) : first_(n) { std::iota(first_.begin(), first_.end(), 0u); }
  std::uint32_t root(std::uint32_t x) {
    while (first_[x] != x) x = first_[x] = first_[first_[x]];
    return x;
  }
  void join(std::uint32_t x, std::uint32_t y) {
    x = root(x);
    y = root(y);
    if (x != y) first_[std::max(x, y)] = std::min(x, y);
  }

 private:
  std::vector<std::uint32_t> first_;
};

}  // namespace lobra::mesh
