// Settings as lobra takes them in: settings files, standard input and --set
// values, read as the module reads them, and what the summary says of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

// A sanitizer's run time reads /proc/self/maps as lobra starts, and cannot
// run it where /proc is hidden.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRunsWithoutProc = false;
#else
constexpr bool kRunsWithoutProc = true;
#endif

TEST_F(LobraCommand, SetOverridesFileAndCleansUp) {
  const std::string settings = dir_.write("s.ini", "[Setup]\nType=2\nCount=3\n");
  const std::string tmp = Path("tmp");
  fs::create_directory(tmp);
  const CommandResult run = RunCommand(
      "TMPDIR='" + tmp + "' " +
      Lobra(settings + " --set 'Aspect rate=2' --set count=5 --set 'Depth= 7 ' -o " + Path("g.csv")));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Type=2 Aspect rate=2 Count=5 Depth=7 Crystallized=1 (default)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("grid 129 rows x 9 points, ClosedProfile 1"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp)) << "temporary settings file left behind";
}

TEST_F(LobraCommand, SettingsThatAreNotUsedAreSaid) {
  const std::string long_count = "Count=" + std::string(2047, '0') + "3";
  struct Case {
    std::string file, args, says;
  };
  const Case cases[] = {
      {"Type=1\n", "-o x.stl", "has no [Setup] section"},
      {"[Setup]\nCout=3\nType=1\n", "-o x.stl", "sets 'Cout' in [Setup], which the module does not read"},
      {"[Setup]\n; nothing yet\n", "-o x.stl", "sets no key in [Setup]"},
      {"", "--set '" + long_count + "' -o x.stl", "--set Count gives a value of 2048 characters"},
      {"", "--ascii -o x.obj", "--ascii has no effect"},
      {"", "--size 64x64 -o x.stl", "--size has no effect"},
      {"", "--scale 2 -o x.csv", "--scale has no effect"},
      {"", "--height 2 -o x.json", "--height has no effect"},
  };
  for (const Case& c : cases) {
    const std::string file = c.file.empty() ? "" : "'" + dir_.write("s.ini", c.file) + "' ";
    const std::string args = file + c.args;
    CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra(args));
    EXPECT_EQ(run.status, 0) << args << "\n" << run.output;
    EXPECT_NE(run.output.find("lobra: warning: "), std::string::npos) << args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << args << "\n" << run.output;
    run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra("-q " + args));
    EXPECT_EQ(run.output, "") << "-q " << args;
  }
  // The long value is read as the module reads it: its first 2047 units.
  const CommandResult run = RunCommand(Lobra("--set '" + long_count + "'"));
  EXPECT_NE(run.output.find(" Count=0 "), std::string::npos) << run.output;
}

TEST_F(LobraCommand, OddButFairInputs) {
  const std::string ring = LOBRA_EXAMPLES_DIR "/ring.ini";
  EXPECT_EQ(RunCommand("bash -c \"" + Lobra("-q <(cat '" + ring + "') -o " + Path("p.stl")) + "\"").status,
            0);
  EXPECT_EQ(ReadFile(Path("p.stl")), [&] {
    RunCommand(Lobra("-q '" + ring + "' -o " + Path("q.stl")));
    return ReadFile(Path("q.stl"));
  }());
  EXPECT_EQ(RunCommand("TMPDIR= " + Lobra("-q --set Count=2 -o " + Path("t.stl"))).status, 0);
  EXPECT_EQ(RunCommand(Lobra("-q --scale +2 -o " + Path("s.stl"))).status, 0);
  // Binary on a terminal only when --format asks for it.
  if (RunCommand("command -v script").status == 0) {
    fs::create_symlink("/dev/tty", Path("tty.png"));
    const CommandResult run =
        RunCommand("script -qec \"" + Lobra("-q -o " + Path("tty.png")) + "\" /dev/null");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("it is a terminal, where binary PNG shows as noise"), std::string::npos)
        << run.output;
    EXPECT_EQ(
        RunCommand("script -qec \"" + Lobra("-q -f png -o /dev/tty") + "\" /dev/null > /dev/null").status, 0);
    // --format that names the extension's own format asks for it too, as
    // the refusal above tells the user to give.
    EXPECT_EQ(
        RunCommand("script -qec \"" + Lobra("-q -f png -o " + Path("tty.png")) + "\" /dev/null > /dev/null")
            .status,
        0);
  }
}

