// The files lobra writes in each format, as the tools that makers use read
// them (admesh, the glTF validator, lib3mf, assimp, PrusaSlicer).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "grid_own_mesh.h"
#include "test_support.h"

namespace lobra {
namespace {

TEST_F(LobraCommand, WritesEveryFormatAndSummarises) {
  const CommandResult run =
      RunCommand(Lobra("'" LOBRA_EXAMPLES_DIR "/ring.ini' -o " + Path("r.stl") + " -o " + Path("r.obj") +
                       " -o " + Path("r.ply") + " -o " + Path("r.png") + " -o " + Path("r.csv") + " -o " +
                       Path("r.json") + " --size 64x48"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("module Lobra,5"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Type=1 Aspect rate=0 Count=3 Depth=32 Crystallized=0"), std::string::npos);
  EXPECT_NE(run.output.find("grid 33 rows x 33 points, ClosedProfile 1"), std::string::npos);
  EXPECT_NE(run.output.find("vertices"), std::string::npos);
  EXPECT_NE(run.output.find("volume"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("r.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(ReadFile(Path("r.ply")).substr(0, 4), "ply\n");
  EXPECT_EQ(ReadFile(Path("r.obj")).substr(0, 12), "# lobra mesh");
  const std::string stl = ReadFile(Path("r.stl"));
  ASSERT_GE(stl.size(), 84u);
  std::uint32_t triangles;
  std::memcpy(&triangles, stl.data() + 80, 4);
  EXPECT_EQ(stl.size(), 84u + 50u * triangles);
  // Nothing but the outputs is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 6);
}

TEST_F(LobraCommand, PreviewSizesInEveryForm) {
  for (const char* size : {"' 64x48'", "'64x48 '", "64X48", "16x16"}) {
    const CommandResult run = RunCommand(Lobra("-q --size " + std::string(size) + " -o " + Path("p.png")));
    EXPECT_EQ(run.status, 0) << size << run.output;
  }
  const std::string png = ReadFile(Path("p.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x10\0\0\0\x10", 8));  // 16 x 16
}

float MaxStlHeight(const std::string& stl) {
  std::uint32_t count = 0;
  std::memcpy(&count, stl.data() + 80, 4);
  float low = HUGE_VALF, high = -HUGE_VALF;
  for (std::uint32_t t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) {
      float z;
      std::memcpy(&z, stl.data() + 84 + 50 * t + 12 + 12 * k + 8, 4);
      low = std::min(low, z);
      high = std::max(high, z);
    }
  return high - low;
}

// The summary's volume is the volume of the mesh as written: it grows with
// the cube of the scale.
TEST_F(LobraCommand, SummaryVolumeGrowsWithTheCubeOfTheScale) {
  auto volumeAt = [&](const std::string& scale) {
    const CommandResult run = RunCommand(Lobra("'" LOBRA_EXAMPLES_DIR "/ring.ini' --scale " + scale));
    EXPECT_EQ(run.status, 0) << run.output;
    const auto at = run.output.find(" volume ");
    EXPECT_NE(at, std::string::npos) << run.output;
    return at == std::string::npos ? 0.0 : std::strtod(run.output.c_str() + at + 8, nullptr);
  };
  const double unscaled = volumeAt("1");
  EXPECT_EQ(unscaled, 3.9381923260187315);
  for (const double scale : {2.0, 0.5, 3.0, 10.0, 1e-3}) {
    std::ostringstream text;
    text.precision(17);
    text << scale;
    const double volume = volumeAt(text.str());
    EXPECT_TRUE(test::SameBits(volume, unscaled * scale * scale * scale))
        << "scale " << scale << ": " << volume;
    EXPECT_NEAR(volume / unscaled / (scale * scale * scale), 1.0, 1e-12) << "scale " << scale;
  }
}

TEST_F(LobraCommand, MakersFormatsAndRealSize) {
  // Settings from standard input, scaled to 40 mm, in every mesh format.
  CommandResult run =
      RunCommand("cat '" LOBRA_EXAMPLES_DIR "/ring.ini' | " +
                 Lobra("- --height 40 -o " + Path("r.stl") + " -o " + Path("r.3mf") + " -o " + Path("r.glb") +
                       " -o " + Path("r.ply") + " -o " + Path("r.obj") + " -o " + Path("r.csv")));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("settings from standard input: Type=1 Aspect rate=0 Count=3 Depth=32"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("bounding box 35.3971 x 37.18 x 40 (scaled by 20.0784)"), std::string::npos)
      << run.output;
  EXPECT_NEAR(MaxStlHeight(ReadFile(Path("r.stl"))), 40.0f, 1e-4f);
  EXPECT_EQ(ReadFile(Path("r.ply")).rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
  // The raw grid is never scaled.
  ASSERT_EQ(RunCommand(Lobra("-q '" LOBRA_EXAMPLES_DIR "/ring.ini' -o " + Path("u.csv"))).status, 0);
  EXPECT_EQ(ReadFile(Path("r.csv")), ReadFile(Path("u.csv")));
  // --scale, and text STL and PLY.
  run = RunCommand(Lobra("-q --scale 2.5 --ascii -o " + Path("t.stl") + " -o " + Path("t.ply")));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(Path("t.ply")).rfind("ply\nformat ascii 1.0\n", 0), 0u);
  EXPECT_NE(ReadFile(Path("t.stl")).find("vertex 0 0 2.5\n"), std::string::npos);

  if (std::string(LOBRA_READ_3MF).empty()) GTEST_SKIP() << "lib3mf is not installed";
  run = RunCommand("'" LOBRA_READ_3MF "' " + Path("r.3mf") + " " + Path("r.stl"));
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(LobraCommand, FitScalesTheLargestSide) {
  // The largest side is L whichever axis it lies on: the ring is tallest,
  // so --fit 40 is --height 40 to the byte; the flat wire is widest, so it
  // is 40 mm across where --height 40 would make it 936 mm.
  const struct {
    const char* settings;
    const char* box;
    bool as_height;
  } kCases[] = {
      {"--set Type=1 --set Count=3 --set Depth=32", "bounding box 35.3971 x 37.18 x 40 (scaled by 20.0784)",
       true},
      {"--set Type=3", "bounding box 40 x 40 x 1.7", false},
  };
  for (const auto& c : kCases) {
    const CommandResult fit = RunCommand(Lobra(std::string(c.settings) + " --fit 40 -o " + Path("fit.stl")));
    ASSERT_EQ(fit.status, 0) << fit.output;
    EXPECT_NE(fit.output.find(c.box), std::string::npos) << fit.output;
    ASSERT_EQ(
        RunCommand(Lobra(std::string("-q ") + c.settings + " --height 40 -o " + Path("tall.stl"))).status, 0);
    EXPECT_EQ(ReadFile(Path("fit.stl")) == ReadFile(Path("tall.stl")), c.as_height) << c.settings;
  }
}

TEST_F(LobraCommand, GltfValidatorAcceptsEveryShape) {
  const fs::path validator = LOBRA_GLTF_VALIDATE;
  if (!fs::exists(validator.parent_path() / "node_modules" / "gltf-validator"))
    GTEST_SKIP() << "run 'npm ci' in " << validator.parent_path() << " first";
  std::vector<std::string> settings;
  for (const char* example : {"solid", "ring", "shell", "wire"})
    settings.push_back("'" LOBRA_EXAMPLES_DIR "/" + std::string(example) + ".ini'");
  for (int type : {0, 1, 2, 3}) {
    const std::string t = "--set Type=" + std::to_string(type);
    settings.push_back(t + " --set Count=0 --set Depth=0");
    settings.push_back(t + " --set Count=2147483647 --set Crystallized=0 --set 'Aspect rate=1'");
    settings.push_back(t + " --set 'Aspect rate=2' --set Depth=120 --set Count=7");
    settings.push_back(t + " --set Depth=-50 --set Count=3 --scale 1000");
  }
  std::string files;
  for (std::size_t n = 0; n < settings.size(); ++n) {
    const std::string glb = Path("g" + std::to_string(n) + ".glb");
    ASSERT_EQ(RunCommand(Lobra("-q " + settings[n] + " -o " + glb)).status, 0) << settings[n];
    files += " " + glb;
  }
  const CommandResult run = RunCommand("node '" + validator.string() + "'" + files);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), long(settings.size())) << run.output;
}

// What admesh reports in its "Original" column, and the volume of the file
// as we compute it from the facets' winding.
struct AdmeshReport {
  int facets = -1, disconnected = -1, degenerate = -1, parts = -1, reversed = -1, backwards = -1;
};

int FieldAfter(const std::string& report, const std::string& label) {
  const auto at = report.find(label);
  if (at == std::string::npos) return -1;
  const auto colon = report.find(':', at);
  return std::atoi(report.c_str() + colon + 1);
}

double StlSignedVolume(const std::string& stl) {
  std::uint32_t count;
  std::memcpy(&count, stl.data() + 80, 4);
  double six = 0;
  for (std::uint32_t t = 0; t < count; ++t) {
    float f[9];
    std::memcpy(f, stl.data() + 84 + 50 * t + 12, sizeof f);
    const double ax = f[0], ay = f[1], az = f[2], bx = f[3], by = f[4], bz = f[5], cx = f[6], cy = f[7],
                 cz = f[8];
    six += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
  }
  return six / 6;
}

TEST_F(LobraCommand, AdmeshAcceptsEveryMesh) {
  if (RunCommand("command -v admesh").status != 0) GTEST_SKIP() << "admesh is not installed";
  // Every profile, grid size and filling, across the depths people use; the
  // ring's seam (bore points 1e-16 apart) and the poles are where welding
  // by exact equality used to leave slivers that admesh then "fixed".
  std::vector<std::string> settings;
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (int crystal : {0, 1})
        for (const char* depth : {"-50", "0", "20", "64", "120"})
          settings.push_back(
              "--set Type=" + std::to_string(type) + " --set 'Aspect rate=" + std::to_string(aspect) +
              "' --set Crystallized=" + std::to_string(crystal) + " --set Count=3 --set Depth=" + depth);
  // Depth 127, the slider's end: the lobes reach the axis, and whole rows
  // collapse onto it.
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2})
      for (int crystal : {0, 1})
        for (const char* count : {"1", "2", "5"})
          settings.push_back(
              "--set Type=" + std::to_string(type) + " --set 'Aspect rate=" + std::to_string(aspect) +
              "' --set Crystallized=" + std::to_string(crystal) + " --set Depth=127 --set Count=" + count);
  for (int type : {0, 1, 2, 3}) {
    const std::string t = "--set Type=" + std::to_string(type);
    settings.push_back(t + " --set Count=0");
    settings.push_back(t + " --set Count=2147483647 --set Crystallized=0");
    settings.push_back(t + " --set Depth=0 --set Count=5");
  }
  for (const char* example : {"solid", "ring", "shell", "wire"})
    settings.push_back("'" LOBRA_EXAMPLES_DIR "/" + std::string(example) + ".ini'");
  int n = 0;
  for (const std::string& s : settings) {
    SCOPED_TRACE(s);
    const std::string stl = Path("m" + std::to_string(n++) + ".stl");
    const CommandResult run = RunCommand(Lobra("-q " + s + " -o " + stl));
    ASSERT_EQ(run.status, 0);
    // A shell whose walls cross where its lobes meet the axis, which no mend
    // parts on the grid's surface: the grid's own mesh, said to share edges
    // between more than two triangles, which admesh takes apart. And, not
    // crystallized (and in the shell's rows), slivers that the grid has only
    // nearly flat, which no flip removes on the grid's surface: the grid's
    // own, said not to be sound, whose normals admesh puts right.
    if (run.output.find("edges are shared by more than two triangles") != std::string::npos ||
        run.output.find("edge is shared by more than two triangles") != std::string::npos) {
      EXPECT_NE(s.find("Type=2"), std::string::npos) << run.output;
      EXPECT_NE(s.find("Depth=127"), std::string::npos) << run.output;
      continue;
    }
    if (run.output.find("lobra: warning: ") != std::string::npos &&
        s.find("Depth=127") != std::string::npos &&
        (s.find("Crystallized=0") != std::string::npos || s.find("Type=2") != std::string::npos))
      continue;
    const CommandResult admesh = RunCommand("admesh '" + stl + "'");
    const std::string original = admesh.output.substr(admesh.output.find("Facet Status"));
    // Each "Original" figure is the first number after its label.
    EXPECT_GT(FieldAfter(original, "Number of facets"), 0) << admesh.output;
    EXPECT_EQ(FieldAfter(original, "Number of parts"), 1) << admesh.output;
    for (const char* label :
         {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
          "Facets reversed", "Backwards edges", "Normals fixed"})
      EXPECT_EQ(FieldAfter(original, label), 0) << label << "\n" << admesh.output;
    EXPECT_GT(StlSignedVolume(ReadFile(stl)), 0.0);
  }
  // Text STL too.
  const std::string ascii = Path("ascii.stl");
  ASSERT_EQ(RunCommand(Lobra("-q --ascii --set Type=1 -o " + ascii)).status, 0);
  const CommandResult admesh = RunCommand("admesh '" + ascii + "'");
  EXPECT_EQ(FieldAfter(admesh.output.substr(admesh.output.find("Facet Status")), "Total disconnected facets"),
            0)
      << admesh.output;
}

// A ring whose lobes reach past the axis, its top face folded in past the
// bore: trimming the fold would leave the grid's surface, so the OBJ holds
// exactly the grid's own triangles (as the raw grid in CSV gives them), with
// the warning.
TEST_F(LobraCommand, AMeshNoMendKeepsOnTheSurfaceIsTheGridsOwn) {
  const std::string obj = Path("ring.obj"), csv = Path("ring.csv");
  const CommandResult run = RunCommand(
      Lobra("-q --set Type=1 --set 'Aspect rate=1' --set Count=4 --set Depth=200 --set Crystallized=0 -o " +
            obj + " -o " + csv));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("With Count 4 the lobes meet at the axis at Depth 200"), std::string::npos)
      << run.output;
  auto number = [](const std::string& text) {
    double v = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_TRUE(read.ec == std::errc() && read.ptr == text.data() + text.size()) << text;
    return v;
  };
  std::vector<grid_own::Place> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::istringstream lines(ReadFile(obj));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, a, b, c;
    words >> kind >> a >> b >> c;
    if (kind == "v") vertices.push_back({number(a), number(b), number(c)});
    if (kind == "f")
      triangles.push_back({std::uint32_t(std::stoul(a) - 1), std::uint32_t(std::stoul(b) - 1),
                           std::uint32_t(std::stoul(c) - 1)});
  }
  std::vector<grid_own::Place> points;
  int rows = 0, cols = 0;
  std::istringstream grid(ReadFile(csv));
  std::string line;
  std::getline(grid, line);  // the heading
  while (std::getline(grid, line)) {
    std::istringstream fields(line);
    std::string f[5];
    for (std::string& field : f) std::getline(fields, field, ',');
    rows = std::max(rows, std::stoi(f[0]) + 1);
    cols = std::max(cols, std::stoi(f[1]) + 1);
    points.push_back({number(f[2]), number(f[3]), number(f[4])});
  }
  ASSERT_EQ(points.size(), std::size_t(rows) * cols);
  std::vector<grid_own::PlacedTriangle> own =
      grid_own::OwnTriangles(grid_own::WeldedPlaces(points, false), rows, cols);
  std::sort(own.begin(), own.end());
  EXPECT_EQ(grid_own::PlacedTriangles(vertices, triangles), own);
}

/* The little-endian 16- and 32-bit numbers of a ZIP archive's records. */
unsigned U16(const std::string& b, std::size_t at) {
  return unsigned(std::uint8_t(b[at])) | std::uint8_t(b[at + 1]) << 8;
}

unsigned long U32(const std::string& b, std::size_t at) {
  return U16(b, at) | (unsigned long)U16(b, at + 2) << 16;
}

// 3MF packages as the tools that makers use read them: lib3mf, assimp and
// PrusaSlicer, plus the ZIP records themselves (no Zip64, real dates).
TEST_F(LobraCommand, ThreeMfPackagesReadEverywhere) {
  const bool assimp = RunCommand("command -v assimp").status == 0;
  const bool prusa = RunCommand("command -v prusa-slicer").status == 0;
  for (const char* example : {"solid", "ring", "shell", "wire"}) {
    SCOPED_TRACE(example);
    const std::string mf = Path(std::string(example) + ".3mf"), stl = Path(std::string(example) + ".stl");
    ASSERT_EQ(RunCommand(Lobra("-q '" LOBRA_EXAMPLES_DIR "/" + std::string(example) +
                               ".ini' --height 40 -o " + mf + " -o " + stl))
                  .status,
              0);
    const std::string zip = ReadFile(mf);
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(zip.find(std::string("PK\x06\x06", 4)), std::string::npos) << "a Zip64 end record";
    const unsigned entries = U16(zip, end + 10);
    EXPECT_EQ(entries, 3u);
    for (std::size_t at = U32(zip, end + 16), n = 0; n < entries; ++n) {
      ASSERT_EQ(zip.compare(at, 4, std::string("PK\x01\x02", 4)), 0);
      EXPECT_EQ(U16(zip, at + 6), 20u) << "version needed: plain ZIP 2.0";
      EXPECT_EQ(U16(zip, at + 30), 0u) << "an extra field (Zip64)";
      const unsigned date = U16(zip, at + 14), month = (date >> 5) & 15, day = date & 31;
      EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1) << "date " << std::hex << date;
      at += 46 + U16(zip, at + 28) + U16(zip, at + 30) + U16(zip, at + 32);
    }
    if (!std::string(LOBRA_READ_3MF).empty()) {
      const CommandResult run = RunCommand("'" LOBRA_READ_3MF "' " + mf + " " + stl);
      EXPECT_EQ(run.status, 0) << run.output;
    }
    const std::size_t triangles = (ReadFile(stl).size() - 84) / 50;
    if (assimp) {
      const CommandResult run = RunCommand("assimp info " + mf);
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(FieldAfter(run.output, "Faces:"), int(triangles)) << run.output;
    }
    if (prusa) {
      const CommandResult run = RunCommand("prusa-slicer --info " + mf + " 2>/dev/null");
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_NE(run.output.find("size_z = 40.000000"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("number_of_facets = " + std::to_string(triangles)), std::string::npos);
      EXPECT_NE(run.output.find("manifold = yes"), std::string::npos) << run.output;
    }
  }
  if (!assimp || !prusa)
    GTEST_SKIP() << "assimp or PrusaSlicer is not installed; the others read the packages";
}

}  // namespace
}  // namespace lobra
