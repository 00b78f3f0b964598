#include "mesh/check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "mesh/corners.h"
#include "mesh/triangle_pair.h"

namespace lobra::mesh {
namespace {

constexpr std::uint32_t kNone = ~0u;

// Fans of at least this many triangles are passed over whole by the walk of
// the box tree (BoxTree's `fans`): two leaves' worth.
constexpr std::uint32_t kWideFan = 16;

/* The corners that run the edge from a to b (`forward`, at a) and from b to
   a (`backward`, at b): how many, and the first two of each. */
struct EdgeRuns {
  std::uint32_t forward = 0, backward = 0;
  std::uint32_t first_forward = 0, second_forward = 0, first_backward = 0, second_backward = 0;
};

/* Counts the edge from a to b, which two triangles run (one each way, or
   both one way): their corners at a stand in one fan, and so do those at b,
   whichever way each runs the edge; where they run it both ways, the step
   round each vertex is noted in `next_in_fan`. */
void joinTwoTriangleEdge(const Corners& corners, const EdgeRuns& runs, std::uint32_t a, std::uint32_t b,
                         Partition& fans, std::vector<std::uint32_t>& next_in_fan, MeshCheck& check) {
  auto cornerAt = [&](std::uint32_t corner, std::uint32_t v) {
    return corners.vertex(corner) == v ? corner : Corners::following(corner);
  };
  // The corners from which the two run the edge.
  const std::uint32_t c1 = runs.forward > 0 ? runs.first_forward : runs.first_backward;
  const std::uint32_t c2 = runs.forward == 2    ? runs.second_forward
                           : runs.backward == 2 ? runs.second_backward
                                                : runs.first_backward;
  fans.join(cornerAt(c1, a), cornerAt(c2, a));
  fans.join(cornerAt(c1, b), cornerAt(c2, b));
  if (runs.forward != 1) {
    ++check.misoriented_edges;
  } else {
    // c1 runs a to b, c2 runs b to a: one step round each of a and b.
    next_in_fan[c1] = Corners::following(c2);
    next_in_fan[c2] = Corners::following(c1);
  }
}

/* Counts the pinched vertices: those whose corners fall into more than one
   fan, other than where a crowded edge already tells of it. */
void countPinchedVertices(const Corners& corners, Partition& fans, const std::vector<bool>& on_crowded_edge,
                          MeshCheck& check) {
  const std::size_t vertex_count = corners.start.size() - 1;
  std::vector<std::uint32_t> fan_of(vertex_count, kNone);
  std::vector<bool> pinched(vertex_count, false);
  for (std::uint32_t c = 0; c < corners.at.size(); ++c) {
    const std::uint32_t v = corners.vertex(c), r = fans.root(c);
    if (on_crowded_edge[v]) continue;
    if (fan_of[v] == kNone) {
      fan_of[v] = r;
    } else if (fan_of[v] != r && !pinched[v]) {
      pinched[v] = true;
      ++check.pinched_vertices;
    }
  }
}

/* Counts open, crowded and misoriented edges and pinched vertices. Corners
   joined across an edge of exactly two triangles that run it both ways
   belong to one fan around their vertex. Returns, for each corner, the
   corner at the same vertex in the triangle across the edge the corner's
   triangle runs away from it on, where that edge has two triangles running
   it both ways (kNone elsewhere): one step round the vertex. */
std::vector<std::uint32_t> checkTopology(const Corners& corners, MeshCheck& check) {
  std::vector<std::uint32_t> next_in_fan(corners.at.size(), kNone);
  std::vector<bool> on_crowded_edge(corners.start.size() - 1, false);
  const std::size_t vertex_count = corners.start.size() - 1;
  Partition fans(corners.at.size());
  // The runs of the edges from vertex a, by the vertex at their other end,
  // gathered from a's own corners alone: a triangle runs a to b where its
  // corner at a goes to b, and b to a where its corner at a comes from b
  // (its corner at b is then the one before). Both lists come in the order
  // of the triangles, as they would from the corners at a and at b.
  std::vector<EdgeRuns> runs_to(vertex_count);
  auto addRun = [](std::uint32_t& uses, std::uint32_t& first, std::uint32_t& second, std::uint32_t corner) {
    (uses++ == 0 ? first : second) = corner;
  };
  for (std::uint32_t a = 0; a < vertex_count; ++a) {
    const std::uint32_t begin = corners.start[a], end = corners.start[a + 1];
    for (std::uint32_t n = begin; n < end; ++n) {
      const std::uint32_t c = corners.at[n];
      EdgeRuns& to = runs_to[corners.next(c)];
      addRun(to.forward, to.first_forward, to.second_forward, c);
      EdgeRuns& from = runs_to[corners.previous(c)];
      addRun(from.backward, from.first_backward, from.second_backward, c / 3 * 3 + (c % 3 + 2) % 3);
    }
    for (std::uint32_t n = begin; n < end; ++n) {
      const std::uint32_t c = corners.at[n], b = corners.next(c);
      if (a == b) continue;  // a triangle that repeats a vertex: counted as degenerate
      // Each edge once: from the first corner that runs it, at its lower
      // vertex, or at its higher one when the lower has none.
      const EdgeRuns& runs = runs_to[b];
      if (runs.first_forward != c || (a > b && runs.backward > 0)) continue;
      const std::uint32_t uses = runs.forward + runs.backward;
      if (uses == 1) {
        ++check.open_edges;
      } else if (uses > 2) {
        ++check.crowded_edges;
        on_crowded_edge[a] = on_crowded_edge[b] = true;
      } else {
        joinTwoTriangleEdge(corners, runs, a, b, fans, next_in_fan, check);
      }
    }
    for (std::uint32_t n = begin; n < end; ++n) {
      const std::uint32_t c = corners.at[n];
      runs_to[corners.next(c)] = {};
      runs_to[corners.previous(c)] = {};
    }
  }
  countPinchedVertices(corners, fans, on_crowded_edge, check);
  return next_in_fan;
}

/* Whether the triangles around vertex v, seen along one coordinate axis or
   along a diagonal of the coordinate cube, cover the plane around v once, each beside the next: each keeps
   its area there and runs the same way, and walking from a triangle to the one whose corner at v comes from
   where this one's goes turns round v once. Then two of them meet nowhere but at what they share: a point
   common to both would be seen where their pictures meet, at v or along their common edge, and each triangle
   has only one point seen there. That spares the pair tests around most vertices, among them the pole of a
   flat face, where every row's triangle meets all the others. The diagonals serve the corners of a profile,
   where a flat face meets a wall: seen along any axis, one of the two is edge on, but along a diagonal
   between their normals both keep their area. */
bool oneFanAround(std::uint32_t v, const Corners& corners, const std::vector<std::uint32_t>& next_in_fan,
                  std::span<const Point3> vertices, const std::vector<int>& plane_of, int& hint) {
  const std::uint32_t count = corners.start[v + 1] - corners.start[v];
  if (count < 3) return false;
  const std::uint32_t first = corners.at[corners.start[v]];
  const Point3& apex = vertices[v];
  const Point3& start_ray = vertices[corners.previous(first)];
  // The three axes (as Orient2d leaves out their coordinate), then the four
  // diagonals that are not each other's opposite.
  static constexpr std::array<int, 3> kDiagonals[4] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
  // Neighbours mostly face alike: the direction that served the vertex
  // before is tried first.
  for (int tried = 0; tried < 7; ++tried) {
    const int direction = (hint + tried) % 7;
    const auto seen = [direction](const Point3& a, const Point3& b, const Point3& c) {
      static constexpr int kDrop[3] = {2, 1, 0};
      return direction < 3 ? Orient2d(a, b, c, kDrop[direction])
                           : OrientAlong(a, b, c, kDiagonals[direction - 3]);
    };
    const int turn = seen(apex, vertices[corners.next(first)], start_ray);
    if (turn == 0) continue;
    std::uint32_t corner = first;
    for (std::uint32_t step = 0; step < count; ++step) {
      if (plane_of[corner / 3] < 0) return false;
      const Point3& to = vertices[corners.next(corner)];
      const Point3& from = vertices[corners.previous(corner)];
      if (seen(apex, to, from) != turn) break;
      // Between the first and the last step, no triangle may reach the ray
      // the walk began on.
      if (step > 0 && step + 1 < count && turn * seen(apex, to, start_ray) >= 0 &&
          turn * seen(apex, start_ray, from) >= 0)
        break;
      corner = next_in_fan[corner];
      if (corner == kNone) return false;
      if (corner == first) {
        if (step + 1 != count) return false;  // round before every triangle was met: more than one fan
        hint = direction;
        return true;
      }
    }
  }
  return false;
}

/* The power of two that brings the mesh's largest coordinate near 1, where
   it lies far off (beyond 2^100 either way); 0 elsewhere. */
int unitShift(std::span<const Point3> vertices) {
  double largest = 0;
  for (const Point3& v : vertices)
    largest = std::max({largest, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (largest == 0) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent > 100 || exponent < -100 ? exponent : 0;
}

/* The box around a triangle, or around a group of them. */
struct Box {
  Point3 low, high;

  bool overlaps(const Box& other) const {
    return low[0] <= other.high[0] && other.low[0] <= high[0] && low[1] <= other.high[1] &&
           other.low[1] <= high[1] && low[2] <= other.high[2] && other.low[2] <= high[2];
  }
  void add(const Box& other) {
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], other.low[c]);
      high[c] = std::max(high[c], other.high[c]);
    }
  }
};

/* A tree of boxes over items (triangles), each node's box holding its
   children's; leaves hold a few items, neighbours in the order given or, for
   items in no useful order, near each other in space. Pairs of items whose
   boxes overlap are found by walking the tree against itself, pairs of nodes
   at a time, so far-apart parts are never compared item by item. */
class BoxTree {
 public:
  // `shift`: the power of two by which the boxes are brought near unit size
  // before they are held in floats (0 for a mesh near it), so that a mesh of
  // 1e300 or 1e-300 keeps boxes that tell its triangles apart.
  // `fans`, beside the items (or empty): the vertex of a fan every pair of
  // whose triangles is left out of pairs() (kNone for an item of none). The
  // items of one fan, side by side, make parts of the tree that are not
  // walked against each other: the flat fan around a pole, where every
  // row's triangle meets all the others, is passed over a wedge at a time.
  // In a mesh made from a grid, a triangle mostly shares a vertex with the
  // one two after it, of the next quad along the row (the one after it may
  // be its own quad's other half). Where fewer than half do (a mesh in no
  // useful order, or in quads of no useful order), halves by place are
  // found instead, and `fans` is not used.
  BoxTree(const std::vector<Box>& boxes, std::span<const std::array<std::uint32_t, 3>> triangles,
          std::vector<std::uint32_t> items, int shift, const std::vector<std::uint32_t>& fans = {})
      : items_(std::move(items)), shift_(shift) {
    if (items_.empty()) return;
    std::size_t near = 0;
    for (std::size_t n = 2; n < items_.size(); ++n) {
      const auto &x = triangles[items_[n - 2]], &y = triangles[items_[n]];
      near += x[0] == y[0] || x[0] == y[1] || x[0] == y[2] || x[1] == y[0] || x[1] == y[1] || x[1] == y[2] ||
              x[2] == y[0] || x[2] == y[1] || x[2] == y[2];
    }
    by_place_ = 2 * near < items_.size();
    nodes_.reserve(2 * (items_.size() / kLeafSize + 1));
    nodes_.push_back({});
    build(boxes, by_place_ ? std::vector<std::uint32_t>{} : fans, 0, 0,
          static_cast<std::uint32_t>(items_.size()));
    // The items' boxes in the tree's order, side by side for the leaves.
    item_boxes_.reserve(items_.size());
    for (const std::uint32_t t : items_) item_boxes_.push_back(FloatBox::around(boxes[t], shift_));
  }

