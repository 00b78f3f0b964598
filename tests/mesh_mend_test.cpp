// Mends that keep exactly to the grid's surface. Over a sweep of settings
// where the builder mends (Depth 127 and near it, folds at negative Depths,
// lobes past the axis), every triangle of every mesh lies on the grid's own
// triangles, exactly, where the grid has its points (a float mesh's points
// before rounding), and the mesh encloses exactly the grid's volume wherever
// the grid's own mesh is closed. Everything is decided on the doubles as the
// real numbers they stand for: no tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "generator/surface.h"
#include "grid_own_mesh.h"
#include "mesh/mesh.h"
#include "mesh/predicates.h"

namespace lobra::mesh {
namespace {

using grid_own::PlacedTriangle;

/* A sum of products of doubles, held exactly: 32 bits a limb from 2^-3400
   up, far beyond what three doubles near unit size multiply to. */
class ExactSum {
 public:
  // Adds sign * a * b * c.
  void AddProduct(double a, double b, double c, int sign) {
    double h = 0, l = 0;
    twoProduct(a, b, h, l);
    double hh = 0, hl = 0, lh = 0, ll = 0;
    twoProduct(h, c, hh, hl);
    twoProduct(l, c, lh, ll);
    for (const double v : {hh, hl, lh, ll}) add(sign * v);
  }
  // Adds sign times the determinant of p, q, r: six times the volume of the
  // tetrahedron they make with the origin.
  void AddDeterminant(const Point3& p, const Point3& q, const Point3& r, int sign) {
    AddProduct(p[0], q[1], r[2], sign);
    AddProduct(p[0], q[2], r[1], -sign);
    AddProduct(p[1], q[2], r[0], sign);
    AddProduct(p[1], q[0], r[2], -sign);
    AddProduct(p[2], q[0], r[1], sign);
    AddProduct(p[2], q[1], r[0], -sign);
  }
  int Sign() {
    normalize();
    if (limbs_.back() < 0) return -1;
    return std::any_of(limbs_.begin(), limbs_.end(), [](long long l) { return l != 0; }) ? 1 : 0;
  }

