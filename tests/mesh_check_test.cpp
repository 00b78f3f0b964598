// The exact mesh check: its orientation predicates against integer
// arithmetic at every scale a double can take, small meshes that show each
// fault it names, and configurations where only exact arithmetic tells
// touching from missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "generator/surface.h"
#include "mesh/check.h"
#include "mesh/mesh.h"
#include "mesh/predicates.h"

namespace lobra::mesh {
namespace {

using Tri = std::array<std::uint32_t, 3>;

// ---------------------------------------------------------------------------
// Predicates against an exact integer determinant

using Int = __int128;

int exactSign(const std::array<std::array<std::int64_t, 3>, 4>& p) {
  Int u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = Int(p[1][k]) - p[0][k];
    v[k] = Int(p[2][k]) - p[0][k];
    w[k] = Int(p[3][k]) - p[0][k];
  }
  const Int det = u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
                  u[2] * (v[0] * w[1] - v[1] * w[0]);
  return (det > 0) - (det < 0);
}

// Integer points of up to 26 bits, most of them nearly or exactly coplanar:
// three points and a fourth on their plane, nudged by a unit or not at all.
// Products of such coordinates lose bits in doubles, so a plain evaluation
// gets many of these signs wrong.
std::vector<std::array<std::array<std::int64_t, 3>, 4>> NearlyFlatQuads(int count) {
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<std::int64_t> coordinate(-(std::int64_t(1) << 25), std::int64_t(1) << 25);
  std::uniform_int_distribution<int> nudge(-1, 1), small(-3, 3);
  std::vector<std::array<std::array<std::int64_t, 3>, 4>> quads;
  for (int n = 0; n < count; ++n) {
    std::array<std::array<std::int64_t, 3>, 4> q;
    for (int k = 0; k < 3; ++k) q[0][k] = coordinate(random);
    // b and c along two short integer directions from a, d a combination of them.
    std::array<std::int64_t, 3> e1, e2;
    for (int k = 0; k < 3; ++k) {
      e1[k] = small(random) * 4096 + small(random);
      e2[k] = small(random) * 4096 + small(random);
    }
    const std::int64_t s = small(random), t = small(random);
    for (int k = 0; k < 3; ++k) {
      q[1][k] = q[0][k] + e1[k];
      q[2][k] = q[0][k] + e2[k];
      q[3][k] = q[0][k] + s * e1[k] + t * e2[k];
    }
    q[3][n % 3] += nudge(random);
    quads.push_back(q);
  }
  return quads;
}

TEST(Predicates, Orient3dIsExactAtEveryScale) {
  // The same configuration scaled by a power of two keeps its sign; at the
  // ends of the double range products overflow or fall below the normal
  // numbers, and the answer must not change.
  for (const double scale : {1.0, 0x1p-1040, 0x1p-600, 0x1p-60, 0x1p40, 0x1p400, 0x1p900}) {
    int wrong = 0;
    for (const auto& q : NearlyFlatQuads(4000)) {
      std::array<Point3, 4> p;
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) p[i][k] = double(q[i][k]) * scale;
      wrong += Orient3d(p[0], p[1], p[2], p[3]) != exactSign(q);
    }
    EXPECT_EQ(wrong, 0) << "scale " << scale;
  }
}

TEST(Predicates, Orient2dIsExactOnEveryCoordinatePlane) {
  int wrong = 0;
  for (const auto& q : NearlyFlatQuads(4000))
    for (int drop = 0; drop < 3; ++drop) {
      // The determinant of a, b, c on the plane that leaves out `drop` is
      // that of the four points a, b, c and a moved one unit along `drop`.
      auto lifted = q;
      lifted[3] = q[0];
      lifted[3][drop] += 1;
      std::array<Point3, 3> p;
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) p[i][k] = double(q[i][k]) * 0x1p-30;
      wrong += Orient2d(p[0], p[1], p[2], drop) != exactSign(lifted);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Predicates, Orient2dIsExactWhereTheDifferencesRound) {
  // One corner far out (58 bits) and two near the origin: the differences
  // to them round, and can round to the same pair of numbers although the
  // corners differ. Only the exact evaluation tells the turn.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::int64_t> far(-(std::int64_t(1) << 58), std::int64_t(1) << 58),
      near(-9, 9);
  int wrong = 0;
  for (int n = 0; n < 200000; ++n) {
    std::int64_t p[3][2];
    const bool diagonal = n % 2 == 0;  // a far corner on the diagonal, where the differences often agree
    // As doubles hold them: integers still, a few low bits gone.
    p[0][0] = static_cast<std::int64_t>(static_cast<double>(far(random)));
    p[0][1] = diagonal ? p[0][0] : static_cast<std::int64_t>(static_cast<double>(far(random)));
    for (int k = 1; k < 3; ++k)
      for (int c = 0; c < 2; ++c) p[k][c] = near(random);
    const Int det = (Int(p[1][0]) - p[0][0]) * (Int(p[2][1]) - p[0][1]) -
                    (Int(p[1][1]) - p[0][1]) * (Int(p[2][0]) - p[0][0]);
    const int exact = (det > 0) - (det < 0);
    const Point3 a{double(p[0][0]), double(p[0][1]), 0}, b{double(p[1][0]), double(p[1][1]), 0},
        c{double(p[2][0]), double(p[2][1]), 0};
    wrong += Orient2d(a, b, c, 2) != exact;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Orient2d({1e17, 1e17, 0}, {1, 0, 0}, {0, 1, 0}, 2), -1);
}