  // Calls found(s, t) once for every two items whose boxes overlap, until
  // it returns false.
  template <class Found>
  void pairs(const Found& found) const {
    if (nodes_.empty()) return;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    stack.reserve(256);
    stack.push_back({0, 0});
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      const Node &a = nodes_[x], &b = nodes_[y];
      if (x != y && !a.box.overlaps(b.box)) continue;
      if (a.fan != kNone && a.fan == b.fan) continue;
      if (a.count > 0 && b.count > 0) {
        // Of two leaves, the items of the first whose boxes reach the
        // other leaf's, each against that leaf's items at once: the
        // overlaps as bits, without a branch on each.
        for (std::uint32_t i = a.first; i < a.first + a.count; ++i) {
          const FloatBox& box = item_boxes_[i];
          if (x != y && !box.overlaps(b.box)) continue;
          const std::uint32_t from = x == y ? i + 1 : b.first, to = b.first + b.count;
          std::uint32_t overlapping = 0;
          for (std::uint32_t j = from; j < to; ++j)
            overlapping |= static_cast<std::uint32_t>(box.overlaps(item_boxes_[j])) << (j - from);
          for (; overlapping != 0; overlapping &= overlapping - 1)
            if (!found(items_[i], items_[from + std::countr_zero(overlapping)])) return;
        }
      } else if (x == y) {
        const std::uint32_t l = a.first, r = a.first + 1;
        stack.push_back({l, l});
        stack.push_back({l, r});
        stack.push_back({r, r});
      } else if (b.count > 0 || (a.count == 0 && a.items >= b.items)) {
        stack.push_back({a.first, y});
        stack.push_back({a.first + 1, y});
      } else {
        stack.push_back({x, b.first});
        stack.push_back({x, b.first + 1});
      }
    }
  }

