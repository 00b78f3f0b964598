#include "mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "mesh/check.h"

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

/* Where an edge still has more than two triangles after splitCrowdedEdges
   (the shell's walls crossing where its lobes meet the axis, whose fans
   cannot be parted), a quad of two of them, one running the edge each way,
   takes its other diagonal: the edge keeps two triangles, and the quad's
   outline stays. Only where the new diagonal is not an edge already. */
void turnCrowdedDiagonals(Mesh& mesh) {
  auto key = [](std::uint32_t a, std::uint32_t b) {
    return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
  };
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> users;  // triangles on each edge
  for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) users[key(mesh.triangles[t][k], mesh.triangles[t][(k + 1) % 3])].push_back(t);
  std::vector<std::uint64_t> crowded;
  for (const auto& [edge, on] : users)
    if (on.size() > 2) crowded.push_back(edge);
  if (crowded.empty()) return;
  std::sort(crowded.begin(), crowded.end());  // the same mesh on every run, whatever the map's order
  auto cornerOf = [&](std::uint32_t t, std::uint32_t v) {
    int k = 0;
    while (mesh.triangles[t][k] != v) ++k;
    return k;
  };
  auto isEdge = [&](std::uint32_t x, std::uint32_t y) {
    const auto found = users.find(key(x, y));
    return found != users.end() && !found->second.empty();
  };
  auto forget = [&](std::uint32_t t) {
    for (int k = 0; k < 3; ++k) {
      auto& list = users[key(mesh.triangles[t][k], mesh.triangles[t][(k + 1) % 3])];
      list.erase(std::find(list.begin(), list.end(), t));
    }
  };
  auto note = [&](std::uint32_t t) {
    for (int k = 0; k < 3; ++k) users[key(mesh.triangles[t][k], mesh.triangles[t][(k + 1) % 3])].push_back(t);
  };
  for (const std::uint64_t edge : crowded) {
    const auto a = static_cast<std::uint32_t>(edge >> 32), b = static_cast<std::uint32_t>(edge);
    // A quad at a time, until two triangles are left or no quad can turn.
    for (bool turned = true; turned && users[edge].size() > 2;) {
      turned = false;
      const std::vector<std::uint32_t> on = users[edge];
      for (std::size_t i = 0; i < on.size() && !turned; ++i)
        for (std::size_t j = 0; j < on.size() && !turned; ++j) {
          const std::uint32_t f = on[i], g = on[j];
          const auto& tf = mesh.triangles[f];
          const auto& tg = mesh.triangles[g];
          // f runs a to b, g runs b to a; m and n are their far corners.
          if (f == g || tf[(cornerOf(f, a) + 1) % 3] != b || tg[(cornerOf(g, b) + 1) % 3] != a) continue;
          const std::uint32_t m = tf[(cornerOf(f, a) + 2) % 3], n = tg[(cornerOf(g, b) + 2) % 3];
          if (m == n || isEdge(m, n)) continue;
          forget(f);
          forget(g);
          mesh.triangles[f] = {m, a, n};
          mesh.triangles[g] = {n, b, m};
          note(f);
          note(g);
          turned = true;
        }
    }
  }
}

/* Adds the two triangles of the grid quad a (row i, point j), b (row i + 1,
   point j), c (row i + 1, point j + 1), d (row i, point j + 1), split along a
   diagonal whose ends are distinct; when both collapse the quad has no area
   and both triangles drop out. */
void addQuad(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  auto add = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
  };
  if (a == c || b == d) {
    add(a, b, d);
    add(b, c, d);
  } else {
    add(a, b, c);
    add(a, c, d);
  }
}

/* For each row, the points that its profile keeps, in order. A profile that
   runs out across a flat face and back over itself (a valley radius beyond
   the outer radius: the face folds back in its own plane) covers part of
   that face twice, once each way: a fin of no volume. Within each run of
   points at one height whose rows on either side lie at that height too,
   only the points that move on from every point before them and stay short
   of every point after them (along the run, first point to last) are kept,
   so the run crosses its face once. The part of the face taken away lies in
   that plane and is covered the same number of times each way, so the solid
   stays the same. Empty when every point is kept: no run folds. */