TEST(Predicates, OrientAlongIsExactAlongAxesAndDiagonals) {
  // Three integer points whose plane nearly or exactly holds the direction
  // d: c lies on the plane through a, b and a + d, nudged by a unit or not.
  // The turn of a, b, c seen along d is the orientation of a, b, c and
  // a + d, which integers tell exactly.
  const std::array<int, 3> directions[] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 1},
                                           {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {0, 1, -1}};
  std::mt19937_64 random(38);
  std::uniform_int_distribution<std::int64_t> coordinate(-(std::int64_t(1) << 25), std::int64_t(1) << 25);
  std::uniform_int_distribution<int> nudge(-1, 1), small(-3, 3);
  int wrong = 0, zeros = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::array<int, 3>& d = directions[n % std::size(directions)];
    std::array<std::array<std::int64_t, 3>, 4> q;
    const std::int64_t s = small(random), t = small(random);
    for (int k = 0; k < 3; ++k) {
      q[0][k] = coordinate(random);
      q[1][k] = q[0][k] + small(random) * 4096 + small(random);
      q[2][k] = q[0][k] + s * (q[1][k] - q[0][k]) + t * 4096 * d[k];
      q[3][k] = q[0][k] + d[k];
    }
    q[2][n % 3] += nudge(random);
    std::array<Point3, 3> p;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) p[i][k] = double(q[i][k]) * 0x1p-30;
    const int exact = exactSign(q);
    zeros += exact == 0;
    wrong += OrientAlong(p[0], p[1], p[2], d) != exact;
    if (d[0] + d[1] + d[2] == 1 && d[0] * d[1] * d[2] == 0 && (d[0] | d[1] | d[2]) >= 0)
      wrong += Orient2d(p[0], p[1], p[2], d[0] ? 0 : d[1] ? 1 : 2) != exact;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(zeros, 2000);  // many of them exactly in one plane with d
  // Planes that hold d by the points' coordinates alone, answered without
  // the integers: every point with p[i] = s p[j] where d[i] = s d[j] (a
  // wire's row of points with equal x and y), or all sharing one
  // coordinate, or two in one place; and beside them, p[i] = -s p[j]. The third point lies on the line of
  // the other two, or a unit off it within the plane that the kind keeps,
  // so that the sign is a near zero where it is not a zero. Coordinates of
  // up to 50 bits, whose products round (d's units keep the integers'
  // products in range).
  std::uniform_int_distribution<std::int64_t> wide(-(std::int64_t(1) << 49), std::int64_t(1) << 49);
  int kinds_zero = 0, kinds_near = 0;
  for (int n = 0; n < 6000; ++n) {
    const std::array<int, 3>& d = directions[3 + n % 5];
    const int kind = n / 5 % 4, i = n / 20 % 3, j = (i + 1) % 3, k = (i + 2) % 3;
    const std::int64_t s = d[i] * d[j];  // the diagonals have no zeros
    std::array<std::array<std::int64_t, 3>, 4> q;
    for (int p = 0; p < 2; ++p)
      for (int c = 0; c < 3; ++c) q[p][c] = wide(random) / 4;
    if (kind == 0)
      for (int p = 0; p < 2; ++p) q[p][i] = s * q[p][j];
    if (kind == 1) q[1][k] = q[0][k];
    if (kind == 2) q[1] = q[0];
    if (kind == 3)  // a plane that does not hold d: never a zero once off the line
      for (int p = 0; p < 2; ++p) q[p][i] = -s * q[p][j];
    const std::int64_t t = small(random);
    for (int c = 0; c < 3; ++c) q[2][c] = q[0][c] + t * (q[1][c] - q[0][c]);
    if (n / 60 % 2 == 1) {
      // A unit off the line, within the kind's plane.
      if (kind == 0) q[2][j] += 1, q[2][i] += s;
      if (kind == 1) q[2][i] += 1;
      if (kind == 2) q[2][k] += 1;
      if (kind == 3) q[2][j] += 1, q[2][i] -= s;
    }
    for (int c = 0; c < 3; ++c) q[3][c] = q[0][c] + d[c];
    std::array<Point3, 3> p;
    for (int a = 0; a < 3; ++a)
      for (int c = 0; c < 3; ++c) p[a][c] = double(q[a][c]) * 0x1p-30;
    const int exact = exactSign(q);
    kinds_zero += exact == 0;
    kinds_near += exact != 0;
    ASSERT_EQ(OrientAlong(p[0], p[1], p[2], d), exact) << "case " << n;
  }
  EXPECT_GT(kinds_zero, 2000);
  EXPECT_GT(kinds_near, 1000);
  // Coordinates far from unit size.
  EXPECT_EQ(OrientAlong({1e300, 0, 0}, {0, 1e300, 0}, {0, 0, 1e300}, {1, 1, 1}), 1);
  EXPECT_EQ(OrientAlong({1e-300, 0, 0}, {0, 1e-300, 0}, {0, 0, 1e-300}, {-1, -1, -1}), -1);
  EXPECT_EQ(OrientAlong({0, 0, 0}, {1e-300, -1e-300, 0}, {1e300, 1e300, 1e300}, {1, 1, 1}), 0);
  EXPECT_EQ(OrientAlong({0, 0, 0}, {1e-300, -1e-300, 0}, {1e300, 1e300, 1e300}, {1, 1, -1}), -1);
}