 private:
  static constexpr int kLow = -3400, kLimbs = 215;
  // a * b as h + l exactly (Dekker's product; no fused multiply-add here).
  static void twoProduct(double a, double b, double& h, double& l) {
    h = a * b;
    const double split = 134217729.0;  // 2^27 + 1
    double t = split * a;
    const double ah = t - (t - a), al = a - ah;
    t = split * b;
    const double bh = t - (t - b), bl = b - bh;
    l = ((ah * bh - h) + ah * bl + al * bh) + al * bl;
  }
  void add(double v) {
    if (v == 0) return;
    ASSERT_GT(std::fabs(v), std::ldexp(1.0, -900)) << "a product too small to be held exactly";
    int exponent = 0;
    const double fraction = std::frexp(v, &exponent);
    const auto mantissa = static_cast<long long>(std::ldexp(fraction, 53));
    const int place = exponent - 53 - kLow;
    unsigned __int128 bits = static_cast<unsigned __int128>(mantissa < 0 ? -mantissa : mantissa)
                             << (place % 32);
    for (int k = place / 32; bits != 0; ++k, bits >>= 32) {
      const auto part = static_cast<long long>(bits & 0xffffffffu);
      limbs_[k] += mantissa < 0 ? -part : part;
    }
    if (++adds_ == 1 << 20) normalize();
  }
  void normalize() {
    long long carry = 0;
    for (std::size_t k = 0; k + 1 < limbs_.size(); ++k) {
      const long long x = limbs_[k] + carry;
      limbs_[k] = x & 0xffffffffLL;
      carry = x >> 32;  // floor
    }
    limbs_.back() += carry;
    adds_ = 0;
  }
  std::vector<long long> limbs_ = std::vector<long long>(kLimbs, 0);
  int adds_ = 0;
};

// Whether p lies in triangle (a, b, c), edges and corners included.
bool InTriangle(const Point3& p, const PlacedTriangle& t) {
  if (Orient3d(t[0], t[1], t[2], p) != 0) return false;
  for (int drop = 0; drop < 3; ++drop) {
    const int turn = Orient2d(t[0], t[1], t[2], drop);
    if (turn == 0) continue;
    return turn * Orient2d(t[0], t[1], p, drop) >= 0 && turn * Orient2d(t[1], t[2], p, drop) >= 0 &&
           turn * Orient2d(t[2], t[0], p, drop) >= 0;
  }
  return false;
}

// A coordinate plane on which triangle t keeps its area; -1 where it has none.
int AreaPlane(const PlacedTriangle& t) {
  for (int drop = 0; drop < 3; ++drop)
    if (Orient2d(t[0], t[1], t[2], drop) != 0) return drop;
  return -1;
}

bool Coplanar(const PlacedTriangle& plane, const PlacedTriangle& t) {
  for (const Point3& p : t)
    if (Orient3d(plane[0], plane[1], plane[2], p) != 0) return false;
  return true;
}

struct Segment {
  Point3 from, to;
  int weight;
};

/* Whether directed segments, each counted `weight` times, add up to nothing:
   on each line, the counts over every stretch of it cancel. */
bool ChainVanishes(const std::vector<Segment>& all) {
  // Segments run both ways between the same ends cancel first.
  std::map<std::pair<Point3, Point3>, int> counts;
  for (const Segment& s : all) {
    if (s.from < s.to) counts[{s.from, s.to}] += s.weight;
    if (s.to < s.from) counts[{s.to, s.from}] -= s.weight;
  }
  std::vector<Segment> segments;
  for (const auto& [ends, weight] : counts)
    if (weight != 0) segments.push_back({ends.first, ends.second, weight});
  std::vector<bool> done(segments.size(), false);
  for (std::size_t e = 0; e < segments.size(); ++e) {
    const Segment& s = segments[e];
    if (done[e] || s.from == s.to) continue;
    int axis = 0;
    while (s.from[axis] == s.to[axis]) ++axis;
    std::vector<std::pair<double, int>> events;  // along the axis: where a count starts or stops
    for (std::size_t f = e; f < segments.size(); ++f) {
      const Segment& o = segments[f];
      if (done[f] || o.from == o.to) continue;
      bool on_line = true;
      for (int drop = 0; drop < 3 && on_line; ++drop)
        on_line = Orient2d(s.from, s.to, o.from, drop) == 0 && Orient2d(s.from, s.to, o.to, drop) == 0;
      if (!on_line) continue;
      done[f] = true;
      const int way = o.from[axis] < o.to[axis] ? 1 : -1;
      events.push_back({std::min(o.from[axis], o.to[axis]), way * o.weight});
      events.push_back({std::max(o.from[axis], o.to[axis]), -way * o.weight});
    }
    std::sort(events.begin(), events.end());
    int count = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
      count += events[k].second;
      if (count != 0 && (k + 1 == events.size() || events[k + 1].first != events[k].first)) return false;
    }
  }
  return true;
}

/* A grid's points welded as the builder welds them, and where the grid has
   each welded place: its first point's own place, before rounding. */
struct GridPlaces {
  std::vector<grid_own::Place> welded;
  std::map<Point3, Point3> where;
};

GridPlaces PlacesOf(const SurfaceGrid& grid, bool floats) {
  std::vector<grid_own::Place> points;
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j)
      points.push_back({grid.Points[i][j].x, grid.Points[i][j].y, grid.Points[i][j].z});
  GridPlaces places{grid_own::WeldedPlaces(points, floats), {}};
  for (std::size_t n = 0; n < points.size(); ++n)
    if (grid_own::Rounded(points[n], floats) == places.welded[n])
      places.where.emplace(places.welded[n], points[n]);
  return places;
}

/* The grid's own triangles in the builder's turn, where the grid has them:
   each quad split as the builder splits it, all turned outward. `closed`
   tells whether they run every edge as often each way. */
