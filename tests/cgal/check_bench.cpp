// The exact mesh check beside the build of the mesh it checks and beside
// CGAL's self_intersections on the same mesh (test-only, as CGAL is), for
// every profile and grid at a Depth where the mesh is sound (24), one where
// the shell and the wire fold through themselves (120) and a negative one
// (-40). Float meshes, Count 5, Crystallized 0, as a host writes them.
//
// Each figure is the median of rounds in which the build, the check and
// CGAL's run in turn, so that the machine's drift falls on all alike. The
// aims: the check at most 5x the build and at most 0.5x CGAL's.
//
// Usage: lobra_check_bench [rounds]
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/version.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "generator/surface.h"
#include "mesh/check.h"
#include "mesh/mesh.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalPoint = Kernel::Point_3;
using Surface = CGAL::Surface_mesh<CgalPoint>;
namespace PMP = CGAL::Polygon_mesh_processing;

// The mesh as CGAL takes it: every fan with a vertex of its own.
Surface ToSurface(const lobra::mesh::Mesh& mesh) {
  std::vector<CgalPoint> points;
  for (const auto& v : mesh.vertices) points.emplace_back(v[0], v[1], v[2]);
  std::vector<std::vector<std::size_t>> polygons;
  for (const auto& t : mesh.triangles) polygons.push_back({t[0], t[1], t[2]});
  PMP::orient_polygon_soup(points, polygons);
  Surface surface;
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return surface;
}

