// The lobra command as a person runs it: outputs, errors and exit codes, and
// the meshes it writes as an outside tool (admesh) reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support.h"

namespace lobra {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int status;
  std::string output;  // standard output and standard error together
};

CommandResult RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  CommandResult run{-1, {}};
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Lobra(const std::string& args) { return "'" LOBRA_CLI_PATH "' " + args; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LobraCommand : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  test::ScratchDir dir_;
};

TEST_F(LobraCommand, WritesEveryFormatAndSummarises) {
  const CommandResult run = RunCommand(Lobra("'" LOBRA_EXAMPLES_DIR "/ring.ini' -o " + Path("r.stl") + " -o " + Path("r.obj") +
                                   " -o " + Path("r.ply") + " -o " + Path("r.png") + " -o " + Path("r.csv") +
                                   " -o " + Path("r.json") + " --size 64x48"));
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

TEST_F(LobraCommand, SameSettingsGiveIdenticalFiles) {
  for (const char* ext : {"stl", "obj", "ply", "png", "json"}) {
    const std::string a = Path(std::string("a.") + ext), b = Path(std::string("b.") + ext);
    const std::string args = "-q --set Type=3 --set Count=4 --size 40x30 -o ";
    ASSERT_EQ(RunCommand(Lobra(args + a)).status, 0);
    ASSERT_EQ(RunCommand(Lobra(args + b)).status, 0);
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << ext;
  }
}

TEST_F(LobraCommand, SetOverridesFileAndCleansUp) {
  const std::string settings = dir_.write("s.ini", "[Setup]\nType=2\nCount=3\n");
  const std::string tmp = Path("tmp");
  fs::create_directory(tmp);
  const CommandResult run = RunCommand("TMPDIR='" + tmp + "' " +
                             Lobra(settings + " --set 'Aspect rate=2' --set count=5 --set 'Depth= 7 ' -o " +
                                   Path("g.csv")));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Type=2 Aspect rate=2 Count=5 Depth= 7  Crystallized=(default)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("grid 129 rows x 9 points, ClosedProfile 1"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp)) << "temporary settings file left behind";
}

TEST_F(LobraCommand, ErrorsAreOneLineAndNonZero) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const std::string missing_dir = Path("no/such/dir/out.stl");
  const Case cases[] = {
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"-o", 2, "option '-o' needs a value"},
      {"-o out.xyz", 2, "cannot tell the format of 'out.xyz'"},
      {"-o -", 2, "writing to standard output needs --format"},
      {"--format gif -o -", 2, "unknown format 'gif'"},
      {"--size 10 -o x.png", 2, "--size takes WIDTHxHEIGHT"},
      {"--set Type", 2, "--set takes KEY=VALUE"},
      {"a.ini b.ini", 2, "more than one settings file"},
      {Path("absent.ini"), 1, "cannot read settings file"},
      {dir_.path().string(), 1, "not a regular file"},
      {"--module " + Path("absent.vqp") + " --name", 1, "cannot load module"},
      {"--module '" LOBRA_NOT_A_MODULE "' --name", 1, "does not export PluginNameQX7"},
      {"-o " + missing_dir, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra(c.args));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output.rfind("lobra: ", 0), 0u) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    // One line; wrong usage adds a pointer to --help.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), c.status == 2 ? 2 : 1) << run.output;
  }
  EXPECT_FALSE(fs::exists(Path("no")));
}

TEST_F(LobraCommand, FailedRunLeavesNoPartialFile) {
  // The second output cannot be written; the first is complete or absent,
  // never truncated, and no temporary file stays.
  const std::string existing = dir_.write("keep.stl", "old contents");
  const CommandResult run = RunCommand(Lobra("-o " + Path("missing/x.obj") + " -o " + existing));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(existing), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(LobraCommand, NameHelpVersionAndStandardOutput) {
  CommandResult run = RunCommand(Lobra("--name"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Lobra,5\n");
  run = RunCommand(Lobra("--help"));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Usage: lobra"), std::string::npos);
  run = RunCommand(Lobra("--version"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("lobra ", 0), 0u);
  run = RunCommand(Lobra("-q --set 'Aspect rate=2' --format csv -o - 2>/dev/null | wc -l"));
  EXPECT_EQ(run.output, std::to_string(1 + 129 * 9) + "\n");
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
    const double ax = f[0], ay = f[1], az = f[2], bx = f[3], by = f[4], bz = f[5], cx = f[6], cy = f[7], cz = f[8];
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
          settings.push_back("--set Type=" + std::to_string(type) + " --set 'Aspect rate=" + std::to_string(aspect) +
                             "' --set Crystallized=" + std::to_string(crystal) + " --set Count=3 --set Depth=" + depth);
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
    ASSERT_EQ(RunCommand(Lobra("-q " + s + " -o " + stl)).status, 0);
    const CommandResult admesh = RunCommand("admesh '" + stl + "'");
    const std::string original = admesh.output.substr(admesh.output.find("Facet Status"));
    // Each "Original" figure is the first number after its label.
    EXPECT_GT(FieldAfter(original, "Number of facets"), 0) << admesh.output;
    EXPECT_EQ(FieldAfter(original, "Number of parts"), 1) << admesh.output;
    for (const char* label : {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
                              "Facets added", "Facets reversed", "Backwards edges", "Normals fixed"})
      EXPECT_EQ(FieldAfter(original, label), 0) << label << "\n" << admesh.output;
    EXPECT_GT(StlSignedVolume(ReadFile(stl)), 0.0);
  }
  // Text STL too.
  const std::string ascii = Path("ascii.stl");
  ASSERT_EQ(RunCommand(Lobra("-q --ascii --set Type=1 -o " + ascii)).status, 0);
  const CommandResult admesh = RunCommand("admesh '" + ascii + "'");
  EXPECT_EQ(FieldAfter(admesh.output.substr(admesh.output.find("Facet Status")), "Total disconnected facets"), 0)
      << admesh.output;
}

}  // namespace
}  // namespace lobra