std::vector<PlacedTriangle> OwnInTurn(const SurfaceGrid& grid, GridPlaces& places, bool& closed) {
  const int cols = grid.ColumnCount;
  std::vector<PlacedTriangle> own;
  Mesh rounded;  // the same over the file's points
  std::map<std::pair<Point3, Point3>, int> runs;
  auto add = [&](const Point3& x, const Point3& y, const Point3& z) {
    if (x == y || y == z || x == z) return;
    own.push_back({places.where[x], places.where[y], places.where[z]});
    for (const Point3& v : {x, y, z}) rounded.vertices.push_back(v);
    rounded.triangles.push_back({std::uint32_t(rounded.vertices.size() - 3),
                                 std::uint32_t(rounded.vertices.size() - 2),
                                 std::uint32_t(rounded.vertices.size() - 1)});
    for (const auto& [from, to] : {std::pair{x, y}, std::pair{y, z}, std::pair{z, x}}) {
      ++runs[{from, to}];
      --runs[{to, from}];
    }
  };
  grid_own::ForEachQuadHalf(
      grid.RowCount, cols,
      [&](int i, int j) -> const Point3& { return places.welded[static_cast<std::size_t>(i) * cols + j]; },
      add);
  closed = std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.second == 0; });
  // Turned as the builder turns a mesh: by the sign of its volume as the
  // file's points give it.
  if (SignedVolume(rounded) < 0)
    for (PlacedTriangle& t : own) std::swap(t[1], t[2]);
  return own;
}

/* Whether written triangle t lies on the grid's surface (`own`), given all
   the written triangles (`written`), everything where the grid has it:
   - without area, covering nothing, its line on the grid's triangles from
     end to end;
   - within one of the grid's triangles (a sliver flipped, a copied vertex);
   - within two of them that share an edge, in one plane, whose quad is
     convex (a quad's diagonal turned);
   - or, where the written triangles in its plane that are not the grid's
     own all turn its way, and the written and the grid's triangles in that
     plane have one boundary (so cover every point of the plane alike,
     counted each way), covered by the grid's triangles there: a point of it
     that no grid triangle written as it is covers is covered, counted each
     way, by the new triangles at least once, so by a grid triangle (slivers
     flipped in turn, a fold trimmed away);
   - or, where the written and the grid's triangles in its plane that turn
     each way have one boundary, each turn apart (a face the grid covers
     both ways, its slivers flipped in turn). */
class OnSurface {
 public:
  OnSurface(const std::vector<PlacedTriangle>& own, const std::vector<PlacedTriangle>& written)
      : own_(own), written_(written) {
    for (const PlacedTriangle& t : own_) own_sorted_.push_back(grid_own::Sorted(t));
    std::sort(own_sorted_.begin(), own_sorted_.end());
  }

  bool operator()(const PlacedTriangle& t) {
    for (const PlacedTriangle& g : own_)
      if (InTriangle(t[0], g) && InTriangle(t[1], g) && InTriangle(t[2], g)) return true;
    // Three corners of the grid on one line (a pair of slivers flipped
    // along the line they lie on): no area, nothing covered either way.
    const int drop = AreaPlane(t);
    if (drop < 0) return lineOnGrid(t);
    if (inFlatConvexQuad(t)) return true;
    for (const auto& [plane, holds] : planes_)
      if (Coplanar(plane, t)) return holds;
    const bool holds = sameCoverInPlane(t, drop);
    planes_.push_back({t, holds});
    return holds;
  }

 private:
  /* Whether the segment from s to y lies on the grid's triangles: walked
     from s through the triangles in one plane with it, across an edge to
     a triangle on its other side, and afresh from each corner it passes,
     until a triangle holds y; where the grid's triangles overlap, every
     way on is tried. Every step is an exact predicate on the grid's
     points. */
  bool segmentOnGrid(const Point3& s, const Point3& y) const {
    if (s == y)
      return std::any_of(own_.begin(), own_.end(), [&](const PlacedTriangle& g) { return InTriangle(s, g); });
    std::vector<bool> seen(own_.size(), false);
    return walkFrom(s, y, seen);
  }