template <class Call>
double Microseconds(int calls, const Call& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < calls; ++n) call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  constexpr int kCalls = 20;
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  std::printf("the exact check beside the build and CGAL %s's self_intersections\n", CGAL_VERSION_STR);
  std::printf("(%s; float meshes, Count 5, Crystallized 0; medians of %d rounds of %d calls)\n", date, rounds,
              kCalls);
  std::printf("%-7s %-7s %6s %-6s %9s %9s %11s %9s %11s\n", "profile", "grid", "Depth", "sound", "build us",
              "check us", "check/build", "CGAL us", "check/CGAL");
  struct Profile {
    const char* name;
    int type;
  };
  struct Grid {
    const char* name;
    int aspect;
  };
  bool met = true;
  const auto grid = std::make_unique<lobra::SurfaceGrid>();
  for (const Profile profile :
       {Profile{"solid", 0}, Profile{"ring", 1}, Profile{"shell", 2}, Profile{"wire", 3}})
    for (const Grid g : {Grid{"33x33", 0}, Grid{"65x17", 1}, Grid{"129x9", 2}})
      for (const double depth : {24.0, 120.0, -40.0}) {
        lobra::GenerateSurface({profile.type, g.aspect, 5, depth, false}, grid.get());
        const lobra::mesh::Mesh mesh = lobra::mesh::BuildMesh(*grid, lobra::Precision::kFloat);
        const lobra::MeshCheck check = lobra::mesh::CheckMesh(mesh.vertices, mesh.triangles);
        const Surface surface = ToSurface(mesh);
        std::vector<double> build, checking, cgal, against_build, against_cgal;
        for (int round = 0; round < rounds; ++round) {
          build.push_back(Microseconds(kCalls, [&] {
            const lobra::mesh::Mesh built = lobra::mesh::BuildMesh(*grid, lobra::Precision::kFloat);
            if (built.triangles.size() != mesh.triangles.size()) std::abort();
          }));
          checking.push_back(Microseconds(kCalls, [&] {
            if (lobra::mesh::CheckMesh(mesh.vertices, mesh.triangles).intersecting_pairs !=
                check.intersecting_pairs)
              std::abort();
          }));
          cgal.push_back(Microseconds(kCalls, [&] {
            std::vector<std::pair<Surface::Face_index, Surface::Face_index>> pairs;
            PMP::self_intersections(surface, std::back_inserter(pairs));
            if (pairs.size() > mesh.triangles.size() * mesh.triangles.size()) std::abort();
          }));
          against_build.push_back(checking.back() / build.back());
          against_cgal.push_back(checking.back() / cgal.back());
        }
        const double b = Median(build), c = Median(checking), s = Median(cgal);
        const double cb = Median(against_build), cs = Median(against_cgal);
        met = met && cb <= 5 && cs <= 0.5;
        std::printf("%-7s %-7s %6.0f %-6s %9.0f %9.0f %11.2f %9.0f %11.2f\n", profile.name, g.name, depth,
                    check.sound() ? "yes" : "no", b, c, cb, s, cs);
      }
  std::printf("aims (check/build <= 5, check/CGAL <= 0.5) %s\n", met ? "met" : "MISSED");

  // A mesh in no useful order (a host's own, say): the same meshes with
  // their triangles shuffled, whose tree is then built by place.
  std::printf(
      "\nthe same meshes at Depth 24, their triangles in the grid's order, shuffled, and in quads "
      "shuffled\n");
  std::printf("%-7s %-7s %11s %11s %9s %9s %9s\n", "profile", "grid", "in order us", "shuffled us",
              "shuffled/", "quads us", "quads/");
  for (const Profile profile :
       {Profile{"solid", 0}, Profile{"ring", 1}, Profile{"shell", 2}, Profile{"wire", 3}})
    for (const Grid g : {Grid{"33x33", 0}, Grid{"65x17", 1}, Grid{"129x9", 2}}) {
      lobra::GenerateSurface({profile.type, g.aspect, 5, 24.0, false}, grid.get());
      const lobra::mesh::Mesh mesh = lobra::mesh::BuildMesh(*grid, lobra::Precision::kFloat);
      lobra::mesh::Mesh shuffled = mesh;
      std::mt19937 random(38);
      std::shuffle(shuffled.triangles.begin(), shuffled.triangles.end(), random);
      // The two halves of each quad kept together, the quads shuffled.
      lobra::mesh::Mesh quads = mesh;
      std::vector<std::size_t> firsts;
      for (std::size_t t = 0; t + 1 < mesh.triangles.size(); t += 2) firsts.push_back(t);
      std::shuffle(firsts.begin(), firsts.end(), random);
      for (std::size_t n = 0; n < firsts.size(); ++n) {
        quads.triangles[2 * n] = mesh.triangles[firsts[n]];
        quads.triangles[2 * n + 1] = mesh.triangles[firsts[n] + 1];
      }
      std::vector<double> ordered, unordered, ratio, in_quads, quads_ratio;
      for (int round = 0; round < rounds; ++round) {
        ordered.push_back(Microseconds(kCalls, [&] {
          if (!lobra::mesh::CheckMesh(mesh.vertices, mesh.triangles).finite) std::abort();
        }));
        unordered.push_back(Microseconds(kCalls, [&] {
          if (!lobra::mesh::CheckMesh(shuffled.vertices, shuffled.triangles).finite) std::abort();
        }));
        ratio.push_back(unordered.back() / ordered.back());
        in_quads.push_back(Microseconds(kCalls, [&] {
          if (!lobra::mesh::CheckMesh(quads.vertices, quads.triangles).finite) std::abort();
        }));
        quads_ratio.push_back(in_quads.back() / ordered.back());
      }
      std::printf("%-7s %-7s %11.0f %11.0f %9.2f %9.0f %9.2f\n", profile.name, g.name, Median(ordered),
                  Median(unordered), Median(ratio), Median(in_quads), Median(quads_ratio));
    }

  // Far from unit size: the wire of Depth 1.7e308 is 1e306 across and 0.04
  // thick, its triangles slivers whose orientations only integers of over a
  // thousand bits decide. Doubles, as a picture checks them; Count 16 and 8,
  // the slowest Counts. A single round each (CGAL left out: a check is long
  // enough here to tell without it).
  std::printf(
      "\nthe wire far from unit size (doubles, Depth 1.7e308, Crystallized 0; one round of 3 calls)\n");
  std::printf("%-7s %5s %9s %9s %11s\n", "grid", "Count", "build us", "check ms", "check/build");
  for (const Grid g : {Grid{"33x33", 0}, Grid{"65x17", 1}, Grid{"129x9", 2}})
    for (const int count : {16, 8}) {
      lobra::GenerateSurface({3, g.aspect, count, 1.7e308, false}, grid.get());
      const lobra::mesh::Mesh mesh = lobra::mesh::BuildMesh(*grid, lobra::Precision::kDouble);
      const double b = Microseconds(kCalls, [&] {
        if (lobra::mesh::BuildMesh(*grid, lobra::Precision::kDouble).triangles.size() !=
            mesh.triangles.size())
          std::abort();
      });
      const double c = Microseconds(3, [&] {
        if (lobra::mesh::CheckMesh(mesh.vertices, mesh.triangles).sound()) std::abort();
      });
      std::printf("%-7s %5d %9.0f %9.1f %11.0f\n", g.name, count, b, c / 1000, c / b);
    }
  return 0;
}
