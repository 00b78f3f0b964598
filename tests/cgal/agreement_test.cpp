// The exact mesh check against an independent exact checker, CGAL's
// (test-only: its licence is the GPL, and nothing of the product links it).
//
// - Pairs of triangles on a small integer lattice, most of them sharing a
//   vertex or an edge, touching, lying in one plane or collinear: our pair
//   test against CGAL's exact predicates, with the rule CGAL's own mesh
//   check applies to shared vertices and edges.
// - The settings space: every profile and grid, Depths from -60 to 260 in
//   steps of a half, each with a Count from -2 to 16, a filling and a
//   precision in turn (so every Count meets Depths all along the range in
//   both fillings and both precisions), and every Count at the Depths where
//   faults begin. Our check and CGAL's self_intersections (after
//   orient_polygon_soup, which gives every fan its own vertex) must agree,
//   case by case, on whether the surface crosses, overlaps or touches
//   itself. The profile and grid to run come from the environment, so CTest
//   runs them side by side.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "generator/surface.h"
#include "mesh/check.h"
#include "mesh/mesh.h"
#include "mesh/predicates.h"

namespace lobra::mesh {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalPoint = Kernel::Point_3;

CgalPoint ToCgal(const Point3& p) { return {p[0], p[1], p[2]}; }

// CGAL's rule for two faces of a mesh (Self_intersections.h): sharing an
// edge, they meet when coplanar with the far corners on one side; sharing a
// vertex, when the edge of either opposite it meets the other; otherwise
// when they intersect at all.
bool CgalMeet(const std::array<Point3, 3>& a, const std::array<Point3, 3>& b,
              const std::array<int, 3>& shared) {
  int count = 0;
  for (int s : shared) count += s >= 0;
  const Kernel::Triangle_3 ta(ToCgal(a[0]), ToCgal(a[1]), ToCgal(a[2]));
  const Kernel::Triangle_3 tb(ToCgal(b[0]), ToCgal(b[1]), ToCgal(b[2]));
  if (count == 2) {
    int i = 0;
    while (shared[i] < 0 || shared[(i + 1) % 3] < 0) ++i;
    const int far_b = 3 - shared[i] - shared[(i + 1) % 3];
    const CgalPoint p = ToCgal(a[i]), q = ToCgal(a[(i + 1) % 3]), r = ToCgal(a[(i + 2) % 3]),
                    s = ToCgal(b[far_b]);
    // The edge p q, a's far corner r, b's s: s on r's side of the edge.
    return CGAL::coplanar(p, q, r, s) && CGAL::coplanar_orientation(p, q, r, s) == CGAL::POSITIVE;
  }
  if (count == 1) {
    int i = 0;
    while (shared[i] < 0) ++i;
    const int j = shared[i];
    const Kernel::Segment_3 opposite_a(ToCgal(a[(i + 1) % 3]), ToCgal(a[(i + 2) % 3]));
    const Kernel::Segment_3 opposite_b(ToCgal(b[(j + 1) % 3]), ToCgal(b[(j + 2) % 3]));
    return CGAL::do_intersect(ta, opposite_b) || CGAL::do_intersect(tb, opposite_a);
  }
  return CGAL::do_intersect(ta, tb);
}

std::string Print(const std::array<Point3, 3>& t) {
  std::ostringstream out;
  for (const auto& p : t) out << "(" << p[0] << ", " << p[1] << ", " << p[2] << ") ";
  return out.str();
}

TEST(CgalAgreement, TrianglePairsOnALattice) {
  // Coordinates from a lattice of five values a side, so that corners fall
  // on each other's lines and planes often; shared corners by construction.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> coordinate(-2, 2), sharing(0, 2);
  const double scale = 0.1;  // not a power of two: the filters' rounding is tried too
  int compared = 0, met = 0;
  for (int n = 0; n < 200000; ++n) {
    std::array<Point3, 3> a, b;
    for (auto* t : {&a, &b})
      for (auto& p : *t)
        for (double& c : p) c = coordinate(random) * scale;
    std::array<int, 3> shared{-1, -1, -1};
    const int share = sharing(random);
    for (int k = 0; k < share; ++k) {
      b[k] = a[(k + 1) % 3];
      shared[(k + 1) % 3] = k;
    }
    // Both need area, as in a mesh check.
    const Kernel::Triangle_3 ta(ToCgal(a[0]), ToCgal(a[1]), ToCgal(a[2]));
    const Kernel::Triangle_3 tb(ToCgal(b[0]), ToCgal(b[1]), ToCgal(b[2]));
    if (ta.is_degenerate() || tb.is_degenerate()) continue;
    const bool ours = CheckTrianglePair(a, b, shared).meet;
    const bool cgal = CgalMeet(a, b, shared);
    ++compared;
    met += cgal;
    ASSERT_EQ(ours, cgal) << "pair " << n << " sharing " << share << ": " << Print(a) << " and " << Print(b);
  }
  EXPECT_GT(compared, 100000);
  EXPECT_GT(met, compared / 10);  // the lattice gives many meetings to tell apart
}

TEST(CgalAgreement, PredicatesOnCoordinatesFarApartInSize) {
  // Points whose coordinates lie far apart in size, as a wire's at Depth
  // 1e308 do (1e306 across, 0.04 thick): on each axis of its own, a
  // coordinate is of one of a few sizes, or zero, or another point's (so
  // that edges run along the axes and points share coordinates); sums and
  // differences of such sizes leave most of the determinants to exact
  // arithmetic, some of the differences beyond the doubles' range.
  std::mt19937_64 random(20270103);
  std::uniform_int_distribution<int> pick(0, 7), sign(0, 1);
  std::uniform_real_distribution<double> mantissa(0.5, 1);
  constexpr int kSizes[] = {1023, 1016, 300, 0, -6, -60, -1000};
  int compared = 0, zeros = 0;
  for (int n = 0; n < 20000; ++n) {
    std::array<Point3, 4> p;
    // Sizes of each axis for this case: two of them, so that the points
    // mix them.
    int size[3][2];
    for (auto& axis : size)
      for (int& s : axis) s = kSizes[pick(random) % 7];
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) {
        const int choice = pick(random);
        if (choice == 0) {
          p[i][k] = 0;
        } else if (choice <= 2 && i > 0) {
          p[i][k] = p[pick(random) % i][k];
        } else {
          const double value = std::ldexp(mantissa(random), size[k][choice % 2]);
          p[i][k] = sign(random) ? -value : value;
        }
      }
    const int ours = Orient3d(p[0], p[1], p[2], p[3]);
    const int cgal = CGAL::orientation(ToCgal(p[0]), ToCgal(p[1]), ToCgal(p[2]), ToCgal(p[3]));
    ASSERT_EQ(ours, cgal) << "case " << n;
    ASSERT_EQ(PlaneSide(p[0], p[1], p[2])(p[3]), cgal) << "case " << n;
    for (int drop = 0; drop < 3; ++drop) {
      const int i = (drop + 1) % 3, j = (drop + 2) % 3;
      using Point2 = Kernel::Point_2;
      const int flat =
          CGAL::orientation(Point2(p[0][i], p[0][j]), Point2(p[1][i], p[1][j]), Point2(p[2][i], p[2][j]));
      ASSERT_EQ(Orient2d(p[0], p[1], p[2], drop), flat) << "case " << n << " across " << drop;
    }
    ++compared;
    zeros += cgal == 0;
  }
  EXPECT_GT(zeros, compared / 20);  // points in one plane among them
}