TEST(Predicates, DoublesFarApartInScale) {
  // A point a hair off the plane z = 0 among coordinates of 1e300: only
  // exact arithmetic sees the hair.
  const Point3 a{1e300, 0, 0}, b{0, 1e300, 0}, c{-1e300, -1e300, 0};
  EXPECT_EQ(Orient3d(a, b, c, {3, 5, 4.9406564584124654e-324}), 1);
  EXPECT_EQ(Orient3d(a, b, c, {3, 5, -4.9406564584124654e-324}), -1);
  EXPECT_EQ(Orient3d(a, b, c, {3, 5, 0}), 0);
  EXPECT_EQ(Orient3d(a, b, c, {1.7976931348623157e308, -1.7976931348623157e308, 1e-300}), 1);
}

TEST(Predicates, PlaneSideAnswersAsOrient3d) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (const auto& q : NearlyFlatQuads(2000)) {
    std::array<Point3, 4> p;
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) p[i][k] = double(q[i][k]) * 0x1p-20;
    const PlaneSide side(p[0], p[1], p[2]);
    ASSERT_EQ(side(p[3]), Orient3d(p[0], p[1], p[2], p[3]));
    const Point3 far{unit(random), unit(random), unit(random)};
    ASSERT_EQ(side(far), Orient3d(p[0], p[1], p[2], far));
  }
  // Triangles that keep one coordinate (a flat face, a straight wall), either
  // way round, against points on their level, a hair beside it and far off.
  for (int level = 0; level < 3; ++level)
    for (int n = 0; n < 500; ++n) {
      std::array<Point3, 3> t;
      const double at = unit(random);
      for (auto& corner : t)
        for (int k = 0; k < 3; ++k) corner[k] = k == level ? at : unit(random);
      if (n % 2) std::swap(t[1], t[2]);
      const PlaneSide side(t[0], t[1], t[2]);
      for (const double off :
           {0.0, std::nextafter(at, 2.0) - at, std::nextafter(at, -2.0) - at, unit(random)}) {
        Point3 p{unit(random), unit(random), unit(random)};
        p[level] = at + off;
        ASSERT_EQ(side(p), Orient3d(t[0], t[1], t[2], p)) << "level " << level << " off " << off;
      }
    }
}

// ---------------------------------------------------------------------------
// Meshes that show each fault

struct MeshCase {
  std::string name;
  std::vector<Point3> vertices;
  std::vector<Tri> triangles;
  MeshCheck expected;
};

void PrintTo(const MeshCase& c, std::ostream* out) { *out << c.name; }

// A tetrahedron with outward faces.
//
//        3
//       /|\        0 = (0,0,0), 1 = (1,0,0), 2 = (0,1,0), 3 = (0,0,1)
//      / | \       faces 0 2 1, 0 1 3, 1 2 3, 2 0 3
//     0--|--2
//      \ | /
//        1
std::vector<Point3> TetraPoints(Point3 at = {0, 0, 0}, double size = 1) {
  return {{at[0], at[1], at[2]},
          {at[0] + size, at[1], at[2]},
          {at[0], at[1] + size, at[2]},
          {at[0], at[1], at[2] + size}};
}
const std::vector<Tri> kTetraFaces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};

std::vector<Tri> Shifted(std::vector<Tri> tris, std::uint32_t by) {
  for (auto& t : tris)
    for (auto& v : t) v += by;
  return tris;
}