TEST_F(LobraCommand, SummaryShowsTheValuesTheModuleUses) {
  struct Case {
    std::string file;  // the [Setup] lines
    std::string set;   // --set options
    std::string expected;
  };
  const Case cases[] = {
      {"Depth=2,5", "", "Depth=20 (default: '2,5' is not a number here)"},
      {"Depth=nan", "", "Depth=20 (default: 'nan' is not a number here)"},
      {"Type=1 ; ring", "", "Type=0 (default: '1 ; ring' is not an integer)"},
      {"Count=$10", "", "Count=16"},
      {"Count=0x1F\nCrystallized=-3", "", "Count=31 Depth=20 (default) Crystallized=1"},
      {"Crystallized=no", "", "Crystallized=1 (default: 'no' is not an integer)"},
      {"Depth= 12.5e1 ", "", "Depth=125"},
      {"", "--set 'Count= 3 '", "Count=3"},
      {"Count= 3 ", "", "Count=3"},
      {"", "--set 'Type=\"2\"'", "Type=2"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_.write("s.ini", "[Setup]\n" + c.file + "\n");
    const CommandResult run = RunCommand(Lobra(file + " " + c.set));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.file << c.set << "\n" << run.output;
  }
  // What the summary says is what the module did: Count=3 gives three lobes.
  const CommandResult a = RunCommand(Lobra("-q --set 'Count= 3 ' -f csv -o -"));
  const CommandResult b = RunCommand(Lobra("-q --set Count=3 -f csv -o -"));
  EXPECT_EQ(a.output, b.output);
}

// A value given with --set is trimmed and unquoted as a line of the file is.
TEST_F(LobraCommand, SetValuesAreUnquotedAsFileLines) {
  const struct {
    const char* set;
    const char* summary;
  } cases[] = {
      {"Count='5'", "Count=5 "},       {"Count=\\\"5\\\"", "Count=5 "},      {"Count= '5' ", "Count=5 "},
      {"Depth='12.5'", "Depth=12.5 "}, {"Count='5\\\"", "Count=1 (default"},
  };
  for (const auto& c : cases) {
    const CommandResult run = RunCommand(Lobra("--set \"" + std::string(c.set) + "\""));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.summary), std::string::npos) << "--set " << c.set << ":\n" << run.output;
  }
}

// A --set or --vary value that the module does not read is another shape
// than the one asked for: said even under -q, in a single run and in a batch, while
// a file's own values stay the summary's business.
TEST_F(LobraEdges, SetValueTheModuleDoesNotReadIsSaidUnderQuiet) {
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--set Depth=12,5 -o d.stl",
       "--set Depth=12,5 is not read: Depth=20 (default: '12,5' is not a number here)"},
      {"--set Count=abc -o c.stl", "--set Count=abc is not read: Count=1 (default: 'abc' is not an integer)"},
      {"--set Depth=abc --vary Count=1,2 -o 'v{Count}.stl'",
       "--set Depth=abc is not read: Depth=20 (default: 'abc' is not a number here)"},
      {"--vary Depth=abc,30 -o 'w{Depth}.stl'",
       "--vary Depth=abc is not read: Depth=20 (default: 'abc' is not a number here)"},
      {"--vary Count=2,abc -o 'x{Count}.stl'",
       "--vary Count=abc is not read: Count=1 (default: 'abc' is not an integer)"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("-q " + c.args);
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
  dir_.write("d.ini", "[Setup]\nDepth=abc\n");
  const CommandResult file = In("-q d.ini -o f.stl");
  EXPECT_EQ(file.status, 0) << file.output;
  EXPECT_EQ(file.output, "");
}

// A settings file that cannot be read is said as a parameter-set file is:
// exit 1, one line, the reason in the system's words; a path longer than the
// system takes is too long, not missing, though the file is there.
TEST_F(LobraEdges, SettingsFilesThatCannotBeReadSayWhy) {
  std::string deep = ".";
  for (int n = 0; n < 22; ++n) deep += "/" + std::string(200, 'd');
  {
    // Made from inside, a folder at a time, as no path of that length opens.
    const std::string d(200, 'd');
    const std::string made = "cd '" + dir_.path().string() +
                             "' && /usr/bin/python3 -c \"import os\nfor n in range(22): os.mkdir('" + d +
                             "'); os.chdir('" + d +
                             "')\nopen('s.ini', 'w').write('[Setup]\\\\nCount=3\\\\n')\"";
    ASSERT_EQ(RunCommand(made).status, 0);
  }
  fs::create_directory(Path("folder.ini"));
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"absent.ini -o x.stl", "cannot read settings file 'absent.ini': no such file"},
      {"folder.ini -o x.stl", "cannot read settings file 'folder.ini': it is a folder, not a regular file"},
      {"/dev/zero -o x.stl", "cannot read settings file '/dev/zero': it is not a regular file"},
      {deep + "/s.ini -o x.stl", "/s.ini': File name too long"},
      {"- -o x.stl <&-", "cannot read settings from standard input: Bad file descriptor"},
      // Standard input by its names, closed: held by lobra, no folder.
      {"/dev/stdin -o x.stl <&-", "cannot read settings file '/dev/stdin': it is not a regular file"},
      {"-p /dev/fd/0 -o '{name}.stl' <&-",
       "cannot read parameter-set file '/dev/fd/0': it is not a regular file"},
      {"--module /proc/self/fd/0 -o x.stl <&-",
       "cannot load module '/proc/self/fd/0': it is not a regular file"},
      {"-p absent.json -o '{name}.stl'", "cannot read parameter-set file 'absent.json': no such file"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("-q " + c.args);
    EXPECT_EQ(run.status, 1) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    EXPECT_EQ(CountLines(run.output), 1u) << run.output;
  }
  EXPECT_FALSE(fs::exists(Path("x.stl")));
}

