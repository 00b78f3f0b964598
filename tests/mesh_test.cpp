// Meshes from grids: closed, consistently oriented, outward, of the right
// genus, for every profile and grid size; the raw grid's round trip; and the
// PNG file, packed in pieces, read back by zlib.
#include "mesh/mesh.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>

#include "formats/deflate.h"
#include "formats/grid_text.h"
#include "formats/mesh_files.h"
#include "formats/number_text.h"
#include "formats/png.h"
#include "generator/surface.h"
#include "mesh/predicates.h"
#include "picture/preview.h"
#include "test_support.h"

namespace lobra::mesh {
namespace {

using namespace lobra::formats;
using namespace lobra::picture;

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
    // A float mesh holds floats: what its files store is what it was welded
    // and checked as.
    if (precision == Precision::kFloat) {
      for (const auto& v : mesh.vertices)
        for (const double c : v) ASSERT_EQ(c, double(float(c))) << "a coordinate that is not a float: " << c;
    }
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

// Whether point p lies in triangle (a, b, c), edges and corners included,
// by exact predicates: in its plane, and on no edge's outer side.
bool InTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
  if (Orient3d(a, b, c, p) != 0) return false;
  for (int drop = 0; drop < 3; ++drop) {
    const int turn = Orient2d(a, b, c, drop);
    if (turn == 0) continue;
    return turn * Orient2d(a, b, p, drop) >= 0 && turn * Orient2d(b, c, p, drop) >= 0 &&
           turn * Orient2d(c, a, p, drop) >= 0;
  }
  return false;  // a triangle without area holds no triangle's corner here
}

// A mended mesh stays on the grid's surface: each of its triangles lies
// within a triangle of the grid's own quads (split as the builder splits
// them, over the welded vertices), so the volume is the grid's. Where a mend
// would leave the surface (a turned quad that is not flat), the mesh is the
// grid's own, which says it is not sound. Shells whose walls cross where
// their lobes meet the axis, mended by up to 0.08 off the surface.
TEST(MeshFromGrid, MendsStayOnTheGridsSurface) {
  const GeneratorSettings cases[] = {
      {2, 0, 8, 127.0, true},
      {2, 1, 2, 127.0, true},
      {2, 2, 2, 127.0, false},
  };
  for (const GeneratorSettings& settings : cases) {
    SCOPED_TRACE(testing::Message() << "Type=" << settings.Type << " Aspect rate=" << settings.AspectRate
                                    << " Count=" << settings.Count << " Depth=" << settings.Depth);
    auto grid = std::make_unique<SurfaceGrid>();
    GenerateSurface(settings, grid.get());
    for (Precision precision : {Precision::kFloat, Precision::kDouble}) {
      const Mesh mesh = BuildMesh(*grid, precision);
      EXPECT_FALSE(BuildsSoundMesh(*grid, precision));
      // Each grid point at the vertex it was welded into: the nearest.
      auto welded = [&](int i, int j) {
        const Dbl3D& g = grid->Points[i][j];
        const Point3 p = precision == Precision::kFloat
                             ? Point3{double(float(g.x)), double(float(g.y)), double(float(g.z))}
                             : Point3{g.x, g.y, g.z};
        Point3 best = mesh.vertices.front();
        double nearest = HUGE_VAL;
        for (const auto& v : mesh.vertices) {
          const double d = std::fabs(v[0] - p[0]) + std::fabs(v[1] - p[1]) + std::fabs(v[2] - p[2]);
          if (d < nearest) nearest = d, best = v;
        }
        return best;
      };
      std::vector<std::array<Point3, 3>> own;
      for (int i = 0; i + 1 < grid->RowCount; ++i)
        for (int j = 0; j + 1 < grid->ColumnCount; ++j) {
          const Point3 a = welded(i, j), b = welded(i + 1, j), c = welded(i + 1, j + 1), d = welded(i, j + 1);
          if (a == c || b == d) {
            own.push_back({a, b, d});
            own.push_back({b, c, d});
          } else {
            own.push_back({a, b, c});
            own.push_back({a, c, d});
          }
        }
      std::size_t off = 0;
      for (const auto& t : mesh.triangles) {
        const Point3 &p = mesh.vertices[t[0]], &q = mesh.vertices[t[1]], &r = mesh.vertices[t[2]];
        off += std::none_of(own.begin(), own.end(), [&](const std::array<Point3, 3>& g) {
          return InTriangle(p, g[0], g[1], g[2]) && InTriangle(q, g[0], g[1], g[2]) &&
                 InTriangle(r, g[0], g[1], g[2]);
        });
      }
      EXPECT_EQ(off, 0u) << "of " << mesh.triangles.size() << " triangles, in "
                         << (precision == Precision::kFloat ? "floats" : "doubles");
    }
  }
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

/* Bytes that do not repeat in any short pattern, the same on every run. */
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = char(seed >> 24);
  }
  return bytes;
}