MeshCase Join(std::string name, const std::vector<Point3>& p1, const std::vector<Tri>& t1,
              const std::vector<Point3>& p2, const std::vector<Tri>& t2) {
  MeshCase c{std::move(name), p1, t1, {}};
  c.vertices.insert(c.vertices.end(), p2.begin(), p2.end());
  const auto moved = Shifted(t2, static_cast<std::uint32_t>(p1.size()));
  c.triangles.insert(c.triangles.end(), moved.begin(), moved.end());
  return c;
}

std::vector<MeshCase> Cases() {
  std::vector<MeshCase> cases;
  cases.push_back({"tetrahedron", TetraPoints(), kTetraFaces, {}});
  {
    MeshCase c{"one face turned", TetraPoints(), kTetraFaces, {}};
    c.triangles[0] = {0, 1, 2};
    c.expected.misoriented_edges = 3;
    cases.push_back(c);
  }
  {
    MeshCase c{"one face missing", TetraPoints(), {kTetraFaces.begin() + 1, kTetraFaces.end()}, {}};
    c.expected.open_edges = 3;
    cases.push_back(c);
  }
  {
    // A third triangle hung on the edge 0-1, standing straight down.
    MeshCase c{"three triangles on one edge", TetraPoints(), kTetraFaces, {}};
    c.vertices.push_back({0.5, 0, -1});
    c.triangles.push_back({0, 1, 4});
    c.expected.crowded_edges = 1;
    c.expected.open_edges = 2;
    cases.push_back(c);
  }
  {
    // Two tetrahedra sharing vertex 0 by its number, back to back.
    auto other = TetraPoints({0, 0, 0}, -1);
    other[0] = {0, 0, 0};
    MeshCase c = Join("two solids through one vertex", TetraPoints(), kTetraFaces, {}, {});
    c.vertices.insert(c.vertices.end(), other.begin() + 1, other.end());
    for (auto t : kTetraFaces) {
      for (auto& v : t) v = v == 0 ? 0 : v + 3;
      c.triangles.push_back(t);
    }
    c.expected.pinched_vertices = 1;
    cases.push_back(c);
  }
  {
    // The same two, each with a vertex of its own at the common point: they
    // touch there, which only the coordinates tell.
    MeshCase c = Join("two solids touching at a point", TetraPoints(), kTetraFaces,
                      TetraPoints({0, 0, 0}, -1), kTetraFaces);
    c.expected.intersecting_pairs = 9;  // every face at the point with every one of the other's
    c.expected.coplanar_pairs = 3;      // the faces on x = 0, y = 0 and z = 0 meet in their planes
    cases.push_back(c);
  }
  {
    // A small tetrahedron whose corner lies exactly on the big one's face
    // x + y + z = 1, and another a hair (one unit in the last place) off it.
    MeshCase touching = Join("a corner exactly on a face", TetraPoints(), kTetraFaces,
                             TetraPoints({0.25, 0.25, 0.5}, 0.125), kTetraFaces);
    touching.expected.intersecting_pairs = 3;  // the big face against the three faces at the corner
    cases.push_back(touching);
    const double hair = std::nextafter(0.5, 1.0);
    MeshCase apart = Join("a corner a hair off a face", TetraPoints(), kTetraFaces,
                          TetraPoints({0.25, 0.25, hair}, 0.125), kTetraFaces);
    cases.push_back(apart);
  }
  {
    MeshCase c =
        Join("two solids crossing", TetraPoints(), kTetraFaces, TetraPoints({0.2, 0.2, 0.2}, 1), kTetraFaces);
    c.expected.intersecting_pairs = 3;  // the small one's three faces at its corner cross the big slope
    cases.push_back(c);
  }
  {
    // A face folded back onto its neighbour in one plane: 0 1 2 and 1 0 3
    // with 3 on 2's side of the edge, as a flat face that runs out and back.
    MeshCase c{
        "a fin folded flat", {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0.5, 0}}, {{0, 1, 2}, {1, 0, 3}}, {}};
    c.expected.open_edges = 4;
    c.expected.intersecting_pairs = 1;
    c.expected.coplanar_pairs = 1;
    cases.push_back(c);
  }
  {
    // Corners on one line: no area, and left out of the pair tests.
    MeshCase c{"corners on one line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, {{0, 1, 2}}, {}};
    c.expected.open_edges = 3;
    c.expected.degenerate_triangles = 1;
    cases.push_back(c);
  }
  {
    // Its edges 0-1 and 1-0 close on each other; it has no area.
    MeshCase c{"a corner repeated", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 1}}, {}};
    c.expected.degenerate_triangles = 1;
    cases.push_back(c);
  }
  return cases;
}