// CGAL's verdict on a mesh: whether it crosses, overlaps or touches itself,
// or has a triangle without area, once every fan has a vertex of its own.
bool CgalFindsAFault(const Mesh& mesh) {
  std::vector<CgalPoint> points;
  points.reserve(mesh.vertices.size());
  for (const auto& v : mesh.vertices) points.push_back(ToCgal(v));
  std::vector<std::vector<std::size_t>> polygons;
  for (const auto& t : mesh.triangles) polygons.push_back({t[0], t[1], t[2]});
  namespace PMP = CGAL::Polygon_mesh_processing;
  const bool oriented = PMP::orient_polygon_soup(points, polygons);
  CGAL::Surface_mesh<CgalPoint> surface;
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return !oriented || PMP::does_self_intersect(surface);
}

// Ours: the same, in our words. A pinched vertex or an edge of more than two
// triangles is a place where the surface touches itself, which CGAL sees
// once each has vertices of their own. (How the faces are turned CGAL's
// soup orientation mends, and the builder's meshes are all turned one way.)
bool WeFindAFault(const MeshCheck& check) {
  return check.intersecting_pairs > 0 || check.degenerate_triangles > 0 || check.pinched_vertices > 0 ||
         check.crowded_edges > 0;
}

std::string Describe(const GeneratorSettings& s, Precision precision) {
  std::ostringstream out;
  out.precision(17);
  out << "Type=" << s.Type << " Aspect rate=" << s.AspectRate << " Count=" << s.Count << " Depth=" << s.Depth
      << " Crystallized=" << s.Crystallized << (precision == Precision::kFloat ? " (floats)" : " (doubles)");
  return out.str();
}

