#include "mesh/mend.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "mesh/corners.h"
#include "mesh/predicates.h"
#include "mesh/vector.h"

namespace lobra::mesh {
namespace {

/* Whether triangles (a, b, m) and (b, a, x), which share the edge from a to
   b, cover exactly what (m, a, x) and (m, x, b) cover: the four corners lie
   in one plane and the new edge from m to x crosses the old one, ends
   included (a corner on the old edge, where the first triangle has no
   area, splits the second). Decided by exact predicates on a plane of two
   coordinates onto which the four fall without losing a dimension; four
   corners on one line cover nothing either way. */
bool sameCover(const Vec& a, const Vec& b, const Vec& m, const Vec& x) {
  if (Orient3d(a, b, m, x) != 0) return false;
  for (int drop = 0; drop < 3; ++drop) {
    const int m_side = Orient2d(a, b, m, drop), x_side = Orient2d(a, b, x, drop);
    const int a_side = Orient2d(m, x, a, drop), b_side = Orient2d(m, x, b, drop);
    if (m_side == 0 && x_side == 0 && a_side == 0 && b_side == 0) continue;  // seen edge on
    return m_side * x_side <= 0 && a_side * b_side <= 0;
  }
  return true;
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

}  // namespace

namespace {

/* Which triangle holds each directed edge, kept up to date as triangles
   change. */
class EdgeOwners {
 public:
  explicit EdgeOwners(const Mesh& mesh) : mesh_(mesh) {
    owner_.reserve(mesh.triangles.size() * 3);
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) own(t);
  }
  void own(std::uint32_t t) {
    const auto& v = mesh_.triangles[t];
    for (int k = 0; k < 3; ++k) owner_[key(v[k], v[(k + 1) % 3])] = t;
  }
  void disown(std::uint32_t t) {
    const auto& v = mesh_.triangles[t];
    for (int k = 0; k < 3; ++k) owner_.erase(key(v[k], v[(k + 1) % 3]));
  }
  // The triangle that runs the edge from a to b, if any.
  const std::uint32_t* find(std::uint32_t a, std::uint32_t b) const {
    const auto found = owner_.find(key(a, b));
    return found == owner_.end() ? nullptr : &found->second;
  }
  bool isEdge(std::uint32_t a, std::uint32_t b) const {
    return owner_.count(key(a, b)) || owner_.count(key(b, a));
  }