class MeshChecks : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshChecks, CountsEachFault) {
  const MeshCase& c = GetParam();
  const MeshCheck got = CheckMesh(c.vertices, c.triangles);
  const MeshCheck& want = c.expected;
  EXPECT_EQ(got.finite, want.finite);
  EXPECT_EQ(got.open_edges, want.open_edges);
  EXPECT_EQ(got.crowded_edges, want.crowded_edges);
  EXPECT_EQ(got.misoriented_edges, want.misoriented_edges);
  EXPECT_EQ(got.pinched_vertices, want.pinched_vertices);
  EXPECT_EQ(got.degenerate_triangles, want.degenerate_triangles);
  EXPECT_EQ(got.intersecting_pairs, want.intersecting_pairs);
  EXPECT_EQ(got.coplanar_pairs, want.coplanar_pairs);
  const bool sound = want.open_edges + want.crowded_edges + want.misoriented_edges + want.pinched_vertices +
                         want.degenerate_triangles + want.intersecting_pairs ==
                     0;
  EXPECT_EQ(got.sound(), sound);
  EXPECT_EQ(CheckMesh(c.vertices, c.triangles, CheckScope::kUntilAFault).sound(), sound)
      << "a check that stops at the first fault";
}

INSTANTIATE_TEST_SUITE_P(Faults, MeshChecks, testing::ValuesIn(Cases()), [](const auto& param_info) {
  std::string name;
  for (char c : param_info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(MeshCheck, CoordinatesThatAreNotFinite) {
  auto points = TetraPoints();
  points[3][2] = NAN;
  const MeshCheck check = CheckMesh(points, kTetraFaces);
  EXPECT_FALSE(check.finite);
  EXPECT_FALSE(check.sound());
  EXPECT_TRUE(check.closed());
}

// Two triangles that touch at one point, each at its box's end there: the
// low end of one box meets the high end of the other at a coordinate that
// no float holds (0.1 and 0.7 lie between floats, nearer the one above and
// the one below). The boxes the check sorts in floats must hold the
// doubles' boxes, each end rounded outward, or the touch is missed; at unit
// size and far from it, where the boxes are scaled by a power of two first.
TEST(MeshCheck, BoxesThatMeetBetweenFloatsAreSeenToMeet) {
  for (const double x : {0.1, 0.7, -0.1, -0.7})
    for (const int exponent : {0, 600, -600}) {
      SCOPED_TRACE(testing::Message() << "x " << x << " at 2^" << exponent);
      auto at = [&](double a, double b, double c) {
        return Point3{std::ldexp(a, exponent), std::ldexp(b, exponent), std::ldexp(c, exponent)};
      };
      // Below x the first triangle, above it the second; they meet only at
      // (x, 0.1, 0.3), a corner of each (two vertices of one place).
      const std::vector<Point3> points{at(x, 0.1, 0.3), at(x - 1, 1, 0.5), at(x - 1, -1, 0.2),
                                       at(x, 0.1, 0.3), at(x + 1, 1, 0.1), at(x + 1, -1, 0.6)};
      const std::vector<std::array<std::uint32_t, 3>> faces{{0, 1, 2}, {3, 4, 5}};
      EXPECT_EQ(CheckMesh(points, faces).intersecting_pairs, 1u);
      const std::uint32_t both[] = {0, 1};
      EXPECT_TRUE(AnyTwoMeet(points, faces, both));
      // Along the other axes too: the same triangles with x and z swapped.
      std::vector<Point3> swapped = points;
      for (Point3& p : swapped) std::swap(p[0], p[2]);
      EXPECT_EQ(CheckMesh(swapped, faces).intersecting_pairs, 1u);
    }
}

TEST(MeshCheck, AFoldTheRoundedDifferencesHide) {
  // Two triangles in the plane z = 0 over the edge pq, their far corners c
  // and d on the same side of it: one folds over the other. From p the
  // differences to q and to d round to the same numbers.
  const Point3 p{1, 1, 0}, q{1e-20, 0, 0}, c{0, 1, 0}, d{0, 1e-20, 0};
  const TrianglePair pair = CheckTrianglePair({p, q, c}, {q, p, d}, {1, 0, -1});
  EXPECT_TRUE(pair.meet);
  EXPECT_TRUE(pair.coplanar);
}

TEST(MeshCheck, FlatFanAroundAPoleIsSpared) {
  // A flat disc of many wedges around its centre, closed by a cone below:
  // sound, and the wedges that share only the centre do not meet.
  const int n = 200;
  std::vector<Point3> p{{0, 0, 0}, {0, 0, -1}};
  std::vector<Tri> t;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    p.push_back({std::cos(a), std::sin(a), 0});
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t here = 2 + k, next = 2 + (k + 1) % n;
    t.push_back({0, here, next});
    t.push_back({1, next, here});
  }
  EXPECT_TRUE(CheckMesh(p, t).sound());
  // The same disc with one wedge reaching across two others: it overlaps them.
  std::vector<Tri> folded = t;
  folded[0] = {0, 2, 5};
  EXPECT_GT(CheckMesh(p, folded).intersecting_pairs, 0u);
}

// Every pair of triangles with area of a mesh tried in turn, as the check
// would without sparing the fans around a vertex: the counts to match.
MeshCheck PairByPair(const std::vector<Point3>& p, const std::vector<Tri>& t) {
  MeshCheck check;
  auto withArea = [&](const Tri& x) {
    if (x[0] == x[1] || x[1] == x[2] || x[0] == x[2]) return false;
    for (int drop = 0; drop < 3; ++drop)
      if (Orient2d(p[x[0]], p[x[1]], p[x[2]], drop) != 0) return true;
    return false;
  };
  for (std::size_t a = 0; a < t.size(); ++a)
    for (std::size_t b = a + 1; b < t.size(); ++b) {
      if (!withArea(t[a]) || !withArea(t[b])) continue;
      std::array<int, 3> shared{-1, -1, -1};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (t[a][i] == t[b][j]) shared[i] = j;
      const TrianglePair pair = CheckTrianglePair({p[t[a][0]], p[t[a][1]], p[t[a][2]]},
                                                  {p[t[b][0]], p[t[b][1]], p[t[b][2]]}, shared);
      check.intersecting_pairs += pair.meet;
      check.coplanar_pairs += pair.coplanar;
    }
  return check;
}

TEST(MeshCheck, SparedFansHideNoPairThatMeets) {
  // Double cones on a small lattice: a ring of points between two apexes,
  // some on the apexes' level (a flat face meets the wall there, as at the
  // corner of a profile), some out of turn, so that the fans around ring
  // points and apexes fold, touch or lie flat. The fans the check spares
  // must hide no pair that meets: the same counts as every pair tried.
  std::mt19937 random(3801);
  std::uniform_int_distribution<int> lattice(-3, 3), ring(4, 9), jitter(0, 5);
  int faulty = 0;
  for (int n = 0; n < 3000; ++n) {
    const int count = ring(random);
    const double scale = n % 2 == 0 ? 1 : 0.1;  // not a power of two: the filters' rounding too
    std::vector<Point3> p{{0, 0, lattice(random) * scale + 4 * scale}, {0, 0, -4 * scale}};
    for (int k = 0; k < count; ++k) {
      const double angle = 2 * std::numbers::pi * k / count;
      // On a lattice of tenths of the radius, or off it at a jitter.
      const double r = 3 + (jitter(random) == 0 ? lattice(random) : 0);
      double x = std::round(r * std::cos(angle) * 10) / 10, y = std::round(r * std::sin(angle) * 10) / 10;
      if (jitter(random) == 0) std::swap(x, y);
      const double z = jitter(random) < 2 ? p[0][2] : lattice(random) * scale;
      p.push_back({x * scale, y * scale, z});
    }
    std::vector<Tri> t;
    for (std::uint32_t k = 0; k < std::uint32_t(count); ++k) {
      const std::uint32_t here = 2 + k, next = 2 + (k + 1) % count;
      t.push_back({0, here, next});
      t.push_back({1, next, here});
    }
    const MeshCheck check = CheckMesh(p, t), every = PairByPair(p, t);
    ASSERT_EQ(check.intersecting_pairs, every.intersecting_pairs) << "cone " << n;
    ASSERT_EQ(check.coplanar_pairs, every.coplanar_pairs) << "cone " << n;
    faulty += every.intersecting_pairs > 0;
  }
  EXPECT_GT(faulty, 300);
  EXPECT_LT(faulty, 2700);
}

// ---------------------------------------------------------------------------
// Meshes of the generator's grids//
// --------------------------------------------------------------------------- Meshes of the generator's
// grids: faults the builder mends, and faults that are the grid's own and stay, named by the check

MeshCheck CheckOf(const GeneratorSettings& settings, Precision precision) {
  const auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface(settings, grid.get());
  const Mesh mesh = BuildMesh(*grid, precision);
  return CheckMesh(mesh.vertices, mesh.triangles);
}

std::string Describe(const GeneratorSettings& s, Precision precision) {
  return "Type=" + std::to_string(s.Type) + " Aspect rate=" + std::to_string(s.AspectRate) +
         " Count=" + std::to_string(s.Count) + " Depth=" + std::to_string(s.Depth) +
         " Crystallized=" + std::to_string(s.Crystallized) +
         (precision == Precision::kFloat ? " floats" : " doubles");
}

TEST(BuiltMeshes, FlatFacesThatFoldBackLoseTheirFin) {
  // A negative Depth puts the valley radius beyond the outer one: the solid's
  // bottom and top faces, and the ring's top face, run out and back in their
  // own plane. Without the fin the solid is the same, and sound.
  for (int type : {0, 1})
    for (int aspect : {0, 1, 2})
      for (int count : {1, 2, 3, 8})
        for (double depth : {-1.0, -10.0})
          for (bool crystallized : {false, true}) {
            if (type == 1 && !crystallized && depth < -5) continue;  // the bore reaches the wall: see below
            for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
              const GeneratorSettings s{type, aspect, count, depth, crystallized};
              EXPECT_TRUE(CheckOf(s, precision).sound()) << Describe(s, precision);
            }
          }
  for (Precision precision : {Precision::kFloat, Precision::kDouble})
    for (int aspect : {0, 1, 2})
      EXPECT_TRUE(CheckOf({0, aspect, 2, -50, false}, precision).sound()) << aspect;
}

TEST(BuiltMeshes, LobesThatMeetAtTheAxisShareNoEdgeBetweenMoreThanTwo) {
  // At Depth 127 an even Count brings two valleys onto the axis together:
  // the lobes touch along it. Every edge keeps two triangles, and no edge is
  // left open; the touch is what the check reports. Just past 127 too, and
  // for every profile. The shell's walls cross there: where parting them
  // would turn quads that are not flat (triangles through the wall), the
  // mesh is the grid's own, whose crossing walls the check reports.
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (int count : {2, 4, 6, 8, 12, 16})
        for (double depth : {127.0, 127.0001})
          for (bool crystallized : {false, true})
            for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
              const GeneratorSettings s{type, aspect, count, depth, crystallized};
              const MeshCheck check = CheckOf(s, precision);
              EXPECT_EQ(check.open_edges, 0u) << Describe(s, precision);
              // Not crystallized, the rows beside the axis hold slivers that
              // are only nearly flat: where those stay, the lobes cannot be
              // parted on the grid's surface either.
              if ((type == 2 || (depth == 127 && !crystallized)) && check.crowded_edges > 0) {
                EXPECT_GT(check.intersecting_pairs, 0u) << Describe(s, precision);
              } else {
                EXPECT_EQ(check.crowded_edges, 0u) << Describe(s, precision);
              }
              EXPECT_EQ(check.misoriented_edges, 0u) << Describe(s, precision);
              if (type == 0 && depth == 127) {
                EXPECT_GT(check.intersecting_pairs, 0u) << Describe(s, precision);
              }
            }
}