TEST(CgalAgreement, TheSettingsSpace) {
  const char* shard = std::getenv("LOBRA_CGAL_TYPE");
  const char* aspect_shard = std::getenv("LOBRA_CGAL_ASPECT");
  ASSERT_TRUE(shard != nullptr && aspect_shard != nullptr)
      << "LOBRA_CGAL_TYPE and LOBRA_CGAL_ASPECT name the profile and grid to run";
  const int type = std::atoi(shard), aspect = std::atoi(aspect_shard);
  struct Case {
    int count;
    double depth;
    bool crystallized;
    Precision precision;
  };
  std::vector<Case> space;
  constexpr int kCounts = 19;  // -2 to 16
  for (int i = 0; i <= 640; ++i)
    space.push_back({-2 + (7 * i) % kCounts, -60 + 0.5 * i, (i / kCounts) % 2 == 1,
                     i % 2 == 0 ? Precision::kFloat : Precision::kDouble});
  // Where faults begin: just either side of each, at every Count.
  int n = 0;
  for (double depth : {-120.0, -113.0, -19.0, -1.0, 115.0, 117.0, 117.5, 118.5, 120.0, 126.0, 126.9999, 127.0,
                       127.0001, 253.99})
    for (int count = -2; count <= 16; ++count, ++n)
      space.push_back({count, depth, n % 2 == 1, (n / 2) % 2 == 0 ? Precision::kFloat : Precision::kDouble});

  const auto grid = std::make_unique<SurfaceGrid>();
  int cases = 0, faulty = 0;
  for (const Case& c : space) {
    const GeneratorSettings settings{type, aspect, c.count, c.depth, type != 3 && c.crystallized};
    GenerateSurface(settings, grid.get());
    const Mesh mesh = BuildMesh(*grid, c.precision);
    const bool ours = WeFindAFault(CheckMesh(mesh.vertices, mesh.triangles));
    const bool cgal = CgalFindsAFault(mesh);
    ++cases;
    faulty += cgal;
    EXPECT_EQ(ours, cgal) << Describe(settings, c.precision);
  }
  std::cout << "type " << type << ", aspect rate " << aspect << ": " << cases << " meshes, " << faulty
            << " with a fault\n";
}

TEST(CgalAgreement, MeshesFarFromUnitSize) {
  // Depths far beyond the settings space, in doubles as a picture checks
  // them: at 1.7e308 the wire is 1e306 across and 0.04 thick, slivers whose
  // orientations only integers of over a thousand bits decide, and the
  // other profiles fold over themselves at that size. The coarsest grid
  // along the rows, where a check of such a mesh is quickest.
  const auto grid = std::make_unique<SurfaceGrid>();
  int cases = 0, faulty = 0;
  for (int type = 0; type < 4; ++type)
    for (const double depth : {1.7e308, -1.7e308, 1e300, -1e250, 1e-300})
      for (const int count : {1, 4, 7}) {
        const GeneratorSettings settings{type, 2, count, depth, false};
        GenerateSurface(settings, grid.get());
        const Mesh mesh = BuildMesh(*grid, Precision::kDouble);
        const bool cgal = CgalFindsAFault(mesh);
        EXPECT_EQ(WeFindAFault(CheckMesh(mesh.vertices, mesh.triangles)), cgal)
            << Describe(settings, Precision::kDouble);
        ++cases;
        faulty += cgal;
      }
  EXPECT_EQ(cases, 60);
  std::cout << cases << " meshes far from unit size, " << faulty << " with a fault\n";
  EXPECT_GT(faulty, 10);         // the folds and the wire's slivers
  EXPECT_LT(faulty, cases - 5);  // and sound meshes of the same sizes
}

}  // namespace
}  // namespace lobra::mesh
