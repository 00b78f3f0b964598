// Meshes from grids: closed, consistently oriented, outward, of the right
// genus, for every profile and grid size; and the raw grid's round trip.
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>

#include "generator/surface.h"
#include "mesh/grid_io.h"
#include "test_support.h"

namespace lobra::mesh {
namespace {

struct MeshCase {
  GeneratorSettings settings;
  int genus;
};

std::ostream& operator<<(std::ostream& out, const MeshCase& c) {
  return out << "Type=" << c.settings.Type << " Aspect rate=" << c.settings.AspectRate
             << " Count=" << c.settings.Count << " Depth=" << c.settings.Depth
             << " Crystallized=" << c.settings.Crystallized;
}

std::vector<MeshCase> AllCases() {
  std::vector<MeshCase> cases;
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (bool crystallized : {false, true})
        cases.push_back({{type, aspect, 3, 20.0, crystallized}, type == 0 ? 0 : 1});
  for (int type : {0, 1, 2, 3}) {
    const int genus = type == 0 ? 0 : 1;
    cases.push_back({{type, 0, 0, 20.0, false}, genus});           // no lobes
    cases.push_back({{type, 1, 2147483647, 20.0, false}, genus});  // huge angles
    cases.push_back({{type, 2, 7, 0.0, true}, genus});             // a plain cylinder
    cases.push_back({{type, 0, 5, 60.0, false}, genus});           // deep lobes
  }
  return cases;
}

class MeshFromGrid : public testing::TestWithParam<MeshCase> {};

// Checks a mesh for being a closed, oriented surface and returns its genus.
int CheckClosedSurface(const Mesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (const auto& t : mesh.triangles) {
    EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << "degenerate triangle";
    for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " used twice in one direction";
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
        << "edge " << edge.first << "-" << edge.second << " has no partner";
  }
  // One connected part.
  std::vector<std::uint32_t> parent(mesh.vertices.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](std::uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  std::set<std::uint32_t> used;
  for (const auto& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) {
      used.insert(t[k]);
      parent[find(t[k])] = find(t[(k + 1) % 3]);
    }
  EXPECT_EQ(used.size(), mesh.vertices.size()) << "vertices outside every triangle";
  std::set<std::uint32_t> parts;
  for (std::uint32_t v : used) parts.insert(find(v));
  EXPECT_EQ(parts.size(), 1u);

  const long euler = long(mesh.vertices.size()) - long(directed.size() / 2) + long(mesh.triangles.size());
  return int((2 - euler) / 2);
}

double TriangleArea(const Mesh& mesh, std::size_t t) {
  const auto& a = mesh.vertices[mesh.triangles[t][0]];
  const auto& b = mesh.vertices[mesh.triangles[t][1]];
  const auto& c = mesh.vertices[mesh.triangles[t][2]];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

TEST_P(MeshFromGrid, IsClosedOutwardAndOfTheRightGenus) {
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface(GetParam().settings, grid.get());
  for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
    SCOPED_TRACE(precision == Precision::kFloat ? "float" : "double");
    const Mesh mesh = BuildMesh(*grid, precision);
    ASSERT_FALSE(mesh.triangles.empty());
    EXPECT_EQ(CheckClosedSurface(mesh), GetParam().genus);
    EXPECT_GT(SignedVolume(mesh), 0.0);
    // No sliver that welding should have closed: every triangle has an area
    // of the shape's scale, not of rounding noise.
    double smallest = HUGE_VAL;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      smallest = std::min(smallest, TriangleArea(mesh, t));
    EXPECT_GT(smallest, 1e-9) << "a triangle of area " << smallest;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MeshFromGrid, testing::ValuesIn(AllCases()));

TEST(MeshFromGrid, SolidCylinderVolume) {
  // Depth 0 gives a cylinder of radius 1 from -127/128 to 1: the mesh is an
  // inscribed 32-gon prism.
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface({0, 0, 1, 0.0, true}, grid.get());
  const Mesh mesh = BuildMesh(*grid, Precision::kDouble);
  const double polygon = 0.5 * 32 * std::sin(kFullTurn / 32);
  EXPECT_NEAR(SignedVolume(mesh), polygon * (1.0 + 0.9921875), 1e-12);
  EXPECT_EQ(mesh.vertices.size(), 2u + 2u * 32u);  // two poles and two rims
}

double ParseDouble(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
  return v;
}

TEST(RawGrid, CsvAndJsonReadBackBitForBit) {
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface({1, 2, 7, 33.3, false}, grid.get());
  // Values that a careless printer would change.
  grid->Points[0][0] = {-0.0, 4.9406564584124654e-324, 1.7976931348623157e308};
  grid->Points[0][1] = {0.1, 1.0 / 3.0, -2.2250738585072014e-308};

  std::ostringstream csv;
  WriteGridCsv(csv, *grid);
  std::istringstream lines(csv.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "row,point,x,y,z");
  int count = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string f[5];
    for (auto& s : f) std::getline(fields, s, ',');
    const Dbl3D& p = grid->Points[std::stoi(f[0])][std::stoi(f[1])];
    EXPECT_BITS(ParseDouble(f[2]), p.x);
    EXPECT_BITS(ParseDouble(f[3]), p.y);
    EXPECT_BITS(ParseDouble(f[4]), p.z);
    ++count;
  }
  EXPECT_EQ(count, 129 * 9);

  std::ostringstream json;
  WriteGridJson(json, *grid, "Lobra,5");
  const std::string text = json.str();
  EXPECT_EQ(text.rfind("{\"name\":\"Lobra,5\",\"closedProfile\":1,\"rows\":129,\"points\":9,\"grid\":[", 0),
            0u);
  // Every number inside "grid", in order.
  std::vector<double> numbers;
  for (std::size_t at = text.find("\"grid\":") + 7; at < text.size();) {
    const std::size_t begin = text.find_first_of("-0123456789", at);
    if (begin == std::string::npos) break;
    const std::size_t end = text.find_first_of(",]", begin);
    numbers.push_back(ParseDouble(text.substr(begin, end - begin)));
    at = end;
  }
  ASSERT_EQ(numbers.size(), 129u * 9u * 3u);
  for (int i = 0, n = 0; i < 129; ++i)
    for (int j = 0; j < 9; ++j, n += 3) {
      EXPECT_BITS(numbers[n], grid->Points[i][j].x);
      EXPECT_BITS(numbers[n + 1], grid->Points[i][j].y);
      EXPECT_BITS(numbers[n + 2], grid->Points[i][j].z);
    }
}

}  // namespace
}  // namespace lobra::mesh