TEST(BuiltMeshes, PointsThatNearlyMeetLeaveNoTriangleWithoutArea) {
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (double depth : {126.9999, 126.99999999})
        for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
          const GeneratorSettings s{type, aspect, 1, depth, false};
          const MeshCheck check = CheckOf(s, precision);
          // Within 1e-10 of 127 the solid's valley row lies on the axis but
          // for the last bits: its slivers, flat only in floats, are the
          // grid's own and stay, said to have no area.
          if (type == 0 && aspect < 2 && depth > 126.9999 && precision == Precision::kFloat) {
            EXPECT_FALSE(check.sound()) << Describe(s, precision);
            continue;
          }
          EXPECT_EQ(check.degenerate_triangles, 0u) << Describe(s, precision);
        }
}

TEST(BuiltMeshes, FaultsOfTheGridItselfAreNamed) {
  struct Case {
    GeneratorSettings settings;
    bool sound;
  };
  const Case cases[] = {
      {{2, 0, 3, 115, false}, true},   // the shell's walls just apart
      {{2, 0, 3, 120, false}, false},  // ... and crossing
      {{2, 0, 3, 125, true}, false},
      {{3, 0, 3, 117, false}, true},        // the wire's cross-section fits the turns
      {{3, 0, 3, 126, false}, false},       // ... and does not
      {{0, 0, 3, 127, true}, true},         // one valley at a time on the axis
      {{0, 0, 3, 127, false}, false},       // ... with slivers the grid has only nearly flat
      {{0, 0, 1, 127.0001, false}, false},  // the valley past the axis
      {{1, 0, 3, -112, true}, true},
      {{1, 0, 3, -120, true}, false},  // the bore corners reach the outer wall
      {{0, 0, 8, 253.99, false}, false},
  };
  for (const Case& c : cases)
    for (Precision precision : {Precision::kFloat, Precision::kDouble})
      EXPECT_EQ(CheckOf(c.settings, precision).sound(), c.sound) << Describe(c.settings, precision);
}