std::uint32_t BigEndian(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

TEST(Deflating, SumsOfPiecesCombineAsTheSumOfTheWhole) {
  const std::string data = Noise(200000, 7);
  for (const std::size_t split : {std::size_t(0), std::size_t(1), std::size_t(65521), std::size_t(131042),
                                  std::size_t(199999), data.size()}) {
    const std::string_view first = std::string_view(data).substr(0, split),
                           second = std::string_view(data).substr(split);
    EXPECT_EQ(Adler32Combine(Adler32(1, first), Adler32(1, second), second.size()), Adler32(1, data))
        << split;
    EXPECT_EQ(Adler32(Adler32(1, first), second), Adler32(1, data)) << split;
  }
  EXPECT_EQ(Adler32(1, "Wikipedia"), 0x11E60398u);
}

TEST(PngFile, PiecesPackedApartReadBackAsThePicture) {
  // Sizes of one piece and of several, the last one short.
  for (const auto& [width, height] : {std::pair{16, 16}, std::pair{333, 217}, std::pair{50, 1000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // Noise with runs of one colour, as pictures have.
    std::string pixels = Noise(std::size_t(width) * height * 3, 11);
    for (std::size_t n = 0; n < pixels.size(); n += 97)
      std::fill_n(pixels.begin() + n, std::min<std::size_t>(40, pixels.size() - n), 'x');
    std::ostringstream out;
    WritePng(out, width, height,
             std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()));
    const std::string png = out.str();

    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::vector<std::string> types;
    std::string packed;
    for (std::size_t at = 8; at < png.size();) {
      ASSERT_LE(at + 12, png.size());
      const std::uint32_t length = BigEndian(png, at);
      ASSERT_LE(at + 12 + length, png.size());
      const std::string type = png.substr(at + 4, 4);
      types.push_back(type);
      EXPECT_EQ(BigEndian(png, at + 8 + length),
                crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4))
          << type;
      if (type == "IHDR") {
        EXPECT_EQ(BigEndian(png, at + 8), std::uint32_t(width));
        EXPECT_EQ(BigEndian(png, at + 12), std::uint32_t(height));
      }
      if (type == "IDAT") packed += png.substr(at + 8, length);
      at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // zlib checks the stream's Adler-32 sum as it unpacks it.
    std::string rows(std::size_t(width * 3 + 1) * height + 1, '\0');
    uLongf size = uLongf(rows.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
              Z_OK);
    ASSERT_EQ(size, rows.size() - 1);
    for (int y = 0; y < height; ++y) {
      const std::size_t at = std::size_t(y) * (width * 3 + 1);
      ASSERT_EQ(rows[at], '\0') << "row " << y << ": a filter";
      ASSERT_EQ(rows.compare(at + 1, std::size_t(width) * 3, pixels, std::size_t(y) * width * 3,
                             std::size_t(width) * 3),
                0)
          << "row " << y;
    }
  }
}

std::uint32_t LittleEndian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

unsigned LittleEndian16(const std::string& s, std::size_t at) {
  return unsigned(static_cast<unsigned char>(s[at])) | unsigned(static_cast<unsigned char>(s[at + 1])) << 8;
}

using Vec3 = std::array<double, 3>;

// The unit normal that the right-hand rule gives a triangle's corners, in
// doubles; zero for corners on one line.
Vec3 RightHandNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return length > 0 ? Vec3{n[0] / length, n[1] / length, n[2] / length} : Vec3{0, 0, 0};
}

// A facet's stored normal against its corners: the right-hand unit normal,
// each component within the rounding of a float (2^-24 of a unit, with
// room for the corners' own rounding), so that a normal of the right
// direction but another length fails too; zero for a facet without area.
void ExpectNormalOfCorners(const Vec3& stored, const std::array<Vec3, 3>& corners, std::size_t facet) {
  const Vec3 expected = RightHandNormal(corners[0], corners[1], corners[2]);
  if (expected == Vec3{0, 0, 0}) {
    EXPECT_EQ(stored, expected) << "facet " << facet << " has no area";
    return;
  }
  const double length = std::sqrt(stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2]);
  EXPECT_NEAR(length, 1, 4e-7) << "facet " << facet << " normal (" << stored[0] << ", " << stored[1] << ", "
                               << stored[2] << ") is not of unit length";
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(stored[k], expected[k], 1e-6)
        << "facet " << facet << " normal (" << stored[0] << ", " << stored[1] << ", " << stored[2]
        << ") against (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

// Every facet of a written STL file, binary or text, carries the right-hand
// normal of its corners as they stand in the file: read back here, so a
// wrong normal is caught without any outside tool.
TEST(StlFile, EveryFacetNormalIsTheRightHandNormalOfItsCorners) {
  for (const MeshCase& c : AllCases()) {
    SCOPED_TRACE(testing::PrintToString(c));
    auto grid = std::make_unique<SurfaceGrid>();
    GenerateSurface(c.settings, grid.get());
    const Mesh mesh = BuildMesh(*grid, Precision::kFloat, 2.5);

    std::ostringstream binary_out;
    WriteStlBinary(binary_out, mesh);
    const std::string binary = binary_out.str();
    ASSERT_EQ(binary.size(), 84 + 50 * mesh.triangles.size());
    ASSERT_EQ(LittleEndian32(binary, 80), mesh.triangles.size());
    EXPECT_EQ(StlBinaryBytes(mesh), binary);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      float numbers[12];
      std::memcpy(numbers, binary.data() + 84 + 50 * t, sizeof numbers);
      std::array<Vec3, 3> corners;
      for (int k = 0; k < 3; ++k) corners[k] = {numbers[3 + 3 * k], numbers[4 + 3 * k], numbers[5 + 3 * k]};
      ExpectNormalOfCorners({numbers[0], numbers[1], numbers[2]}, corners, t);
    }

    std::ostringstream text_out;
    WriteStlAscii(text_out, mesh);
    std::istringstream text(text_out.str());
    std::string word;
    std::size_t facets = 0;
    while (text >> word) {
      if (word != "facet") continue;
      Vec3 stored;
      text >> word;
      ASSERT_EQ(word, "normal");
      text >> stored[0] >> stored[1] >> stored[2];
      std::array<Vec3, 3> corners;
      text >> word >> word;  // outer loop
      for (Vec3& corner : corners) {
        text >> word;
        ASSERT_EQ(word, "vertex");
        // Each number is a float's shortest text: read back as that float.
        float xyz[3];
        text >> xyz[0] >> xyz[1] >> xyz[2];
        corner = {xyz[0], xyz[1], xyz[2]};
      }
      ExpectNormalOfCorners(stored, corners, facets++);
    }
    EXPECT_EQ(facets, mesh.triangles.size());
  }
}