  bool inPlaneOf(const PlacedTriangle& g, const Point3& s, const Point3& y) const {
    return AreaPlane(g) >= 0 && Orient3d(g[0], g[1], g[2], s) == 0 && Orient3d(g[0], g[1], g[2], y) == 0;
  }

  // From s, a point of the grid, into each triangle the segment enters.
  bool walkFrom(const Point3& s, const Point3& y, std::vector<bool>& seen) const {
    for (std::size_t n = 0; n < own_.size(); ++n) {
      const PlacedTriangle& h = own_[n];
      if (seen[n] || !inPlaneOf(h, s, y) || !InTriangle(s, h)) continue;
      const int drop = AreaPlane(h), turn = Orient2d(h[0], h[1], h[2], drop);
      bool enters = true;
      for (int k = 0; k < 3 && enters; ++k)
        enters = turn * Orient2d(h[k], h[(k + 1) % 3], s, drop) > 0 ||
                 turn * Orient2d(h[k], h[(k + 1) % 3], y, drop) >= 0;
      if (enters && walkIn(n, s, y, seen)) return true;
    }
    return false;
  }

  // Within triangle n, entered on the way from s: on to y.
  bool walkIn(std::size_t n, const Point3& s, const Point3& y, std::vector<bool>& seen) const {
    seen[n] = true;
    const PlacedTriangle& h = own_[n];
    if (InTriangle(y, h)) return true;
    const int drop = AreaPlane(h), turn = Orient2d(h[0], h[1], h[2], drop);
    int axis = 0;  // along which the points of the segment are ordered
    while (s[axis] == y[axis]) ++axis;
    const bool rising = y[axis] > s[axis];
    // A corner of h ahead on the segment: the walk goes on from there.
    for (const Point3& v : h)
      if (v[axis] != s[axis] && (v[axis] > s[axis]) == rising && Orient2d(s, y, v, drop) == 0)
        return walkFrom(v, y, seen);
    // Else out across the inside of an edge, into a triangle beyond it.
    for (int k = 0; k < 3; ++k) {
      const Point3 &a = h[k], &b = h[(k + 1) % 3], &c = h[(k + 2) % 3];
      if (turn * Orient2d(a, b, y, drop) >= 0 || Orient2d(s, y, a, drop) * Orient2d(s, y, b, drop) >= 0)
        continue;
      for (std::size_t m = 0; m < own_.size(); ++m) {
        const PlacedTriangle& f = own_[m];
        if (seen[m] || !inPlaneOf(f, s, y) || !std::count(f.begin(), f.end(), a) ||
            !std::count(f.begin(), f.end(), b))
          continue;
        const Point3* far = &f[0];
        for (const Point3& v : f)
          if (v != a && v != b) far = &v;
        if (Orient2d(a, b, *far, drop) * Orient2d(a, b, c, drop) < 0 && walkIn(m, s, y, seen)) return true;
      }
    }
    return false;
  }

  // A triangle without area, three corners on one line, covers nothing, but
  // its line is written: it lies on the grid's triangles, from end to end.
  bool lineOnGrid(const PlacedTriangle& t) const {
    int axis = 0;
    while (axis < 3 && t[0][axis] == t[1][axis] && t[0][axis] == t[2][axis]) ++axis;
    if (axis == 3) return segmentOnGrid(t[0], t[0]);
    PlacedTriangle along = t;
    std::sort(along.begin(), along.end(),
              [axis](const Point3& x, const Point3& y) { return x[axis] < y[axis]; });
    return segmentOnGrid(along[0], along[2]);
  }