 private:
  static constexpr std::uint32_t kLeafSize = 8;

  // A box in floats that holds the box in doubles (times 2^-shift): each
  // end rounded outward, so the tree never misses an overlap; the pair tests
  // decide.
  struct FloatBox {
    float low[3], high[3];

    static FloatBox around(const Box& box, int shift) {
      FloatBox f;
      if (shift != 0) {
        // The power of two may round an end that falls below the normal
        // doubles, by far less than the float's step that each end is then
        // moved outward by.
        for (int c = 0; c < 3; ++c) {
          f.low[c] = std::nextafter(static_cast<float>(std::ldexp(box.low[c], -shift)), -HUGE_VALF);
          f.high[c] = std::nextafter(static_cast<float>(std::ldexp(box.high[c], -shift)), HUGE_VALF);
        }
        return f;
      }
      for (int c = 0; c < 3; ++c) {
        f.low[c] = static_cast<float>(box.low[c]);
        if (static_cast<double>(f.low[c]) > box.low[c]) f.low[c] = std::nextafter(f.low[c], -HUGE_VALF);
        f.high[c] = static_cast<float>(box.high[c]);
        if (static_cast<double>(f.high[c]) < box.high[c]) f.high[c] = std::nextafter(f.high[c], HUGE_VALF);
      }
      return f;
    }
    bool overlaps(const FloatBox& o) const {
      // Without branches: the six comparisons are cheaper than guessing.
      return (low[0] <= o.high[0]) & (o.low[0] <= high[0]) & (low[1] <= o.high[1]) & (o.low[1] <= high[1]) &
             (low[2] <= o.high[2]) & (o.low[2] <= high[2]);
    }
  };