template <class At>
std::vector<std::vector<int>> keptAlongRows(const Mesh& mesh, int rows, int cols, const At& at) {
  std::vector<std::vector<int>> kept(static_cast<std::size_t>(std::max(rows, 0)));
  bool any_dropped = false;
  std::vector<double> along(static_cast<std::size_t>(std::max(cols, 0)));
  for (int i = 0; i < rows; ++i) {
    std::vector<int>& row = kept[i];
    row.reserve(cols);
    auto z = [&](int r, int j) { return mesh.vertices[at(r, j)][2]; };
    for (int s = 0; s < cols;) {
      int e = s;  // the run of points at one height: s to e
      while (e + 1 < cols && z(i, e + 1) == z(i, s)) ++e;
      bool flat = e - s >= 2;
      for (int r : {i - 1, i + 1})
        if (flat && r >= 0 && r < rows)
          for (int j = s; j <= e; ++j) flat &= z(r, j) == z(i, s);
      if (!flat) {
        for (int j = s; j <= e; ++j) row.push_back(j);
        s = e + 1;
        continue;
      }
      const Vec& first = mesh.vertices[at(i, s)];
      const Vec direction = sub(mesh.vertices[at(i, e)], first);
      for (int j = s; j <= e; ++j) {
        const Vec d = sub(mesh.vertices[at(i, j)], first);
        along[j] = d[0] * direction[0] + d[1] * direction[1] + d[2] * direction[2];
      }
      // Suffix least and prefix most of the run's places along it.
      std::vector<double> least_after(e - s + 2, HUGE_VAL);
      for (int j = e; j >= s; --j) least_after[j - s] = std::min(least_after[j - s + 1], along[j]);
      double most_before = -HUGE_VAL;
      for (int j = s; j <= e; ++j) {
        if (j == s || j == e || (along[j] >= most_before && along[j] <= least_after[j - s + 1]))
          row.push_back(j);
        most_before = std::max(most_before, along[j]);
      }
      s = e + 1;
    }
    any_dropped |= static_cast<int>(row.size()) != cols;
  }
  if (!any_dropped) kept.clear();
  return kept;
}

/* Joins two neighbouring rows with triangles, over the points each keeps:
   a quad where both move on to the same point, a triangle where one row
   moves on alone. Rows that keep every point give exactly the grid's quads. */
template <class AtA, class AtB>
void joinRows(Mesh& mesh, const std::vector<int>& a, const std::vector<int>& b, const AtA& at_a,
              const AtB& at_b) {
  std::size_t p = 0, q = 0;
  const int kEnd = 1 << 30;
  while (p + 1 < a.size() || q + 1 < b.size()) {
    const int next_a = p + 1 < a.size() ? a[p + 1] : kEnd, next_b = q + 1 < b.size() ? b[q + 1] : kEnd;
    if (next_a == next_b) {
      addQuad(mesh, at_a(a[p]), at_b(b[q]), at_b(next_b), at_a(next_a));
      ++p;
      ++q;
    } else if (next_a < next_b) {
      const std::uint32_t x = at_a(a[p]), y = at_b(b[q]), z = at_a(next_a);
      if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
      ++p;
    } else {
      const std::uint32_t x = at_a(a[p]), y = at_b(b[q]), z = at_b(next_b);
      if (x != y && y != z && x != z) mesh.triangles.push_back({x, y, z});
      ++q;
    }
  }
}

/* Where more than two triangles share an edge (two lobes that meet along the
   axis), gives each lobe its own copies of the vertices there, so every edge
   has two triangles. Around such an edge the triangles close in turn, each
   one's back (the solid's side) towards a neighbour whose back faces it: the
   two hold one lobe's wedge and stay joined; each fan of triangles around a
   vertex, joined across its two-triangle edges and these pairs, gets a
   vertex of its own. The surface keeps its shape and now touches itself
   there instead of sharing the edge. Meshes without such edges are left as
   they are; returns whether the mesh had one. */