// The OBJ and PLY files (text and binary) read back, by readers of their
// own here, as exactly the mesh: every double bit for bit, every face, the
// counts the headers give and nothing more.
TEST(MeshFiles, ObjAndPlyReadBackAsTheMesh) {
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface({1, 0, 3, 32.0, false}, grid.get());
  const Mesh mesh = BuildMesh(*grid, Precision::kDouble, 1.7);
  auto expectSame = [&](const std::vector<std::array<double, 3>>& vertices,
                        const std::vector<std::array<std::uint32_t, 3>>& faces) {
    ASSERT_EQ(vertices.size(), mesh.vertices.size());
    ASSERT_EQ(faces, mesh.triangles);
    for (std::size_t v = 0; v < vertices.size(); ++v)
      for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(test::SameBits(vertices[v][k], mesh.vertices[v][k])) << "vertex " << v;
  };

  {  // OBJ: "v x y z" lines, then "f a b c" lines counted from 1.
    std::ostringstream out;
    WriteObj(out, mesh);
    std::istringstream in(out.str());
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> faces;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "v") {
        std::string x, y, z;
        words >> x >> y >> z;
        vertices.push_back({std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
                            std::strtod(z.c_str(), nullptr)});
      } else if (kind == "f") {
        long a, b, c;
        words >> a >> b >> c;
        for (long index : {a, b, c}) ASSERT_TRUE(index >= 1 && std::size_t(index) <= vertices.size()) << line;
        faces.push_back({std::uint32_t(a - 1), std::uint32_t(b - 1), std::uint32_t(c - 1)});
      } else {
        ASSERT_EQ(kind, "#") << line;
      }
    }
    expectSame(vertices, faces);
  }

  for (const bool ascii : {true, false}) {  // PLY: a header, then exactly what it counts.
    SCOPED_TRACE(ascii ? "PLY text" : "PLY binary");
    std::ostringstream out;
    ascii ? WritePlyAscii(out, mesh) : WritePlyBinary(out, mesh);
    const std::string file = out.str();
    const std::size_t body = file.find("end_header\n");
    ASSERT_NE(body, std::string::npos);
    std::istringstream header(file.substr(0, body));
    std::size_t vertex_count = 0, face_count = 0;
    for (std::string line; std::getline(header, line);) {
      if (line.rfind("element vertex ", 0) == 0) vertex_count = std::stoul(line.substr(15));
      if (line.rfind("element face ", 0) == 0) face_count = std::stoul(line.substr(13));
    }
    std::vector<std::array<double, 3>> vertices(vertex_count);
    std::vector<std::array<std::uint32_t, 3>> faces(face_count);
    const std::string data = file.substr(body + 11);
    if (ascii) {
      std::istringstream in(data);
      std::string x, y, z;
      for (auto& v : vertices) {
        ASSERT_TRUE(in >> x >> y >> z);
        v = {std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
             std::strtod(z.c_str(), nullptr)};
      }
      for (auto& f : faces) {
        int corners = 0;
        ASSERT_TRUE(in >> corners >> f[0] >> f[1] >> f[2]);
        ASSERT_EQ(corners, 3);
      }
      std::string rest;
      EXPECT_FALSE(in >> rest) << "more than the header counts: " << rest;
    } else {
      ASSERT_EQ(data.size(), vertex_count * 24 + face_count * 13) << "the header's counts against the bytes";
      if (data.size() != vertex_count * 24 + face_count * 13) continue;
      std::memcpy(vertices.data(), data.data(), vertex_count * 24);
      for (std::size_t f = 0; f < face_count; ++f) {
        ASSERT_EQ(data[vertex_count * 24 + f * 13], 3);
        std::memcpy(faces[f].data(), data.data() + vertex_count * 24 + f * 13 + 1, 12);
      }
    }
    expectSame(vertices, faces);
  }
}