  struct Node {
    FloatBox box;
    std::uint32_t first = 0;    // a leaf's first item; an inner node's first child (the second follows it)
    std::uint32_t count = 0;    // items in a leaf; 0 for an inner node
    std::uint32_t items = 0;    // items below
    std::uint32_t fan = kNone;  // the fan of every item below, if one
  };

  // Makes node `at` hold items [begin, end), halves of them in the order
  // given (or by place); returns the box around them. A mesh's triangles
  // come in the order of its grid, row after row: the halves are wedges of
  // rows, then parts of a row's strip, each a patch of the surface, tighter
  // than halves by place and found without a sort.
  Box build(const std::vector<Box>& boxes, const std::vector<std::uint32_t>& fans, std::uint32_t at,
            std::uint32_t begin, std::uint32_t end) {
    Box box;
    nodes_[at].items = end - begin;
    if (end - begin <= kLeafSize) {
      box = boxes[items_[begin]];
      for (std::uint32_t k = begin + 1; k < end; ++k) box.add(boxes[items_[k]]);
      nodes_[at].first = begin;
      nodes_[at].count = end - begin;
      if (!fans.empty() && std::all_of(fans.begin() + begin, fans.begin() + end,
                                       [&](std::uint32_t f) { return f == fans[begin]; }))
        nodes_[at].fan = fans[begin];
    } else {
      const std::uint32_t middle = begin + (end - begin) / 2;
      if (by_place_) {
        // Halves by the boxes' centres along the longest side.
        Box whole = boxes[items_[begin]];
        for (std::uint32_t k = begin + 1; k < end; ++k) whole.add(boxes[items_[k]]);
        int axis = 0;
        for (int c = 1; c < 3; ++c)
          if (whole.high[c] - whole.low[c] > whole.high[axis] - whole.low[axis]) axis = c;
        std::nth_element(items_.begin() + begin, items_.begin() + middle, items_.begin() + end,
                         [&](std::uint32_t x, std::uint32_t y) {
                           return boxes[x].low[axis] + boxes[x].high[axis] <
                                  boxes[y].low[axis] + boxes[y].high[axis];
                         });
      }
      const auto children = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({});
      nodes_.push_back({});
      nodes_[at].first = children;
      nodes_[at].count = 0;
      box = build(boxes, fans, children, begin, middle);
      box.add(build(boxes, fans, children + 1, middle, end));
      if (nodes_[children].fan == nodes_[children + 1].fan) nodes_[at].fan = nodes_[children].fan;
    }
    nodes_[at].box = FloatBox::around(box, shift_);
    return box;
  }