  bool inFlatConvexQuad(const PlacedTriangle& t) const {
    // Each of the two holds a corner of t.
    std::vector<const PlacedTriangle*> beside;
    for (const PlacedTriangle& g : own_)
      if ((InTriangle(t[0], g) || InTriangle(t[1], g) || InTriangle(t[2], g)) && AreaPlane(g) >= 0 &&
          Coplanar(g, t))
        beside.push_back(&g);
    for (const PlacedTriangle* f : beside)
      for (const PlacedTriangle* g : beside) {
        if (f >= g) continue;
        int shared = 0;
        Point3 far_f{}, far_g{};
        for (const Point3& p : *f) shared += std::count(g->begin(), g->end(), p) ? 1 : (far_f = p, 0);
        for (const Point3& p : *g)
          if (!std::count(f->begin(), f->end(), p)) far_g = p;
        if (shared != 2) continue;
        // Convex: the far corners on either side of the shared edge, and the
        // shared corners on either side of (or on) the far corners' line.
        Point3 ends[2];
        int n = 0;
        for (const Point3& p : *f)
          if (p != far_f) ends[n++] = p;
        const int drop = AreaPlane(*f);
        const bool convex =
            Orient2d(ends[0], ends[1], far_f, drop) * Orient2d(ends[0], ends[1], far_g, drop) < 0 &&
            Orient2d(far_f, far_g, ends[0], drop) * Orient2d(far_f, far_g, ends[1], drop) <= 0;
        if (!convex) continue;
        bool inside = true;
        for (const Point3& p : t) inside = inside && (InTriangle(p, *f) || InTriangle(p, *g));
        if (inside) return true;
      }
    return false;
  }

  bool sameCoverInPlane(const PlacedTriangle& t, int drop) const {
    const int turn = Orient2d(t[0], t[1], t[2], drop);
    std::vector<Segment> boundary, turned[2];  // all, and those that turn each way
    bool one_way = true;
    for (const auto* set : {&written_, &own_})
      for (const PlacedTriangle& g : *set) {
        if (AreaPlane(g) < 0 || !Coplanar(t, g)) continue;
        const int g_turn = Orient2d(g[0], g[1], g[2], drop);
        if (set == &written_ && g_turn != turn &&
            !std::binary_search(own_sorted_.begin(), own_sorted_.end(), grid_own::Sorted(g)))
          one_way = false;
        for (int k = 0; k < 3; ++k) {
          const Segment edge{g[k], g[(k + 1) % 3], set == &written_ ? 1 : -1};
          boundary.push_back(edge);
          turned[g_turn > 0].push_back(edge);
        }
      }
    if (one_way && ChainVanishes(boundary)) return true;
    // Triangles that all turn one way cover each point of the plane as
    // often as their boundary winds round it: where the written and the
    // grid's triangles of each turn have one boundary, every point of a
    // written triangle is covered by grid triangles of its turn (slivers
    // flipped in turn on a face that the grid covers both ways, where the
    // valleys reach across the axis).
    return ChainVanishes(turned[0]) && ChainVanishes(turned[1]);
  }

  const std::vector<PlacedTriangle>& own_;
  const std::vector<PlacedTriangle>& written_;
  std::vector<PlacedTriangle> own_sorted_;               // to tell a grid triangle written as it is
  std::vector<std::pair<PlacedTriangle, bool>> planes_;  // planes judged already
};

struct Verdict {
  bool mended = false;  // some triangle is not one of the grid's own
  std::size_t off = 0;  // triangles off the grid's surface
  bool own_closed = false;
  int volume_change = 0;  // the sign of the mesh's volume less the grid's
};