// Every entry of a 3MF package, found through its local header and through
// the central directory, unpacks with zlib to bytes whose CRC-32 (zlib's) and
// sizes are the ones both headers give.
TEST(ThreeMfPackage, EveryZipEntryChecksOutWithZlib) {
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface({1, 0, 3, 32.0, false}, grid.get());
  std::ostringstream out;
  Write3mf(out, BuildMesh(*grid, Precision::kFloat));
  const std::string zip = out.str();

  // The end of the central directory, then each entry it lists.
  ASSERT_GE(zip.size(), 22u);
  const std::size_t end = zip.size() - 22;
  ASSERT_EQ(LittleEndian32(zip, end), 0x06054b50u);
  const unsigned entries = LittleEndian16(zip, end + 10);
  std::size_t central = LittleEndian32(zip, end + 16);
  EXPECT_GE(entries, 3u) << "content types, relationships and the model";
  std::set<std::string> names;
  for (unsigned e = 0; e < entries; ++e) {
    ASSERT_LE(central + 46, end);
    ASSERT_EQ(LittleEndian32(zip, central), 0x02014b50u);
    const std::uint32_t crc = LittleEndian32(zip, central + 16);
    const std::uint32_t packed_size = LittleEndian32(zip, central + 20),
                        size = LittleEndian32(zip, central + 24);
    const unsigned name_length = LittleEndian16(zip, central + 28);
    const std::size_t extra = LittleEndian16(zip, central + 30) + LittleEndian16(zip, central + 32);
    const std::string name = zip.substr(central + 46, name_length);
    const std::size_t local = LittleEndian32(zip, central + 42);
    SCOPED_TRACE(name);
    names.insert(name);

    ASSERT_LE(local + 30, zip.size());
    ASSERT_EQ(LittleEndian32(zip, local), 0x04034b50u);
    EXPECT_EQ(LittleEndian16(zip, local + 8), 8u) << "deflated";
    EXPECT_EQ(LittleEndian32(zip, local + 14), crc);
    EXPECT_EQ(LittleEndian32(zip, local + 18), packed_size);
    EXPECT_EQ(LittleEndian32(zip, local + 22), size);
    EXPECT_EQ(zip.substr(local + 30, LittleEndian16(zip, local + 26)), name);
    const std::size_t data = local + 30 + LittleEndian16(zip, local + 26) + LittleEndian16(zip, local + 28);
    ASSERT_LE(data + packed_size, zip.size());

    // Raw deflate, unpacked by zlib.
    std::string unpacked(size, '\0');
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    stream.avail_in = uInt(packed_size);
    stream.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    stream.avail_out = uInt(unpacked.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.total_out, size);
    EXPECT_EQ(stream.total_in, packed_size);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(unpacked.data()), uInt(unpacked.size())), crc);
    central += 46 + name_length + extra;
  }
  EXPECT_EQ(central, end) << "the directory ends where its end record begins";
  EXPECT_EQ(names.count("3D/3dmodel.model"), 1u);
}

}  // namespace
}  // namespace lobra::mesh