  std::vector<std::uint32_t> items_;
  int shift_ = 0;
  bool by_place_ = false;
  std::vector<FloatBox> item_boxes_;
  std::vector<Node> nodes_;
};

/* The order the box tree takes the triangles with area (`solid`) in: those
   of each wide fan that spares its pairs first, fan by fan, then the others
   in the mesh's order. `fan_of` gets the fan of each (kNone for the
   others). */
std::vector<std::uint32_t> treeOrder(const Corners& corners, std::size_t vertex_count,
                                     std::size_t triangle_count, const std::vector<std::uint8_t>& one_fan,
                                     const std::vector<std::uint32_t>& solid,
                                     std::vector<std::uint32_t>& fan_of) {
  std::vector<std::uint32_t> order;
  fan_of.clear();
  order.reserve(solid.size());
  fan_of.reserve(solid.size());
  std::vector<std::uint8_t> placed(triangle_count, 0);
  for (std::uint32_t v = 0; v < vertex_count; ++v) {
    if (!one_fan[v] || corners.start[v + 1] - corners.start[v] < kWideFan) continue;
    for (std::uint32_t n = corners.start[v]; n < corners.start[v + 1]; ++n) {
      const std::uint32_t t = corners.at[n] / 3;
      if (placed[t]) continue;  // in an earlier fan as well
      placed[t] = 1;
      order.push_back(t);
      fan_of.push_back(v);
    }
  }
  for (const std::uint32_t t : solid)
    if (!placed[t]) {
      order.push_back(t);
      fan_of.push_back(kNone);
    }
  return order;
}

}  // namespace

bool AnyTwoMeet(std::span<const Point3> vertices, std::span<const std::array<std::uint32_t, 3>> triangles,
                std::span<const std::uint32_t> among) {
  std::vector<Box> boxes(triangles.size());
  std::vector<Solid> worked;
  std::vector<std::uint32_t> place(triangles.size()), items;
  for (const std::uint32_t t : among) {
    const auto& tri = triangles[t];
    const Point3 &a = vertices[tri[0]], &b = vertices[tri[1]], &c = vertices[tri[2]];
    const int plane = tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2] ? PlaneOf(a, b, c) : -1;
    if (plane < 0) continue;
    place[t] = static_cast<std::uint32_t>(worked.size());
    worked.emplace_back(Triangle{a, b, c}, plane);
    items.push_back(t);
    for (int k = 0; k < 3; ++k) {
      boxes[t].low[k] = std::min({a[k], b[k], c[k]});
      boxes[t].high[k] = std::max({a[k], b[k], c[k]});
    }
  }
  bool met = false;
  const BoxTree tree(boxes, triangles, std::move(items), unitShift(vertices));
  tree.pairs([&](std::uint32_t s, std::uint32_t t) {
    std::array<int, 3> shared{-1, -1, -1};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (triangles[s][i] == triangles[t][j]) shared[i] = j;
    met = CheckSolids(worked[place[s]], worked[place[t]], shared).meet;
    return !met;
  });
  return met;
}

MeshCheck CheckTopology(std::size_t vertex_count, std::span<const std::array<std::uint32_t, 3>> triangles) {
  MeshCheck check;
  checkTopology(Corners(vertex_count, triangles), check);
  return check;
}