Verdict Judge(const SurfaceGrid& grid, Precision precision) {
  const bool floats = precision == Precision::kFloat;
  const Mesh mesh = BuildMesh(grid, precision);
  Verdict v;
  GridPlaces places = PlacesOf(grid, floats);
  const std::vector<PlacedTriangle> own = OwnInTurn(grid, places, v.own_closed);
  // Each vertex where the grid has it (a copy made by a mend where its
  // original is).
  std::vector<Point3> judged;
  for (const Point3& p : mesh.vertices) {
    const auto found = places.where.find(p);
    EXPECT_NE(found, places.where.end()) << "a vertex at no point of the grid";
    judged.push_back(found == places.where.end() ? p : found->second);
  }
  std::vector<PlacedTriangle> written;
  for (const auto& t : mesh.triangles) written.push_back({judged[t[0]], judged[t[1]], judged[t[2]]});
  std::vector<PlacedTriangle> own_sorted;
  for (const PlacedTriangle& t : own) own_sorted.push_back(grid_own::Sorted(t));
  std::sort(own_sorted.begin(), own_sorted.end());
  std::vector<PlacedTriangle> written_sorted;
  for (const PlacedTriangle& t : written) written_sorted.push_back(grid_own::Sorted(t));
  std::sort(written_sorted.begin(), written_sorted.end());
  if (written_sorted == own_sorted) return v;  // the grid's own triangles: nothing mended
  OnSurface on_surface(own, written);
  ExactSum volume;
  for (const PlacedTriangle& t : written) {
    volume.AddDeterminant(t[0], t[1], t[2], 1);
    if (std::binary_search(own_sorted.begin(), own_sorted.end(), grid_own::Sorted(t))) continue;
    v.mended = true;
    if (!on_surface(t)) ++v.off;
  }
  for (const PlacedTriangle& t : own) volume.AddDeterminant(t[0], t[1], t[2], -1);
  v.volume_change = volume.Sign();
  return v;
}

// A triangle without area is judged by its line: on a flat U of the grid's
// squares, a line along the U's floor or its rim lies on the grid; one
// across the gap between the U's arms does not, end points on the grid or
// not.
TEST(Mends, ALineWithoutAreaLiesOnTheGridFromEndToEnd) {
  std::vector<PlacedTriangle> own;
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}}) {
    const Point3 a{double(x), double(y), 0}, b{x + 1.0, double(y), 0}, c{x + 1.0, y + 1.0, 0},
        d{double(x), y + 1.0, 0};
    own.push_back({a, b, c});
    own.push_back({a, c, d});
  }
  const struct {
    PlacedTriangle line;
    bool on_grid;
  } cases[] = {
      {{{{0, 1, 0}, {1, 1, 0}, {3, 1, 0}}}, true},   // along the floor's top, across squares
      {{{{0, 0, 0}, {3, 0, 0}, {1, 0, 0}}}, true},   // the floor's bottom edge
      {{{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}}, false},  // out into the gap
      {{{{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}}, false},  // along the arms' top, over the gap
      {{{{0, 2, 0}, {1, 2, 0}, {3, 2, 0}}}, false},  // the same, from arm to arm
      {{{{0, 0, 0}, {0, 2, 0}, {0, 1, 0}}}, true},   // up the outer side
      {{{{0, 0, 0}, {1, 1, 0}, {1, 1, 0}}}, true},   // two corners at one point
      {{{{0, 1, 0}, {1, 0, 0}, {1, 0, 0}}}, true},   // across a square's diagonal
      {{{{0, 2, 0}, {2, 0, 0}, {1, 1, 0}}}, true},   // across diagonals and the gap's corner
      {{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, false},  // up out of the plane
  };
  for (const auto& c : cases) {
    OnSurface on_surface(own, own);
    EXPECT_EQ(on_surface(c.line), c.on_grid)
        << c.line[0][0] << "," << c.line[0][1] << " to " << c.line[2][0] << "," << c.line[2][1];
  }
}

// Settings where the builder mends: the lobes at the axis (Depth 127, just
// short of it and just past it), the shell's walls meeting there, folds of
// the flat faces at negative Depths, and lobes far past the axis; for every
// profile and grid, both fillings.
std::vector<GeneratorSettings> MendedSweep() {
  std::vector<GeneratorSettings> sweep;
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (bool crystallized : {false, true})
        for (int count : {1, 2, 3, 4, 8})
          for (double depth : {-220.0, -100.0, -19.0, -1.0, 117.0, 126.9999, 127.0, 127.0001, 200.0, 254.0})
            sweep.push_back({type, aspect, count, depth, crystallized});
  return sweep;
}

TEST(Mends, KeepExactlyToTheGridsSurfaceAndVolume) {
  auto grid = std::make_unique<SurfaceGrid>();
  int mended = 0;
  for (const GeneratorSettings& s : MendedSweep()) {
    GenerateSurface(s, grid.get());
    for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
      const Verdict v = Judge(*grid, precision);
      SCOPED_TRACE(::testing::Message()
                   << "Type=" << s.Type << " Aspect rate=" << s.AspectRate << " Count=" << s.Count
                   << " Depth=" << s.Depth << " Crystallized=" << s.Crystallized
                   << (precision == Precision::kFloat ? " floats" : " doubles"));
      mended += v.mended;
      EXPECT_EQ(v.off, 0u) << "triangles off the grid's surface";
      if (v.own_closed) {
        EXPECT_EQ(v.volume_change, 0) << "a volume that is not the grid's";
      }
    }
  }
  // The sweep is of mends: most of its meshes hold some.
  EXPECT_GT(mended, 200);
}