bool splitCrowdedEdges(Mesh& mesh) {
  const auto& tris = mesh.triangles;
  const std::size_t vertex_count = mesh.vertices.size();
  std::vector<std::uint32_t> start(vertex_count + 1, 0), corners(tris.size() * 3);
  for (const auto& t : tris)
    for (std::uint32_t v : t) ++start[v + 1];
  for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
  {
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    for (std::uint32_t t = 0; t < tris.size(); ++t)
      for (std::uint32_t k = 0; k < 3; ++k) corners[filled[tris[t][k]]++] = 3 * t + k;
  }
  auto to = [&](std::uint32_t corner) { return tris[corner / 3][(corner % 3 + 1) % 3]; };
  auto next = [](std::uint32_t corner) { return corner / 3 * 3 + (corner % 3 + 1) % 3; };
  constexpr std::uint32_t kNoCorner = ~0u;

  // An edge of more than two triangles has a direction that two of them run:
  // without such a pair the mesh is left as it is.
  bool repeated = false;
  for (std::uint32_t a = 0; a < vertex_count && !repeated; ++a)
    for (std::uint32_t n = start[a]; n < start[a + 1] && !repeated; ++n)
      for (std::uint32_t k = n + 1; k < start[a + 1] && !repeated; ++k)
        repeated = to(corners[n]) == to(corners[k]);
  if (!repeated) return false;

  std::vector<std::uint32_t> fan(corners.size());
  std::iota(fan.begin(), fan.end(), 0u);
  auto root = [&](std::uint32_t c) {
    while (fan[c] != c) c = fan[c] = fan[fan[c]];
    return c;
  };
  // Corners f (running a to b) and g (running b to a) on either side of one edge.
  auto joinAcross = [&](std::uint32_t f, std::uint32_t g) {
    for (auto [x, y] : {std::pair{f, next(g)}, std::pair{next(f), g}}) {
      x = root(x);
      y = root(y);
      if (x != y) fan[std::max(x, y)] = std::min(x, y);
    }
  };

  // Corners around an edge that cannot be paired stay as they were, all at
  // one copy of each end: the edge stays crowded rather than open.
  auto joinAll = [&](const std::vector<std::uint32_t>& list_a, const std::vector<std::uint32_t>& list_b,
                     std::uint32_t a) {
    std::uint32_t first_a = kNoCorner, first_b = kNoCorner;
    for (const auto* list : {&list_a, &list_b})
      for (const std::uint32_t c : *list) {
        // c runs from one end to the other: its own corner is at that end.
        const std::uint32_t at_a = tris[c / 3][c % 3] == a ? c : next(c);
        const std::uint32_t at_b = at_a == c ? next(c) : c;
        for (auto [first, corner] : {std::pair{&first_a, at_a}, std::pair{&first_b, at_b}}) {
          if (*first == kNoCorner) {
            *first = corner;
            continue;
          }
          const std::uint32_t x = root(*first), y = root(corner);
          if (x != y) fan[std::max(x, y)] = std::min(x, y);
        }
      }
  };

  bool crowded = false;
  std::vector<std::uint32_t> forward, backward;
  for (std::uint32_t a = 0; a < vertex_count; ++a)
    for (std::uint32_t n = start[a]; n < start[a + 1]; ++n) {
      const std::uint32_t b = to(corners[n]);
      if (b < a) continue;  // each edge from its lower vertex
      forward.clear();
      backward.clear();
      bool earlier = false;
      for (std::uint32_t k = start[a]; k < start[a + 1]; ++k)
        if (to(corners[k]) == b) {
          forward.push_back(corners[k]);
          earlier |= k < n;
        }
      if (earlier) continue;
      for (std::uint32_t k = start[b]; k < start[b + 1]; ++k)
        if (to(corners[k]) == a) backward.push_back(corners[k]);
      if (forward.size() == 1 && backward.size() == 1) {
        joinAcross(forward[0], backward[0]);
        continue;
      }
      if (forward.size() != backward.size() || forward.size() < 2) {
        joinAll(forward, backward, a);
        continue;
      }
      crowded = true;
      // The triangles in turn around the edge, each with whether it faces
      // the way the turn goes.
      const Vec& origin = mesh.vertices[a];
      const Vec axis = sub(mesh.vertices[b], origin);
      const double axis2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
      if (!(axis2 > 0)) {
        joinAll(forward, backward, a);
        continue;
      }
      struct Around {
        double angle;
        std::uint32_t corner;
        bool runs_forward;
        bool faces_on;
      };
      std::vector<Around> around;
      Vec reference{};
      for (const auto* list : {&forward, &backward})
        for (const std::uint32_t c : *list) {
          const auto& t = tris[c / 3];
          const std::uint32_t third = t[(c % 3 + 2) % 3];
          const Vec d = sub(mesh.vertices[third], origin);
          const double at_axis = (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]) / axis2;
          const Vec w{d[0] - at_axis * axis[0], d[1] - at_axis * axis[1], d[2] - at_axis * axis[2]};
          if (around.empty()) reference = w;
          const Vec side = cross(axis, reference);
          const double angle = std::atan2(side[0] * w[0] + side[1] * w[1] + side[2] * w[2],
                                          reference[0] * w[0] + reference[1] * w[1] + reference[2] * w[2]);
          const Vec turn = cross(axis, w);  // the way the angle grows, at this triangle
          const Vec normal = cross(sub(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                                   sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
          around.push_back({angle, c, list == &forward,
                            normal[0] * turn[0] + normal[1] * turn[1] + normal[2] * turn[2] > 0});
        }
      // Two triangles at one angle (a lobe pressed flat at the axis, its two
      // sides on one sheet) go back first, face second: the lobe between them.
      std::sort(around.begin(), around.end(), [](const Around& x, const Around& y) {
        return x.angle < y.angle || (x.angle == y.angle && !x.faces_on && y.faces_on);
      });
      // A triangle facing the way the turn goes has its back to the one
      // before it; pairs must agree and run the edge opposite ways.
      const std::size_t count = around.size();
      std::vector<std::size_t> partner(count);
      bool paired = true;
      for (std::size_t k = 0; k < count; ++k)
        partner[k] = around[k].faces_on ? (k + count - 1) % count : (k + 1) % count;
      for (std::size_t k = 0; k < count; ++k)
        paired &= partner[partner[k]] == k && around[partner[k]].runs_forward != around[k].runs_forward;
      // Where the sides do not say (walls that cross there), each triangle
      // running the edge one way is paired with one running it the other,
      // nearest in turn, as brackets are matched: pairs that do not cross
      // one another around the edge, and edges of two. The walk starts after
      // the place where most have run it backwards, so no pair is left open.
      if (!paired) {
        std::size_t start_at = 0;
        int depth = 0, lowest = 0;
        for (std::size_t k = 0; k < count; ++k) {
          depth += around[k].runs_forward ? 1 : -1;
          if (depth < lowest) {
            lowest = depth;
            start_at = (k + 1) % count;
          }
        }
        std::vector<std::size_t> open;
        for (std::size_t step = 0; step < count; ++step) {
          const std::size_t k = (start_at + step) % count;
          if (around[k].runs_forward) {
            open.push_back(k);
          } else {
            partner[k] = open.back();
            partner[open.back()] = k;
            open.pop_back();
          }
        }
      }
      for (std::size_t k = 0; k < count; ++k)
        if (around[k].runs_forward) joinAcross(around[k].corner, around[partner[k]].corner);
    }
  if (!crowded) return false;

  // Each vertex's first fan keeps it; every other fan gets a copy.
  constexpr std::uint32_t kNone = ~0u;
  std::vector<std::uint32_t> vertex_of_fan(corners.size(), kNone), first_fan(vertex_count, kNone);
  for (std::uint32_t c = 0; c < corners.size(); ++c) {
    const std::uint32_t r = root(c), v = tris[c / 3][c % 3];
    if (vertex_of_fan[r] == kNone) {
      if (first_fan[v] == kNone) {
        first_fan[v] = r;
        vertex_of_fan[r] = v;
      } else {
        vertex_of_fan[r] = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back(mesh.vertices[v]);
      }
    }
  }
  for (std::uint32_t c = 0; c < corners.size(); ++c) mesh.triangles[c / 3][c % 3] = vertex_of_fan[root(c)];
  return true;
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

namespace {

/* The power of two that brings a mesh of largest coordinate `size` near unit
   size, where that lies far off (beyond 2^100 either way); 0 elsewhere, so
   that an ordinary mesh is built from its points as they are. */
int unitShift(double size) {
  if (!(size > 0) || !std::isfinite(size)) return 0;
  int exponent = 0;
  std::frexp(size, &exponent);
  return exponent > 100 || exponent < -100 ? exponent : 0;
}

/* The grid made into a mesh two ways: the grid's own quads, welded, and,
   where a profile folds back across a flat face, the same without the fold
   (`folds`). */
struct MeshChoices {
  Mesh plain, trimmed;
  bool folds = false;
  std::vector<std::uint32_t> left_out;  // the fold's points, which only the grid's own mesh has
};

MeshChoices buildChoices(const SurfaceGrid& grid, Precision precision, double scale) {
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
  // Far from unit size the builder's squared lengths, areas and volumes
  // would overflow or fall below the doubles; there it works on the points
  // brought near unit size by a power of two, which is exact both ways and
  // changes none of its decisions, and the vertices go back at the end.
  const int shift = unitShift(std::max({size[0], size[1], size[2]}));
  if (shift != 0)
    for (Vec& v : points)
      for (double& c : v) c = std::ldexp(c, -shift);
  for (double& s : size) s = std::ldexp(s, -shift);

  // Equal and nearly equal points become one vertex, kept at the first of
  // them; vertices are numbered in the order they first appear. Each axis
  // has a tolerance of its own, so a shape far wider than tall keeps its
  // height.
  const std::vector<std::uint32_t> first = clusterNearPoints(
      points, {size[0] * kWeldTolerance, size[1] * kWeldTolerance, size[2] * kWeldTolerance});
  MeshChoices choices;
  Mesh& mesh = choices.plain;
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
  // Corners within rounding of one line make a sliver in floats long before
  // they do in doubles.
  const double sliver = precision == Precision::kFloat ? 1.0 / 1048576.0 : 1.0 / 1099511627776.0;
  auto finish = [&](Mesh& m, const std::vector<std::vector<int>>& kept) {
    for (int i = 0; i + 1 < rows; ++i) {
      auto row_a = [&](int j) { return at(i, j); };
      auto row_b = [&](int j) { return at(i + 1, j); };
      if (kept.empty()) {
        for (int j = 0; j + 1 < cols; ++j) addQuad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      } else {
        joinRows(m, kept[i], kept[i + 1], row_a, row_b);
      }
    }
    flipSlivers(m, sliver);
    if (splitCrowdedEdges(m)) turnCrowdedDiagonals(m);
    if (SignedVolume(m) < 0)
      for (auto& t : m.triangles) std::swap(t[1], t[2]);
  };

  const std::vector<std::vector<int>> kept = keptAlongRows(mesh, rows, cols, at);
  choices.folds = !kept.empty();
  for (int i = 0; i < static_cast<int>(kept.size()); ++i)
    for (int j = 0, n = 0; j < cols; ++j) {
      if (n < static_cast<int>(kept[i].size()) && kept[i][n] == j) {
        ++n;
      } else {
        choices.left_out.push_back(at(i, j));
      }
    }
  if (choices.folds) choices.trimmed.vertices = mesh.vertices;
  finish(mesh, {});
  if (choices.folds) finish(choices.trimmed, kept);
  if (shift != 0)
    for (Mesh* m : {&choices.plain, &choices.trimmed})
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

}  // namespace

Mesh BuildMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  MeshChoices choices = buildChoices(grid, precision, scale);
  // Where a profile folds back across a face, the mesh without the fold (the
  // same solid, without the fin of no volume) replaces the grid's own when
  // that one is not sound, unless it is less closed. A sound mesh is never
  // touched. The grid's own mesh is judged by the check (the fold's planes
  // first), the other by its edges and fans alone.
  if (!choices.folds || plainSound(choices)) return std::move(choices.plain);
  auto edgeFaults = [](const Mesh& m) {
    const MeshCheck c = CheckTopology(m.vertices.size(), m.triangles);
    return c.open_edges + c.crowded_edges + c.misoriented_edges + c.pinched_vertices;
  };
  return edgeFaults(choices.trimmed) <= edgeFaults(choices.plain) ? std::move(choices.trimmed)
                                                                  : std::move(choices.plain);
}

bool BuildsSoundMesh(const SurfaceGrid& grid, Precision precision, double scale) {
  const MeshChoices choices = buildChoices(grid, precision, scale);
  if (!choices.folds) return sound(choices.plain);
  return plainSound(choices) || sound(choices.trimmed);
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