namespace {

/* The triangles with area of a mesh and what the pair tests ask of them. */
struct WorkedTriangles {
  std::vector<std::uint32_t> solid;  // the triangles with area, in the mesh's order
  std::vector<int> plane_of;         // by triangle: the coordinate plane on which it keeps its area, or -1
  std::vector<Box> boxes;            // by triangle
  std::vector<Solid> worked;         // by place in `solid`
  std::vector<std::uint32_t> place;  // by triangle with area: its place in `solid`
};

/* Works out the triangles with area, the coordinate plane on which each
   keeps it, and the box around each; counts those without. False where the
   check may stop there (a triangle without area, when the first fault is
   enough). */
bool workTriangles(std::span<const Point3> vertices, std::span<const std::array<std::uint32_t, 3>> triangles,
                   bool every, WorkedTriangles& out, MeshCheck& check) {
  out.plane_of.assign(triangles.size(), -1);
  out.boxes.resize(triangles.size());
  out.place.resize(triangles.size());
  out.solid.reserve(triangles.size());
  out.worked.reserve(triangles.size());
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    const auto& tri = triangles[t];
    const Point3 &a = vertices[tri[0]], &b = vertices[tri[1]], &c = vertices[tri[2]];
    int turn = 0;
    if (tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) out.plane_of[t] = PlaneOf(a, b, c, &turn);
    if (out.plane_of[t] < 0) {
      ++check.degenerate_triangles;
      if (!every) return false;
      continue;
    }
    out.place[t] = static_cast<std::uint32_t>(out.solid.size());
    out.solid.push_back(t);
    out.worked.emplace_back(Triangle{a, b, c}, out.plane_of[t], turn);
    for (int k = 0; k < 3; ++k) {
      out.boxes[t].low[k] = std::min({a[k], b[k], c[k]});
      out.boxes[t].high[k] = std::max({a[k], b[k], c[k]});
    }
  }
  return true;
}

/* Counts the pairs of triangles with area that meet anywhere but at what
   they share, walking the tree of their boxes; a pair that shares a vertex
   whose fan spares its pairs (`one_fan`) is not tested. */
void countMeetingPairs(std::span<const std::array<std::uint32_t, 3>> triangles, const BoxTree& tree,
                       const WorkedTriangles& worked, const std::vector<std::uint8_t>& one_fan, bool every,
                       MeshCheck& check) {
  tree.pairs([&](std::uint32_t s, std::uint32_t t) {
    const auto& ts = triangles[s];
    const auto& tt = triangles[t];
    std::array<int, 3> shared{-1, -1, -1};
    bool meet_only_where_shared = false;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (ts[i] == tt[j]) {
          shared[i] = j;
          meet_only_where_shared |= one_fan[ts[i]];
        }
    if (meet_only_where_shared) return true;
    const TrianglePair pair =
        CheckSolids(worked.worked[worked.place[s]], worked.worked[worked.place[t]], shared);
    check.intersecting_pairs += pair.meet;
    check.coplanar_pairs += pair.coplanar;
    return every || !pair.meet;
  });
}

}  // namespace

MeshCheck CheckMesh(std::span<const Point3> vertices, std::span<const std::array<std::uint32_t, 3>> triangles,
                    CheckScope scope) {
  MeshCheck check;
  const bool every = scope == CheckScope::kEveryFault;
  const Corners corners(vertices.size(), triangles);
  const std::vector<std::uint32_t> next_in_fan = checkTopology(corners, check);
  if (!every && (!check.closed() || check.pinched_vertices > 0)) return check;
  for (const Point3& v : vertices)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      check.finite = false;
      return check;
    }
  WorkedTriangles worked;
  if (!workTriangles(vertices, triangles, every, worked, check)) return check;

  std::vector<std::uint8_t> one_fan(vertices.size(), 0);
  int direction = 0;
  for (std::uint32_t v = 0; v < vertices.size(); ++v)
    one_fan[v] = oneFanAround(v, corners, next_in_fan, vertices, worked.plane_of, direction);

  std::vector<std::uint32_t> fan_of;
  std::vector<std::uint32_t> order =
      treeOrder(corners, vertices.size(), triangles.size(), one_fan, worked.solid, fan_of);
  const BoxTree tree(worked.boxes, triangles, std::move(order), unitShift(vertices), fan_of);
  countMeetingPairs(triangles, tree, worked, one_fan, every, check);
  return check;
}

}  // namespace lobra::mesh
