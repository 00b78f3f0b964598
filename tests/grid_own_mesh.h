// The grid's own triangles, as the tests see them: every quad of a grid split
// as the mesh builder splits it, over the points welded as it welds them
// (rounded to the file's precision, then joined within 2^-33 of the shape's
// size on each axis), with no mend at all. Each triangle is given by its
// corners' places, sorted, so that two meshes of the same triangles compare
// equal whatever their order, turn or numbering.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lobra::grid_own {

using Place = std::array<double, 3>;
using PlacedTriangle = std::array<Place, 3>;

inline PlacedTriangle Sorted(PlacedTriangle t) {
  std::sort(t.begin(), t.end());
  return t;
}

// Each point rounded as a mesh in floats (or doubles) holds it, with one zero.
inline Place Rounded(const Place& p, bool floats) {
  Place r = p;
  for (double& c : r) {
    if (floats) c = static_cast<double>(static_cast<float>(c));
    if (c == 0) c = 0;
  }
  return r;
}

// The place of each point's vertex: the first point, in grid order, of the
// points within the weld's reach of it.
inline std::vector<Place> WeldedPlaces(const std::vector<Place>& points, bool floats) {
  std::vector<Place> rounded(points.size());
  Place size{0, 0, 0};
  for (std::size_t n = 0; n < points.size(); ++n) {
    rounded[n] = Rounded(points[n], floats);
    for (int k = 0; k < 3; ++k) size[k] = std::max(size[k], std::fabs(rounded[n][k]));
  }
  const double kWeld = 1.0 / 8589934592.0;
  // The points in order of x: those within reach of a point lie beside it.
  std::vector<std::size_t> by_x(points.size());
  for (std::size_t n = 0; n < points.size(); ++n) by_x[n] = n;
  std::sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) {
    return rounded[a][0] != rounded[b][0] ? rounded[a][0] < rounded[b][0] : a < b;
  });
  std::vector<std::size_t> first(points.size());
  for (std::size_t n = 0; n < points.size(); ++n) first[n] = n;
  for (std::size_t k = 0; k < by_x.size(); ++k)
    for (std::size_t l = k + 1;
         l < by_x.size() && rounded[by_x[l]][0] - rounded[by_x[k]][0] <= size[0] * kWeld; ++l) {
      const std::size_t m = std::min(by_x[k], by_x[l]), n = std::max(by_x[k], by_x[l]);
      if (std::fabs(rounded[m][1] - rounded[n][1]) <= size[1] * kWeld &&
          std::fabs(rounded[m][2] - rounded[n][2]) <= size[2] * kWeld)
        first[n] = std::min(first[n], m);
    }
  std::vector<Place> at(points.size());
  for (std::size_t n = 0; n < points.size(); ++n) at[n] = rounded[n == first[n] ? n : first[n]];
  for (std::size_t n = 0; n < points.size(); ++n) at[n] = at[first[n]];  // along chains
  return at;
}

// Every quad of a grid of `rows` by `cols` points (`at(i, j)` the welded
// point of row i, column j) split as the mesh builder splits it: `add` gets
// each half's corners in turn, those that share a point too.
template <typename At, typename Add>
void ForEachQuadHalf(int rows, int cols, At at, Add add) {
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j + 1 < cols; ++j) {
      const auto &a = at(i, j), &b = at(i + 1, j), &c = at(i + 1, j + 1), &d = at(i, j + 1);
      if (a == c || b == d) {
        add(a, b, d);
        add(b, c, d);
      } else {
        add(a, b, c);
        add(a, c, d);
      }
    }
}

// The grid's own triangles over `places` (rows of `cols` points, in grid
// order, already welded), each sorted.
inline std::vector<PlacedTriangle> OwnTriangles(const std::vector<Place>& places, int rows, int cols) {
  std::vector<PlacedTriangle> own;
  ForEachQuadHalf(
      rows, cols,
      [&](int i, int j) -> const Place& { return places[static_cast<std::size_t>(i) * cols + j]; },
      [&](const Place& x, const Place& y, const Place& z) {
        if (x != y && y != z && x != z) own.push_back(Sorted({x, y, z}));
      });
  return own;
}

// A mesh's triangles by their corners' places, each sorted, all in order.
inline std::vector<PlacedTriangle> PlacedTriangles(
    const std::vector<Place>& vertices, const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  std::vector<PlacedTriangle> placed;
  for (const auto& t : triangles) placed.push_back(Sorted({vertices[t[0]], vertices[t[1]], vertices[t[2]]}));
  std::sort(placed.begin(), placed.end());
  return placed;
}

}  // namespace lobra::grid_own