/* A grid with every point times `scale` in doubles: what the builder makes
   of the grid at that scale (lobra's --scale, --height and --fit). */
void ScaleGrid(SurfaceGrid& grid, double scale) {
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      Dbl3D& p = grid.Points[i][j];
      p = {p.x * scale, p.y * scale, p.z * scale};
    }
}

// Beyond the sweep above: scaled grids, whose points round afresh, Depths a
// step of 0.002 apart around 127, Counts up to 32, folds down to Depth -300
// and lobes far past the axis.
struct FarSweep {
  std::vector<double> scales;
  std::vector<int> counts;
  std::vector<double> depths;
};

TEST(Mends, KeepToTheSurfaceOfScaledGridsAndFarSettings) {
  const FarSweep sweeps[] = {
      {{0.3, 1.0 / 3, 12345.678, 1e-3}, {2, 4}, {-100.0, 127.0, 127.0001, 254.0}},
      {{1},
       {5, 12},
       {126.99, 126.992, 126.994, 126.996, 126.998, 127.0, 127.002, 127.004, 127.006, 127.008, 127.01}},
      {{1}, {0, 16, 32}, {-300.0, -270.0, -240.0, -210.0, -180.0, -150.0, -120.0, 300.0, 1e6}},
  };
  auto grid = std::make_unique<SurfaceGrid>();
  int mended = 0;
  for (const FarSweep& sweep : sweeps)
    for (const double scale : sweep.scales)
      for (int type : {0, 1, 2, 3})
        for (int aspect : {0, 1, 2})
          for (bool crystallized : {false, true})
            for (const int count : sweep.counts)
              for (const double depth : sweep.depths) {
                const GeneratorSettings s{type, aspect, count, depth, crystallized};
                GenerateSurface(s, grid.get());
                const Mesh at_scale[] = {BuildMesh(*grid, Precision::kFloat, scale),
                                         BuildMesh(*grid, Precision::kDouble, scale)};
                ScaleGrid(*grid, scale);
                for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
                  SCOPED_TRACE(::testing::Message()
                               << "scale " << scale << " Type=" << s.Type << " Aspect rate=" << s.AspectRate
                               << " Count=" << s.Count << " Depth=" << s.Depth
                               << " Crystallized=" << s.Crystallized
                               << (precision == Precision::kFloat ? " floats" : " doubles"));
                  const Mesh& scaled = at_scale[precision == Precision::kDouble];
                  const Mesh of_scaled_grid = BuildMesh(*grid, precision);
                  EXPECT_EQ(scaled.vertices, of_scaled_grid.vertices);
                  EXPECT_EQ(scaled.triangles, of_scaled_grid.triangles);
                  const Verdict v = Judge(*grid, precision);
                  mended += v.mended;
                  EXPECT_EQ(v.off, 0u) << "triangles off the grid's surface";
                  if (v.own_closed) {
                    EXPECT_EQ(v.volume_change, 0) << "a volume that is not the grid's";
                  }
                }
              }
  EXPECT_GT(mended, 200);
}

}  // namespace
}  // namespace lobra::mesh