TEST(BuiltMeshes, AScaleByAPowerOfTwoScalesTheMeshAndNothingElse) {
  // Far from unit size the squared lengths and areas the builder weighs would
  // overflow or fall below the doubles: the mesh must still be the unit
  // mesh's triangles over its vertices times the scale, and as sound.
  for (int type : {0, 1, 2, 3})
    for (double depth : {-10.0, 32.0}) {
      const GeneratorSettings s{type, 0, 3, depth, false};
      const auto grid = std::make_unique<SurfaceGrid>();
      GenerateSurface(s, grid.get());
      const Mesh unit = BuildMesh(*grid, Precision::kDouble);
      const bool sound = CheckMesh(unit.vertices, unit.triangles).sound();
      for (int power : {-1000, -600, -130, 130, 600, 1000}) {
        const Mesh scaled = BuildMesh(*grid, Precision::kDouble, std::ldexp(1.0, power));
        ASSERT_EQ(scaled.triangles, unit.triangles) << Describe(s, Precision::kDouble) << " at 2^" << power;
        ASSERT_EQ(scaled.vertices.size(), unit.vertices.size());
        for (std::size_t v = 0; v < unit.vertices.size(); ++v)
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(scaled.vertices[v][k], std::ldexp(unit.vertices[v][k], power)) << v;
        EXPECT_EQ(CheckMesh(scaled.vertices, scaled.triangles).sound(), sound) << power;
      }
    }
}