 private:
  static std::uint64_t key(std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; }
  const Mesh& mesh_;
  std::unordered_map<std::uint64_t, std::uint32_t> owner_;
};

enum class Flip { kDone, kNotYet, kNever };

/* Flips sliver t1 with the triangle across its longest edge, where the two
   cover exactly what the flipped pair covers where the grid has its points
   (`judged`): the quad lies in one plane and its new diagonal crosses the
   old one (as where the sliver's third corner lies on that edge). kNotYet
   where the neighbour does not allow it now (its far corner is the
   sliver's, or the new edge exists already); kNever where no neighbour runs
   the edge or the flip would move the surface. Adds the triangles that are
   slivers after the flip to `left`. */
Flip flipSliver(Mesh& mesh, EdgeOwners& owners, const Positions& judged, std::uint32_t t1, double ratio,
                std::vector<std::size_t>& left) {
  const auto tri = mesh.triangles[t1];
  auto length2 = [&](std::uint32_t a, std::uint32_t b) {
    const Vec d = sub(mesh.vertices[b], mesh.vertices[a]);
    return dot(d, d);
  };
  int k = 0;  // the longest edge runs from corner k to corner k + 1
  for (int e = 1; e < 3; ++e)
    if (length2(tri[e], tri[(e + 1) % 3]) > length2(tri[k], tri[(k + 1) % 3])) k = e;
  const std::uint32_t a = tri[k], b = tri[(k + 1) % 3], m = tri[(k + 2) % 3];
  const std::uint32_t* across = owners.find(b, a);
  if (across == nullptr) return Flip::kNever;
  const std::uint32_t t2 = *across;
  std::uint32_t x = mesh.triangles[t2][0];
  for (std::uint32_t v : mesh.triangles[t2])
    if (v != a && v != b) x = v;
  if (x == m || owners.isEdge(m, x)) return Flip::kNotYet;
  if (!sameCover(judged[a], judged[b], judged[m], judged[x])) return Flip::kNever;
  owners.disown(t1);
  owners.disown(t2);
  mesh.triangles[t1] = {m, a, x};
  mesh.triangles[t2] = {m, x, b};
  owners.own(t1);
  owners.own(t2);
  for (const std::uint32_t t : {t1, t2})
    if (isSliver(mesh, mesh.triangles[t], ratio)) left.push_back(t);
  return Flip::kDone;
}

}  // namespace

/* Removes triangles without area: three corners on one line, which the grid
   makes where a row's profile collapses onto the axis (the lobes reach it at
   Depth 127). Such a triangle's longest edge holds its third corner, so the
   edge is flipped with the triangle across it: that corner splits the
   neighbour instead. The surface stays closed, oriented and exactly where
   the grid has it. A sliver that cannot be flipped so (its neighbour is
   missing, is its own mirror, or the new edge exists already; the two are
   not flat together, the third corner only near the edge) stays, the
   grid's own, and the mesh's check reports it. */
void FlipSlivers(Mesh& mesh, double ratio, const Positions& judged) {
  std::vector<std::size_t> slivers;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    if (isSliver(mesh, mesh.triangles[t], ratio)) slivers.push_back(t);
  if (slivers.empty()) return;
  EdgeOwners owners(mesh);
  // A flip can leave a new sliver when the neighbour's far corner is on the
  // same line; each pass takes the slivers that are left.
  for (std::size_t pass = 0; pass < 64 && !slivers.empty(); ++pass) {
    std::vector<std::size_t> left;
    for (const std::size_t t1 : slivers) {
      if (!isSliver(mesh, mesh.triangles[t1], ratio)) continue;
      if (flipSliver(mesh, owners, judged, std::uint32_t(t1), ratio, left) == Flip::kNotYet)
        left.push_back(t1);
    }
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    if (left == slivers) break;  // nothing more can be flipped
    slivers = std::move(left);
  }
}

/* Where an edge still has more than two triangles after SplitCrowdedEdges
   (the shell's walls crossing where its lobes meet the axis, whose fans
   cannot be parted), a quad of two of them, one running the edge each way,
   takes its other diagonal: the edge keeps two triangles, and the quad's
   outline stays. Only where the new diagonal is not an edge already.
   Returns whether every quad turned lies flat, its new triangles on the
   grid's surface. */
bool TurnCrowdedDiagonals(Mesh& mesh, const Positions& judged) {
  auto key = [](std::uint32_t a, std::uint32_t b) {
    return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
  };
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> users;  // triangles on each edge
  for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) users[key(mesh.triangles[t][k], mesh.triangles[t][(k + 1) % 3])].push_back(t);
  std::vector<std::uint64_t> crowded;
  for (const auto& [edge, on] : users)
    if (on.size() > 2) crowded.push_back(edge);
  if (crowded.empty()) return true;
  bool on_surface = true;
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
          on_surface = on_surface && sameCover(judged[a], judged[b], judged[m], judged[n]);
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
  return on_surface;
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
std::vector<std::vector<int>> KeptAlongRows(const Mesh& mesh, const GridVertices& at) {
  const int rows = at.rows, cols = at.cols;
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

namespace {

/* Whether the points that row i leaves out between its kept points a and c
   lie at the height of a, where the grid has them. */
bool leftOutAtOneHeight(const GridVertices& at, const Positions& judged, int i, int a, int c) {
  for (int j = a + 1; j < c; ++j)
    if (judged[at(i, j)][2] != judged[at(i, a)][2]) return false;
  return true;
}

/* The triangles that joining rows i and i + 1 over the points they keep
   makes in place of the grid's quads, in the order the builder makes them,
   passed to `visit` with whether they follow a quad of the grid's own (a
   new stretch of the strip). */
template <typename Visit>
void newTrianglesOfStrip(const std::vector<int>& a, const std::vector<int>& b, const GridVertices& at, int i,
                         Visit&& visit) {
  std::size_t p = 0, q = 0;
  const int kEnd = 1 << 30;
  bool after_grid = true;
  auto add = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (x == y || y == z || x == z) return;
    visit(std::array<std::uint32_t, 3>{x, y, z}, after_grid);
    after_grid = false;
  };
  while (p + 1 < a.size() || q + 1 < b.size()) {
    const int next_a = p + 1 < a.size() ? a[p + 1] : kEnd, next_b = q + 1 < b.size() ? b[q + 1] : kEnd;
    if (next_a == next_b && a[p] == b[q] && next_a == a[p] + 1) {
      after_grid = true;  // one of the grid's quads
    } else if (next_a == next_b) {
      SplitQuad(at(i, a[p]), at(i + 1, b[q]), at(i + 1, next_b), at(i, next_a), add);
    } else if (next_a < next_b) {
      add(at(i, a[p]), at(i + 1, b[q]), at(i, next_a));
    } else {
      add(at(i, a[p]), at(i + 1, b[q]), at(i + 1, next_b));
    }
    p += next_a <= next_b;
    q += next_b <= next_a;
  }
}

}  // namespace

/* The rows joined over their kept points cover exactly what the grid's quads
   cover, point by point and each way, when
   - the band closes: its last row keeps the points its first keeps (they
     are one row). Each strip between two rows, joined either way, is bounded
     by its two rows' paths and the same ends, so the joined rows and the
     grid's quads differ, over the whole band, by a chain whose boundary is
     the last row's change of path less the first row's: none;
   - each stretch of new triangles, and each point a row leaves out, lies at
     one height (a flat face), so that the difference lies in the planes of
     the faces, where a chain without boundary covers nothing;
   - and at each height every new triangle turns the same way: a point of
     one is then covered, counted each way, by the new triangles at least
     once, so by the grid's own triangles too, unless a grid triangle kept
     as it was covers it already. Every new triangle lies on the grid's
     surface.
   All decided exactly on the grid's points (`judged`). */
bool TrimKeepsToSurface(const std::vector<std::vector<int>>& kept, const GridVertices& at,
                        const Positions& judged) {
  const int rows = static_cast<int>(kept.size());
  if (rows == 0 || kept.front() != kept.back()) return false;
  for (int i = 0; i < rows; ++i)
    for (std::size_t n = 0; n + 1 < kept[i].size(); ++n)
      if (!leftOutAtOneHeight(at, judged, i, kept[i][n], kept[i][n + 1])) return false;
  bool on_surface = true;
  std::vector<std::pair<double, int>> turn_at;  // each height's turn
  for (int i = 0; i + 1 < rows && on_surface; ++i) {
    double height = 0;
    newTrianglesOfStrip(kept[i], kept[i + 1], at, i, [&](const std::array<std::uint32_t, 3>& t, bool first) {
      const Vec &x = judged[t[0]], &y = judged[t[1]], &z = judged[t[2]];
      if (first) height = x[2];
      const int turn = Orient2d(x, y, z, 2);
      auto known =
          std::find_if(turn_at.begin(), turn_at.end(), [&](const auto& h) { return h.first == height; });
      if (known == turn_at.end()) known = turn_at.insert(turn_at.end(), {height, turn});
      on_surface = on_surface && turn != 0 && turn == known->second && x[2] == height && y[2] == height &&
                   z[2] == height;
    });
  }
  return on_surface;
}

namespace {

/* Whether some edge is run the same way by two triangles: an edge of more
   than two triangles has such a direction, and without one there is nothing
   to split. */
bool anyEdgeRunTwiceOneWay(const Corners& corners) {
  const std::size_t vertex_count = corners.start.size() - 1;
  for (std::uint32_t a = 0; a < vertex_count; ++a)
    for (std::uint32_t n = corners.start[a]; n < corners.start[a + 1]; ++n)
      for (std::uint32_t k = n + 1; k < corners.start[a + 1]; ++k)
        if (corners.next(corners.at[n]) == corners.next(corners.at[k])) return true;
  return false;
}

/* Corners f (running a to b) and g (running b to a) on either side of one
   edge: their corners at each end stand in one fan. */
void joinAcross(Partition& fans, std::uint32_t f, std::uint32_t g) {
  fans.join(f, Corners::following(g));
  fans.join(Corners::following(f), g);
}

/* Corners around an edge from a that cannot be paired stay as they were,
   all at one copy of each end: the edge stays crowded rather than open. */
void joinAll(const Corners& corners, Partition& fans, const std::vector<std::uint32_t>& list_a,
             const std::vector<std::uint32_t>& list_b, std::uint32_t a) {
  std::uint32_t first_a = kNoCorner, first_b = kNoCorner;
  for (const auto* list : {&list_a, &list_b})
    for (const std::uint32_t c : *list) {
      // c runs from one end to the other: its own corner is at that end.
      const std::uint32_t at_a = corners.vertex(c) == a ? c : Corners::following(c);
      const std::uint32_t at_b = at_a == c ? Corners::following(c) : c;
      for (auto [first, corner] : {std::pair{&first_a, at_a}, std::pair{&first_b, at_b}}) {
        if (*first == kNoCorner) {
          *first = corner;
          continue;
        }
        fans.join(*first, corner);
      }
    }
}

/* A triangle around a crowded edge: its angle round the edge, the corner
   from which it runs the edge, which way, and whether it faces the way the
   angle grows. */
struct Around {
  double angle;
  std::uint32_t corner;
  bool runs_forward;
  bool faces_on;
};

/* The triangles of `forward` (corners running a to b) and `backward` (b to
   a) in turn around the edge from `origin` along `axis` (of squared length
   `axis2`, above zero). Two triangles at one angle (a lobe pressed flat at
   the axis, its two sides on one sheet) go back first, face second: the
   lobe between them. */
std::vector<Around> inTurnAround(const Mesh& mesh, const std::vector<std::uint32_t>& forward,
                                 const std::vector<std::uint32_t>& backward, const Vec& origin,
                                 const Vec& axis, double axis2) {
  std::vector<Around> around;
  Vec reference{};
  for (const auto* list : {&forward, &backward})
    for (const std::uint32_t c : *list) {
      const auto& t = mesh.triangles[c / 3];
      const std::uint32_t third = t[(c % 3 + 2) % 3];
      const Vec d = sub(mesh.vertices[third], origin);
      const double at_axis = dot(d, axis) / axis2;
      const Vec w{d[0] - at_axis * axis[0], d[1] - at_axis * axis[1], d[2] - at_axis * axis[2]};
      if (around.empty()) reference = w;
      const Vec side = cross(axis, reference);
      const double angle = std::atan2(dot(side, w), dot(reference, w));
      const Vec turn = cross(axis, w);  // the way the angle grows, at this triangle
      const Vec normal =
          cross(sub(mesh.vertices[t[1]], mesh.vertices[t[0]]), sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
      around.push_back({angle, c, list == &forward, dot(normal, turn) > 0});
    }
  std::sort(around.begin(), around.end(), [](const Around& x, const Around& y) {
    return x.angle < y.angle || (x.angle == y.angle && !x.faces_on && y.faces_on);
  });
  return around;
}

/* The partner of each triangle around an edge, the two holding one lobe's
   wedge between them. A triangle facing the way the turn goes has its back
   to the one before it; pairs must agree and run the edge opposite ways.
   Where the sides do not say (walls that cross there), each triangle
   running the edge one way is paired with one running it the other,
   nearest in turn, as brackets are matched: pairs that do not cross one
   another around the edge, and edges of two. The walk starts after the
   place where most have run it backwards, so no pair is left open. */
std::vector<std::size_t> partnersAround(const std::vector<Around>& around) {
  const std::size_t count = around.size();
  std::vector<std::size_t> partner(count);
  bool paired = true;
  for (std::size_t k = 0; k < count; ++k)
    partner[k] = around[k].faces_on ? (k + count - 1) % count : (k + 1) % count;
  for (std::size_t k = 0; k < count; ++k)
    paired &= partner[partner[k]] == k && around[partner[k]].runs_forward != around[k].runs_forward;
  if (paired) return partner;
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
  return partner;
}

/* Joins the fans across the edge from a to b that the corners `forward`
   and `backward` run, each way: across an edge of two triangles, and around
   an edge of more by the wedges of its lobes. Returns whether the edge is
   crowded: run at least twice each way. */
bool joinAroundEdge(const Mesh& mesh, const Corners& corners, Partition& fans,
                    const std::vector<std::uint32_t>& forward, const std::vector<std::uint32_t>& backward,
                    std::uint32_t a, std::uint32_t b) {
  if (forward.size() == 1 && backward.size() == 1) {
    joinAcross(fans, forward[0], backward[0]);
    return false;
  }
  if (forward.size() != backward.size() || forward.size() < 2) {
    joinAll(corners, fans, forward, backward, a);
    return false;
  }
  const Vec& origin = mesh.vertices[a];
  const Vec axis = sub(mesh.vertices[b], origin);
  const double axis2 = dot(axis, axis);
  if (!(axis2 > 0)) {
    joinAll(corners, fans, forward, backward, a);
    return true;
  }
  const std::vector<Around> around = inTurnAround(mesh, forward, backward, origin, axis, axis2);
  const std::vector<std::size_t> partner = partnersAround(around);
  for (std::size_t k = 0; k < around.size(); ++k)
    if (around[k].runs_forward) joinAcross(fans, around[k].corner, around[partner[k]].corner);
  return true;
}

/* Gives each fan of corners a vertex: each vertex's first fan keeps it,
   every other fan gets a copy. */
void giveFansVertices(Mesh& mesh, const Corners& corners, Partition& fans, Positions& judged) {
  const std::size_t vertex_count = mesh.vertices.size();
  const std::size_t corner_count = corners.at.size();
  std::vector<std::uint32_t> vertex_of_fan(corner_count, kNoCorner), first_fan(vertex_count, kNoCorner);
  for (std::uint32_t c = 0; c < corner_count; ++c) {
    const std::uint32_t r = fans.root(c), v = corners.vertex(c);
    if (vertex_of_fan[r] == kNoCorner) {
      if (first_fan[v] == kNoCorner) {
        first_fan[v] = r;
        vertex_of_fan[r] = v;
      } else {
        vertex_of_fan[r] = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back(mesh.vertices[v]);
        judged.push_back(judged[v]);
      }
    }
  }
  for (std::uint32_t c = 0; c < corner_count; ++c) mesh.triangles[c / 3][c % 3] = vertex_of_fan[fans.root(c)];
}

}  // namespace

/* Where more than two triangles share an edge (two lobes that meet along the
   axis), gives each lobe its own copies of the vertices there, so every edge
   has two triangles. Around such an edge the triangles close in turn, each
   one's back (the solid's side) towards a neighbour whose back faces it: the
   two hold one lobe's wedge and stay joined; each fan of triangles around a
   vertex, joined across its two-triangle edges and these pairs, gets a
   vertex of its own. The surface keeps its shape and now touches itself
   there instead of sharing the edge. Meshes without such edges are left as
   they are; returns whether the mesh had one. */
bool SplitCrowdedEdges(Mesh& mesh, Positions& judged) {
  const Corners corners(mesh.vertices.size(), mesh.triangles);
  if (!anyEdgeRunTwiceOneWay(corners)) return false;
  Partition fans(corners.at.size());
  bool crowded = false;
  std::vector<std::uint32_t> forward, backward;
  const std::size_t vertex_count = mesh.vertices.size();
  for (std::uint32_t a = 0; a < vertex_count; ++a)
    for (std::uint32_t n = corners.start[a]; n < corners.start[a + 1]; ++n) {
      const std::uint32_t b = corners.next(corners.at[n]);
      if (b < a) continue;  // each edge from its lower vertex
      forward.clear();
      backward.clear();
      bool earlier = false;
      for (std::uint32_t k = corners.start[a]; k < corners.start[a + 1]; ++k)
        if (corners.next(corners.at[k]) == b) {
          forward.push_back(corners.at[k]);
          earlier |= k < n;
        }
      if (earlier) continue;
      for (std::uint32_t k = corners.start[b]; k < corners.start[b + 1]; ++k)
        if (corners.next(corners.at[k]) == a) backward.push_back(corners.at[k]);
      crowded |= joinAroundEdge(mesh, corners, fans, forward, backward, a, b);
    }
  if (!crowded) return false;
  giveFansVertices(mesh, corners, fans, judged);
  return true;
}

}  // namespace lobra::mesh
