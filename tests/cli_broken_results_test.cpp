// Results that are not what a maker can use: modules that give no sound
// mesh, --strict, and the warnings, pictures and sheets that say so.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

TEST_F(LobraCommand, NeverCallsABrokenResultASuccess) {
  // A module that crashes: a word on which one, and the signal's status.
  CommandResult run = RunCommand(Lobra("--module '" LOBRA_FAKE_CRASH "' -o " + Path("x.stl")));
  EXPECT_NE(run.output.find("module '" LOBRA_FAKE_CRASH "' crashed while generating the grid (SIGSEGV)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 128 + SIGSEGV) << "lobra should end by the signal, as the shell reports it";
  EXPECT_EQ(run.output.find("produced no surface"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(Path("x.stl")));

  // Coordinates beyond a float: STL refuses, doubles still write, and the
  // summary never prints nan.
  run = RunCommand(Lobra("--set Depth=1e300 -o " + Path("big.obj") + " -o " + Path("big.csv")));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("nan"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(Path("big.obj")));

  // A settings file whose name the module could not be given.
  const std::string latin1 = dir_.write("lat\xE9.ini", "[Setup]\nType=1\n");
  run = RunCommand(Lobra("-q '" + latin1 + "' -o " + Path("l.stl")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("lat\\xE9.ini' to the module: its name is not valid UTF-8"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(Path("l.stl")));
}

// Results that are not what a maker can use: each says so in one line, as an
// error when nothing usable results, as a warning when the file still is.
TEST_F(LobraCommand, BrokenResultsAreSaidPlainly) {
  struct Case {
    std::string args;
    int status;
    std::string says;  // "" when the run is clean
  };
  const std::string fake = LOBRA_FAKE_DIR "/liblobra_fake_";
  const Case cases[] = {
      {"--module " + fake + "equal.so -o x.stl", 1, "produced no surface: every point is (0.5, 0.5, 0.5)"},
      {"--module " + fake + "tiny.so -o x.stl", 1,
       "produced no surface: its grid of 2 x 1 points has no area"},
      {"--module " + fake + "noname.so --name", 1, "gives no name: PluginNameQX7 returned nothing"},
      {"--module " + fake + "infinite.so -o x.json", 1,
       "y of point 4 of row 2 is inf, which JSON cannot hold"},
      {"--module " + fake + "infinite.so -o x.csv", 0, ""},
      {"--module " + fake + "denormal.so -o x.stl", 0,
       "warning: module '" + fake + "denormal.so' wrote numbers"},
      {"--module " + fake + "open.so -o x.stl", 0, "left its band open: point 8 of the last row 32"},
      {"--module " + fake + "open.so -o x.stl", 0, "'x.stl': The surface is not closed: 3 edges belong"},
      // One valley on the axis: closed, with no sliver; not crystallized, the
      // rows beside it hold slivers flat only nearly, the grid's own, which
      // stay and are said; two lobes that meet there touch, and the warning
      // says from which Depth.
      {"--set Depth=127 --set Count=1 --set Crystallized=1 -o x.stl", 0, ""},
      {"--set Depth=127 --set Count=1 --set Crystallized=0 -o x.stl", 0,
       "'x.stl': With Count 1 the lobes meet at the axis at Depth 127 (sound at 126.9, not at 127)"},
      {"--set Depth=127 --set Count=2 -o x.stl", 0,
       "'x.stl': With Count 2 the lobes meet at the axis at Depth 127 (sound at 126.9, not at 127)"},
      // Without lobes, a valley radius across the axis only folds the flat
      // faces back on themselves: without the fins, a plain cylinder.
      {"--set Depth=254 --set Count=0 -o x.stl", 0, ""},
      // Lobes so deep that the body crosses itself.
      {"--set Depth=1e13 -o x.ply", 0, "the valleys reach across the axis"},
      {"--set Type=2 --set Count=3 --set Depth=120 -o x.stl", 0,
       "'x.stl': With Count 3 the shell's inner and outer walls cross at Depth 120 (sound at 117, not at "
       "117.1): 216 pairs of triangles cross or touch"},
      // Sizes that a format's numbers cannot carry.
      {"--scale 1e-300 -o x.stl", 1, "x of point 8 of row 0 is 1e-300, too small for the 32-bit floats"},
      {"--scale 1e-45 -o x.glb", 1, "the shape would collapse"},
      {"--height 4.9e-324 -o x.obj", 1, "too small for the doubles that this format stores"},
      {"--scale 1e-30 -o x.stl", 0, ""},
  };
  for (const Case& c : cases) {
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra("-q " + c.args));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    if (c.says.empty()) {
      EXPECT_EQ(run.output, "") << c.args;
    } else {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(Path("x.stl")) || fs::exists(Path("x.json"))) << c.args;
    }
    fs::remove(Path("x.stl"));
  }
  // The folded body's file holds its full height: welding kept each axis.
  ASSERT_EQ(RunCommand(Lobra("-q --set Depth=1e13 -o " + Path("wide.obj"))).status, 0);
  const CommandResult run = RunCommand(Lobra("--set Depth=1e13"));
  EXPECT_NE(run.output.find(" x 1.99219\n"), std::string::npos) << run.output;
}

// --strict: a mesh that is not sound ends the run as an error before any
// file is written, in a single run and in a batch, whether a file holds it,
// a picture or a sheet's tile shows it, or the summary alone describes it; a
// sound one, and files that hold no mesh, pass as without it.
TEST_F(LobraCommand, StrictRefusesMeshesThatAreNotSound) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const std::string shell = "--set Type=2 --set Count=3 ";
  const std::string crossing = "(--strict): With Count 3 the shell's inner and outer walls cross";
  const std::string touching = "--set Type=1 --set 'Aspect rate=1' --set Count=32 --set Crystallized=0";
  const Case cases[] = {
      {shell + "--set Depth=120 -o a.stl -o a.png", 1,
       "lobra: 'a.stl' would hold a mesh that is not sound " + crossing},
      {"--set Count=2 --set Depth=127 -o a.obj", 1, "the lobes meet at the axis"},
      {"--vary Depth=110,120 " + shell + "-o 'a-{Depth}.3mf'", 1,
       "lobra: 'a-120.3mf' would hold a mesh that is not sound " + crossing},
      {shell + "--set Depth=120 -o a.png -o a.csv", 1,
       "lobra: 'a.png' would show a mesh that is not sound " + crossing},
      {shell + "--vary Depth=100,120 --sheet a.png", 1,
       "lobra: 'a.png' would show, in the tile of run 2 (Depth=120), a mesh that is not sound " + crossing},
      {shell + "--vary Depth=100,120 -o 'a-{Depth}.csv' --sheet a.png", 1,
       "lobra: 'a.png' would show, in the tile of run 2 (Depth=120), a mesh that is not sound " + crossing},
      {shell + "--set Depth=120", 1, "lobra: the mesh is not sound " + crossing},
      {shell + "--vary Depth=100,120", 1, "lobra: the mesh of run 2 of 2 is not sound " + crossing},
      {shell + "--set Depth=120 -o a.csv", 0, ""},
      // Sound in doubles, while its floats touch: a run that shows it and
      // writes no mesh file judges the meshes a user may write of it.
      {touching + " --set Depth=126.999", 1,
       "lobra: the mesh in 32-bit floats (STL, 3MF, glTF) is not sound (--strict): With Count 32"},
      {touching + " --set Depth=126.999 -o a.png", 1,
       "lobra: the mesh in 32-bit floats (STL, 3MF, glTF) is not sound"},
      {touching + " --vary Depth=100,126.999", 1,
       "lobra: the mesh of run 2 of 2 in 32-bit floats (STL, 3MF, glTF) is not sound"},
      {touching + " --set Depth=126.999 -o a.obj", 0, ""},
      {"--set Count=2 --set Depth=-1 --set Crystallized=0 -o a.stl", 0, ""},
      {shell + "--vary Depth=100,110 -o 'a-{Depth}.png' -o 'a-{Depth}.stl' --sheet a.png", 0, ""},
  };
  for (const Case& c : cases) {
    const CommandResult run =
        RunCommand("cd '" + dir_.path().string() + "' && " + Lobra("-q --strict " + c.args));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    if (c.says.empty()) {
      EXPECT_EQ(run.output, "") << c.args;
    } else {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      files += entry.path().filename().string()[0] == 'a';
    EXPECT_EQ(files == 0, c.status != 0) << c.args;
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
  }
}

// Every mesh that lobra shows goes through the check as a mesh file does: a
// picture, a sheet's tile and a summary without outputs say in the library's
// words what is wrong, also with -q, and in a batch with the cause.
TEST_F(LobraEdges, PicturesSheetsAndSummariesSayWhenAMeshIsNotSound) {
  const std::string shell = "-q --set Type=2 --set Count=3 ";
  // At Depth 117 the mesh in doubles (a picture, OBJ) keeps a sliver of the
  // grid's own that no flip removes on the grid's surface; the mesh in
  // floats (STL) has none there: their sound Depths differ.
  const std::string crossing =
      "With Count 3 the shell's inner and outer walls cross at Depth 120 (sound at 116.9, not at 117): ";
  const std::string crossing_in_floats =
      "With Count 3 the shell's inner and outer walls cross at Depth 120 (sound at 117, not at 117.1): ";
  const struct {
    std::string args;
    std::vector<std::string> warnings;  // each a whole line after "lobra: warning: ", up to the pairs
  } cases[] = {
      {shell + "--set Depth=120 -o b.png", {"'b.png': " + crossing}},
      {shell + "--set Depth=120 -o b.png -o b.obj", {"'b.obj': " + crossing, "'b.png': " + crossing}},
      {shell + "--vary Depth=100,120 --sheet s.png",
       {"'s.png' marks the tile of run 2 (Depth=120): " + crossing}},
      {shell + "--set Depth=120", {"the mesh: " + crossing}},
      {shell + "--vary Depth=100,120", {"run 2 of 2: " + crossing}},
      {shell + "--vary Depth=100,120 -o 's-{Depth}.stl'", {"'s-120.stl': " + crossing_in_floats}},
      {shell + "--vary Depth=100,110 -o 's-{Depth}.png' --sheet s.png", {}},
      {shell + "--set Depth=120 -o b.csv", {}},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    for (const std::string& warning : c.warnings)
      EXPECT_NE(run.output.find("lobra: warning: " + warning), std::string::npos) << c.args << "\n"
                                                                                  << run.output;
    EXPECT_EQ(CountLines(run.output), c.warnings.size()) << c.args << "\n" << run.output;
  }
}

// A warning names the shape that was made, whichever way its settings came:
// a settings file, standard input, --set over a file, --vary, -p, --strict.
// Each says what the same values given by --set alone say.
TEST_F(LobraEdges, WarningsNameTheShapeWhateverGivesItsSettings) {
  dir_.write("s.ini", "[Setup]\nType=2\nCount=3\nDepth=120\n");
  dir_.write("deep.ini", "[Setup]\nType=2\nCount=3\nDepth=300\n");
  dir_.write("s.json", R"({"parameterSets": {"a": {"Type": "2", "Count": "3", "Depth": "120"}}})");
  const std::string shell = "'" LOBRA_EXAMPLES_DIR "/shell.ini'";
  // The first warning's words after the file's name, up to the pairs.
  auto said = [](const CommandResult& run) {
    const std::size_t from = run.output.find("': ");
    const std::size_t to = run.output.find(':', from == std::string::npos ? 0 : from + 3);
    return from == std::string::npos || to == std::string::npos ? run.output
                                                                : run.output.substr(from + 3, to - from - 3);
  };
  const struct {
    std::string args;
    std::string same;  // the same shape by --set alone
  } cases[] = {
      {"s.ini -o a.stl", "--set Type=2 --set Count=3 --set Depth=120 -o a.stl"},
      {"- -o a.stl < s.ini", "--set Type=2 --set Count=3 --set Depth=120 -o a.stl"},
      {"deep.ini -o a.obj", "--set Type=2 --set Count=3 --set Depth=300 -o a.obj"},
      {shell + " --set Depth=120 -o a.stl",
       "--set Type=2 --set 'Aspect rate=1' --set Count=4 --set Depth=120 --set Crystallized=0 -o a.stl"},
      {"s.ini --vary Count=3 -o 'a{Count}.stl'", "--set Type=2 --set Count=3 --set Depth=120 -o a3.stl"},
      {"-p s.json -o '{name}.stl'", "--set Type=2 --set Count=3 --set Depth=120 -o a.stl"},
      {"--strict s.ini -o a.stl", "--strict --set Type=2 --set Count=3 --set Depth=120 -o a.stl"},
      {"--strict - < s.ini", "--strict --set Type=2 --set Count=3 --set Depth=120"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("-q " + c.args), same = In("-q " + c.same);
    EXPECT_NE(same.output.find("(sound at "), std::string::npos) << c.same << "\n" << same.output;
    EXPECT_EQ(said(run), said(same)) << c.args << "\n" << run.output << same.output;
    EXPECT_EQ(run.status, same.status) << c.args;
  }
}

// A sheet marks the tiles of shapes that are not sound, and draws every
// other tile as it draws it on a sheet of sound shapes alone.
TEST_F(LobraEdges, SheetsMarkTheTilesOfShapesThatAreNotSound) {
  dir_.write("three.json", R"({"parameterSets": {"a": {"Depth": "100"}, "b": {"Depth": "120"},
                                                 "c": {"Depth": "110"}}})");
  dir_.write("two.json", R"({"parameterSets": {"a": {"Depth": "100"}, "c": {"Depth": "110"}}})");
  const std::string common = "-q --set Type=2 --set Count=3 --sheet-scale each --columns 3 --tile 128x128 ";
  ASSERT_EQ(In(common + "-p three.json --sheet three.png").status, 0);
  ASSERT_EQ(In(common + "-p two.json --sheet two.png").status, 0);
  const std::optional<test::Pixels> three = test::ReadPng(ReadFile(Path("three.png")));
  const std::optional<test::Pixels> two = test::ReadPng(ReadFile(Path("two.png")));
  ASSERT_TRUE(three && two);
  ASSERT_EQ(three->width, 3 * 128);
  ASSERT_EQ(two->width, 2 * 128);
  auto tile = [](const test::Pixels& sheet, int column) {
    std::string pixels;
    for (int y = 0; y < 128; ++y)
      pixels.append(sheet.rgb, (std::size_t(y) * sheet.width + column * 128) * 3, 128 * 3);
    return pixels;
  };
  // a and c, sound, as on the sheet without b.
  EXPECT_TRUE(tile(*three, 0) == tile(*two, 0)) << "the tile of a changed";
  EXPECT_TRUE(tile(*three, 2) == tile(*two, 1)) << "the tile of c changed";
  // b, whose walls cross: its picture's corner and frame are red.
  const std::array<int, 3> red{204, 32, 32};
  EXPECT_EQ(three->at(128 + 1, 1), red);
  EXPECT_EQ(three->at(128 + 60, 0), red);
  EXPECT_EQ(three->at(128, 60), red);
  EXPECT_NE(three->at(1, 1), red);
  EXPECT_NE(three->at(2 * 128 + 1, 1), red);
}

}  // namespace
}  // namespace lobra