TEST(BuiltMeshes, SoundnessAloneIsToldAsTheWholeCheckTellsIt) {
  // BuildsSoundMesh and a check that stops at its first fault answer as the
  // whole check of BuildMesh's mesh, folds, touches and crossings included.
  int unsound = 0;
  for (int type : {0, 1, 2, 3})
    for (int count : {0, 1, 2, 3})
      for (double depth : {-120.0, -40.0, -19.0, -1.0, 24.0, 118.0, 126.9999, 127.0, 200.0})
        for (bool crystallized : {false, true})
          for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
            const GeneratorSettings s{type, 0, count, depth, crystallized};
            const auto grid = std::make_unique<SurfaceGrid>();
            GenerateSurface(s, grid.get());
            const Mesh mesh = BuildMesh(*grid, precision);
            const bool sound = CheckMesh(mesh.vertices, mesh.triangles).sound();
            unsound += !sound;
            EXPECT_EQ(BuildsSoundMesh(*grid, precision), sound) << Describe(s, precision);
            EXPECT_EQ(CheckMesh(mesh.vertices, mesh.triangles, CheckScope::kUntilAFault).sound(), sound)
                << Describe(s, precision);
          }
  EXPECT_GT(unsound, 0) << "the table has shapes that are not sound";
}

TEST(BuiltMeshes, TheCountsDoNotDependOnTheOrderOfTheTriangles) {
  // The check walks a mesh's triangles in their order (a grid's rows) or,
  // out of any such order, by place: the same counts either way, the
  // corners of each triangle turned round or not, for sound shapes and for
  // ones that cross, touch or fold.
  int faulty = 0;
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 2})
      for (double depth : {-120.0, -40.0, 24.0, 120.0, 127.0}) {
        const GeneratorSettings s{type, aspect, 4, depth, false};
        const auto grid = std::make_unique<SurfaceGrid>();
        GenerateSurface(s, grid.get());
        const Mesh mesh = BuildMesh(*grid, Precision::kFloat);
        const MeshCheck want = CheckMesh(mesh.vertices, mesh.triangles);
        faulty += !want.sound();
        std::mt19937 random(type * 100 + aspect);
        for (const bool shuffle : {false, true}) {
          std::vector<Tri> triangles = mesh.triangles;
          if (shuffle) std::shuffle(triangles.begin(), triangles.end(), random);
          for (std::size_t t = 0; t < triangles.size(); ++t)
            std::rotate(triangles[t].begin(), triangles[t].begin() + t % 3, triangles[t].end());
          const MeshCheck got = CheckMesh(mesh.vertices, triangles);
          const std::string what = Describe(s, Precision::kFloat) + (shuffle ? " shuffled" : " turned");
          EXPECT_EQ(got.open_edges, want.open_edges) << what;
          EXPECT_EQ(got.crowded_edges, want.crowded_edges) << what;
          EXPECT_EQ(got.misoriented_edges, want.misoriented_edges) << what;
          EXPECT_EQ(got.pinched_vertices, want.pinched_vertices) << what;
          EXPECT_EQ(got.degenerate_triangles, want.degenerate_triangles) << what;
          EXPECT_EQ(got.intersecting_pairs, want.intersecting_pairs) << what;
          EXPECT_EQ(got.coplanar_pairs, want.coplanar_pairs) << what;
          EXPECT_EQ(CheckMesh(mesh.vertices, triangles, CheckScope::kUntilAFault).sound(), want.sound())
              << what;
        }
      }
  EXPECT_GT(faulty, 5) << "the table has shapes that are not sound";
}

}  // namespace
}  // namespace lobra::mesh