// A temporary settings file that cannot be written (a full TMPDIR) says
// why, and leaves nothing there. It is in TMPDIR where the module cannot be
// given a file without a name: here, with /proc hidden.
TEST_F(LobraEdges, AFullTemporaryFolderIsSaidToBeFull) {
  fs::create_directory(Path("t"));
  if (RunCommand("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespace for a small tmpfs";
  if (!kRunsWithoutProc) GTEST_SKIP() << "a sanitizer's build runs nothing with /proc hidden";
  const std::string module = (fs::path(LOBRA_CLI_PATH).parent_path() / "Lobra.vqp").string();
  const CommandResult run =
      RunCommand("cd '" + dir_.path().string() +
                 "' && unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs t && mount -t "
                 "tmpfs tmpfs /proc && head -c 65536 /dev/zero > t/fill 2>/dev/null; "
                 "TMPDIR=t " +
                 Lobra("-q --module " + module + " --set Count=3 -o x.stl") + "; echo status $?; ls -A t'");
  EXPECT_NE(run.output.find("cannot write temporary settings file 't/lobra-"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(".ini': No space left on device\nstatus 1\nfill\n"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(Path("x.stl")));
}

// The module reads the settings that lobra writes for it, from a file
// without a name (/proc/self/fd/N) and, with /proc hidden, from one in
// TMPDIR that lobra removes: each way of giving the settings makes the
// file's own shape, byte for byte, and leaves nothing in TMPDIR.
TEST_F(LobraEdges, TheModuleReadsTheSettingsLobraWritesForIt) {
  dir_.write("ring.ini", "[Setup]\nType=1\nCount=3\nDepth=40\n");
  const std::string module = (fs::path(LOBRA_CLI_PATH).parent_path() / "Lobra.vqp").string();
  ASSERT_EQ(In("-q ring.ini -o file.stl").status, 0);
  const std::string expected = ReadFile(Path("file.stl"));
  const bool namespaces = kRunsWithoutProc && RunCommand("unshare -rm true").status == 0;
  const char* const cases[] = {
      "--set Type=1 --set Count=3 --set Depth=40 -o x.stl",
      "- -o x.stl < ring.ini",
      "ring.ini --set Depth=40 -o x.stl",
      "--set Type=1 --set Depth=40 --vary Count=3 -o x.stl",
  };
  for (const bool hidden : {false, true}) {
    if (hidden && !namespaces) break;
    for (const char* args : cases) {
      SCOPED_TRACE(std::string(args) + (hidden ? ", /proc hidden" : ""));
      fs::create_directory(Path("tmp"));
      const std::string run = "TMPDIR=tmp " + Lobra("-q --module " + module + " " + args);
      const CommandResult made =
          RunCommand("cd '" + dir_.path().string() + "' && " +
                     (hidden ? "unshare -rm sh -c \"mount -t tmpfs tmpfs /proc && " + run + "\"" : run));
      EXPECT_EQ(made.status, 0) << made.output;
      EXPECT_TRUE(ReadFile(Path("x.stl")) == expected) << "another shape";
      EXPECT_TRUE(fs::is_empty(Path("tmp")));
      fs::remove_all(Path("tmp"));
      fs::remove(Path("x.stl"));
    }
  }
}

// A value given on the command line becomes a line of a settings file: a
// line break in it would start another line, so it is refused.
TEST_F(LobraEdges, ValuesWithLineBreaksAreRefused) {
  const struct {
    const char* option;
    const char* value;  // a format for printf: its \n and \r are the breaks
    const char* says;
  } cases[] = {
      {"--vary", "Depth=1,2\\nCount=5", "--vary Depth cannot contain a line break"},
      {"--vary", "Depth=1..2\\r", "--vary Depth cannot contain a line break"},
      {"--set", "Depth=1\\nCount=5", "--set cannot contain a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const CommandResult run =
        In("-q " + std::string(c.option) + " \"$(printf '" + c.value + "')\" -o 'x-{Count}-{Depth}.csv'");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output.rfind(std::string("lobra: ") + c.says + "\n", 0), 0u) << run.output;
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace lobra
