// The lobra command as a person runs it: outputs, errors and exit codes, and
// the meshes it writes as an outside tool (admesh) reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_support.h"
#include "file_flags.h"
#include "test_support.h"

namespace lobra {
namespace {

namespace fs = std::filesystem;

using test::CommandResult;
using test::Lobra;
using test::ReadFile;
using test::RunCommand;

class LobraCommand : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  test::ScratchDir dir_;
};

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

TEST_F(LobraCommand, ErrorsAreOneLineAndNonZero) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const std::string missing_dir = Path("no/such/dir/out.stl");
  const Case cases[] = {
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"-o", 2, "needs a value"},
      {"-o out.xyz", 2, "cannot tell the format of 'out.xyz'"},
      {"-o -", 2, "writing to standard output needs --format"},
      {"--format gif -o -", 2, "unknown format 'gif'"},
      {"--size 10 -o x.png", 2, "--size takes WIDTHxHEIGHT"},
      {"--size 4294967312x600 -o x.png", 2, "--size takes WIDTHxHEIGHT"},
      {"--size 8193x600 -o x.png", 2, "--size takes WIDTHxHEIGHT"},
      {"--scale 2 --height 40 -o x.stl", 2, "--scale and --height cannot be given together"},
      {"--scale -1 -o x.stl", 2, "--scale takes a positive number"},
      {"--height abc -o x.stl", 2, "--height takes a positive number"},
      {"-o x.stl -o x.stl", 2, "'x.stl' is named as an output twice"},
      {"-o x.stl -o ./x.stl", 2, "'x.stl' and './x.stl' name the same file"},
      {"-f stl -o - -o -", 2, "standard output is named as an output twice"},
      {"--module '" LOBRA_FAKE_ZERO "' -o x.stl", 1, "produced no surface: every point is (0, 0, 0)"},
      {"--module '" LOBRA_FAKE_NAN "' -o x.stl", 1, "produced no surface: point 0 of row 0 is not a number"},
      {"--set Depth=1e300 -o big.stl", 1, "beyond the 32-bit floats that this format stores"},
      {"--set Depth=1e300 -o big.3mf", 1, "beyond the 32-bit floats"},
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

TEST_F(LobraCommand, OutputsThatAreNotPlainFilesAreWrittenNotReplaced) {
  // A FIFO: written in place while a reader drains it.
  const std::string fifo = Path("pipe"), drained = Path("drained.stl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CommandResult run = RunCommand("cat '" + fifo + "' > '" + drained + "' & " + Lobra("-q -f stl -o " + fifo) +
                                 "; status=$?; wait; exit $status");
  EXPECT_EQ(run.status, 0) << run.output;
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  ASSERT_EQ(RunCommand(Lobra("-q -o " + Path("plain.stl"))).status, 0);
  EXPECT_EQ(ReadFile(drained), ReadFile(Path("plain.stl")));

  // A character device: /dev/null stays a device.
  run = RunCommand(Lobra("-q -o /dev/null -f stl"));
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // A symbolic link: the target is replaced, keeps its mode, and the link stays.
  const std::string target = dir_.write("target.stl", "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  fs::create_symlink("target.stl", Path("link.stl"));
  run = RunCommand(Lobra("-q -o " + Path("link.stl")));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::is_symlink(Path("link.stl")));
  EXPECT_EQ(ReadFile(target), ReadFile(Path("plain.stl")));
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(LobraCommand, RefusesToOverwriteTheSettingsFile) {
  const std::string settings = dir_.write("self.ini", "[Setup]\nType=1\n");
  fs::create_symlink("self.ini", Path("alias.stl"));
  fs::create_hard_link(settings, Path("hard.ini"));
  for (const std::string& out : {settings, Path("alias.stl"), Path("hard.ini")}) {
    const CommandResult run = RunCommand(Lobra(settings + " -f stl -o " + out));
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_NE(run.output.find("it is the settings file"), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(ReadFile(settings), "[Setup]\nType=1\n");
  }
}

TEST_F(LobraCommand, AFailingRunChangesNothing) {
  const std::string keep = dir_.write("keep.stl", "old contents");
  const CommandResult run = RunCommand(Lobra("-o " + keep + " -o /nonexistent/dir/x.stl"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot write '/nonexistent/dir/x.stl'"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(keep), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
      << "temporary left";
}

TEST_F(LobraCommand, AllOrNothingWhenAFileCannotBeReplaced) {
  // b.stl is immutable: found before anything is replaced, a.stl keeps its
  // contents and nothing is left behind.
  const std::string a = dir_.write("a.stl", "A\n"), b = dir_.write("b.stl", "B\n");
  if (!test::SetImmutable(b, true)) GTEST_SKIP() << "this file system or user cannot make a file immutable";
  const CommandResult run = RunCommand(Lobra("-q -o " + a + " -o " + b));
  test::SetImmutable(b, false);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cannot write '" + b + "': it is immutable"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(a), "A\n");
  EXPECT_EQ(ReadFile(b), "B\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(LobraCommand, StandardStreamsByNameAreWrittenWhereTheyStand) {
  // Appended, as the shell opened it, never replaced.
  const std::string log = dir_.write("log.txt", "first line\n");
  CommandResult run = RunCommand(Lobra("-q -o /dev/stdout -f obj >> '" + log + "'"));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("first line\n# lobra mesh: ", 0), 0u) << text.substr(0, 80);
  // Into a pipe by any of its names.
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    run = RunCommand(Lobra("-q -o " + std::string(name) + " -f obj | head -c 12"));
    EXPECT_EQ(run.output, "# lobra mesh") << name;
  }
  EXPECT_EQ(RunCommand(Lobra("-q -f obj -o - -o /dev/stdout")).status, 2) << "the same stream twice";
}

TEST_F(LobraCommand, ProtectionOwnersAndSharedFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
  if (RunCommand("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is not installed";
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);

  // A write-protected file of the user's own: refused, as the shell's > does.
  const std::string guarded = dir_.write("guarded.stl", "kept\n");
  ASSERT_EQ(chown(guarded.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(chmod(guarded.c_str(), 0444), 0);
  CommandResult run =
      RunCommand("setpriv --reuid=" + std::to_string(nobody) + " --regid=" + std::to_string(nogroup) +
                 " --clear-groups " + Lobra("-q -o " + guarded));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("it is write-protected (mode 0444)"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(guarded), "kept\n");

  // Root replacing another user's file keeps its owner, group, mode and
  // extended attributes.
  const std::string theirs = dir_.write("theirs.stl", "old\n");
  ASSERT_EQ(chown(theirs.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
  const bool xattrs = setxattr(theirs.c_str(), "user.lobra", "kept", 4, 0) == 0;
  run = RunCommand(Lobra("-q -o " + theirs));
  EXPECT_EQ(run.status, 0) << run.output;
  struct stat info;
  ASSERT_EQ(stat(theirs.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_gid, nogroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile(theirs), "old\n");
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(getxattr(theirs.c_str(), "user.lobra", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }

  // In a shared folder (sticky, world-writable, like /tmp), root follows no
  // link that another user planted there; its own it does.
  const fs::path shared = dir_.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string secret = dir_.write("secret.stl", "root's\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  fs::create_symlink(secret, shared / "planted.stl");
  ASSERT_EQ(lchown((shared / "planted.stl").c_str(), nobody, nogroup), 0);
  run = RunCommand(Lobra("-q -o " + (shared / "planted.stl").string()));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("a symbolic link that another user made in a shared folder"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(secret), "root's\n");
  fs::create_symlink(secret, shared / "mine.stl");
  EXPECT_EQ(RunCommand(Lobra("-q -o " + (shared / "mine.stl").string())).status, 0);
  EXPECT_NE(ReadFile(secret), "root's\n");
}

TEST_F(LobraCommand, SignalsLeaveNoTemporaryBehind) {
  const std::string tmp = (dir_.path() / "tmp").string();
  fs::create_directory(tmp);
  // A reader that stops early: SIGPIPE while the PNG's temporary exists.
  // PIPESTATUS is bash's; the test's shell may be another.
  CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && bash -c \"" +
                                 Lobra("-q --ascii --set 'Aspect rate=2' -f stl -o - -o x.png") +
                                 " | head -c 10 > /dev/null; echo status \\${PIPESTATUS[0]}\"");
  EXPECT_EQ(run.output, "status " + std::to_string(128 + SIGPIPE) + "\n");
  // Settings from standard input, ended while lobra waits for more.
  run = RunCommand("(sleep 5 | TMPDIR='" + tmp + "' " + Lobra("- -o " + Path("y.stl")) +
                   " & pid=$!; sleep 1; kill -TERM $pid; wait $pid; echo \"status $?\")");
  EXPECT_NE(run.output.find("status 143"), std::string::npos) << run.output;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".lobra-", 0), std::string::npos) << entry.path();
  EXPECT_TRUE(fs::is_empty(tmp)) << "the settings from standard input stayed in " << tmp;
  EXPECT_FALSE(fs::exists(Path("x.png")));
  EXPECT_FALSE(fs::exists(Path("y.stl")));
}

TEST_F(LobraCommand, OutputsAreComparedByWhatTheyPhysicallyName) {
  fs::create_directories(dir_.path() / "other" / "deep");
  fs::create_directory_symlink("other/deep", dir_.path() / "lnk");
  fs::create_symlink("a.stl", dir_.path() / "sym.obj");  // dangling: a.stl does not exist yet
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"-o a.stl -o sym.obj", 2},             // the link leads to the other output
      {"-o a.stl -o lnk/../a.stl", 0},        // lnk/.. is other/, not here
      {"-o other/c.stl -o lnk/../c.stl", 2},  // the same file by two names
  };
  for (const Case& c : cases) {
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra("-q " + c.args));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    if (c.status == 2) {
      EXPECT_NE(run.output.find("name the same file"), std::string::npos) << run.output;
    }
  }
  EXPECT_TRUE(fs::exists(dir_.path() / "other" / "a.stl"));
  EXPECT_FALSE(fs::exists(dir_.path() / "other" / "c.stl"));
}

TEST_F(LobraCommand, WordsFromOutsideAreEscaped) {
  // Every text that came from the command line or a module reaches the
  // terminal with its control characters shown, never raw.
  const std::string esc = "$'\\e[2J'";
  const std::string cases[] = {
      "--scale " + esc + " -o x.stl", "-f " + esc + " -o -",
      "--size " + esc + " -o x.png",  "--height " + esc + " -o x.stl",
      "-o " + esc + ".xyz",           "--module " + esc,
      "--frobnicate" + esc,           "--set " + esc + "=1 -o x.stl",
      "-f stl -f " + esc + " -o -",   "-o " + esc + "/x.stl",
  };
  for (const std::string& args : cases) {
    const CommandResult run =
        RunCommand("cd '" + dir_.path().string() + "' && bash -c \"" + Lobra(args) + "\"");
    EXPECT_NE(run.output.find("\\x1B[2J"), std::string::npos) << args << ": " << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << args << ": " << run.output;
    EXPECT_EQ(run.output.find("required but received"), std::string::npos) << args << ": " << run.output;
  }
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

TEST_F(LobraCommand, LongOutputNamesThatTheFileSystemTakes) {
  const std::string name = std::string(247, 'n') + ".stl";  // 251 characters
  const CommandResult run = RunCommand(Lobra("-q -o " + Path(name)));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::is_regular_file(Path(name)));
  // One past the limit: one line that names the path, not a library's words.
  const CommandResult too_long = RunCommand(Lobra("-q -o " + Path(std::string(260, 'n') + ".stl")));
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.output.find("cannot write '" + Path(std::string(260, 'n'))), std::string::npos)
      << too_long.output;
  EXPECT_EQ(too_long.output.find("filesystem error"), std::string::npos) << too_long.output;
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
      // One valley on the axis: closed, with no sliver; two lobes that meet
      // there touch, and the warning says from which Depth.
      {"--set Depth=127 --set Count=1 --set Crystallized=0 -o x.stl", 0, ""},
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
  const std::string touching = "--set Type=0 --set 'Aspect rate=3' --set Count=16 --set Crystallized=1";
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
      {touching + " --set Depth=126.9999", 1,
       "lobra: the mesh in 32-bit floats (STL, 3MF, glTF) is not sound (--strict): With Count 16"},
      {touching + " --set Depth=126.9999 -o a.png", 1,
       "lobra: the mesh in 32-bit floats (STL, 3MF, glTF) is not sound"},
      {touching + " --vary Depth=100,126.9999", 1,
       "lobra: the mesh of run 2 of 2 in 32-bit floats (STL, 3MF, glTF) is not sound"},
      {touching + " --set Depth=126.9999 -o a.obj", 0, ""},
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
    // between more than two triangles, which admesh takes apart.
    if (run.output.find("edges are shared by more than two triangles") != std::string::npos ||
        run.output.find("edge is shared by more than two triangles") != std::string::npos) {
      EXPECT_NE(s.find("Type=2"), std::string::npos) << run.output;
      EXPECT_NE(s.find("Depth=127"), std::string::npos) << run.output;
      continue;
    }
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

class LobraBatch : public LobraCommand {
 protected:
  // Two sets in OpenSCAD's layout; the settings file gives what they leave out.
  void SetUp() override {
    sets_ = dir_.write("sets.json", R"({"parameterSets": {"thin": {"Type": "1", "Count": "3"},
                                        "tall": {"Type": "2", "Depth": 40}}, "fileFormatVersion": "1"})");
    ini_ = dir_.write("base.ini", "[Setup]\nCount=5\nCrystallized=0\n");
  }
  CommandResult In(const std::string& args) {
    return RunCommand("cd '" + dir_.path().string() + "' && " + Lobra(args));
  }
  /* The STL that one run of lobra writes for these --set values. */
  std::string Single(const std::string& sets) {
    EXPECT_EQ(In("-q base.ini " + sets + " -o single.stl").status, 0);
    return ReadFile(Path("single.stl"));
  }
  std::string sets_, ini_;
};

TEST_F(LobraBatch, ParameterSetsRunAsSingleRunsWould) {
  CommandResult run = In("base.ini -p sets.json -o '{name}.stl'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(Path("thin.stl")), Single("--set Type=1 --set Count=3"));
  EXPECT_EQ(ReadFile(Path("tall.stl")), Single("--set Type=2 --set Depth=40"));
  EXPECT_NE(run.output.find("run 1 of 2 (thin): Type=1 Aspect rate=0 Count=3 Depth=20 Crystallized=0"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("wrote 2 files for 2 runs"), std::string::npos) << run.output;

  // One set by name, and --set over its value.
  fs::remove(Path("thin.stl"));
  run = In("-q base.ini -p sets.json -P tall --set Depth=10 -o '{name}-{Depth}.stl'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(Path("thin.stl")));
  EXPECT_EQ(ReadFile(Path("tall-10.stl")), Single("--set Type=2 --set Depth=10"));

  // A set whose value does not parse runs with the default, and says so.
  dir_.write("odd.json", R"({"parameterSets": {"odd": {"Count": "five"}}, "fileFormatVersion": "1"})");
  run = In("-p odd.json -o '{name}.stl'");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Count=1 (default: 'five' is not an integer)"), std::string::npos) << run.output;
}

TEST_F(LobraBatch, SweepsRunEveryCombination) {
  const CommandResult run = In(
      "-q base.ini -p sets.json --vary Count=1..3 --vary 'Depth=20, 40' -o 'v-{name}-{Count}-{Depth}.stl'");
  ASSERT_EQ(run.status, 0) << run.output;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    files += entry.path().filename().string()[0] == 'v';
  EXPECT_EQ(files, 2 * 3 * 2);
  EXPECT_EQ(ReadFile(Path("v-tall-2-40.stl")), Single("--set Type=2 --set Count=2 --set Depth=40"));
  EXPECT_EQ(ReadFile(Path("v-thin-3-20.stl")), Single("--set Type=1 --set Count=3 --set Depth=20"));
  // A range with a fractional step, its end included.
  ASSERT_EQ(In("-q --vary Depth=0..1:0.25 -o 'r-{Depth}.obj'").status, 0);
  for (const char* depth : {"0", "0.25", "0.5", "0.75", "1"})
    EXPECT_TRUE(fs::exists(Path("r-" + std::string(depth) + ".obj"))) << depth;
}

TEST_F(LobraBatch, WrongBatchesAreUsageErrorsBeforeAnythingIsWritten) {
  dir_.write("broken.json", "{\"parameterSets\": {");
  dir_.write("other.json", R"({"sets": {}})");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"-p broken.json -o '{name}.stl'", "are not valid JSON"},
      {"-p other.json -o '{name}.stl'", "lack the layout"},
      {"-p sets.json -P wide -o '{name}.stl'", "parameter set 'wide' is not in"},
      {"--vary Count=1..5:0 -o '{Count}.stl'", "has a zero step"},
      {"--vary Count=5..1 -o '{Count}.stl'", "has a backward step"},
      {"--vary Count=1..400 --vary Depth=1..300 -o '{Count}-{Depth}.stl'", "more than 100000"},
      {"--max-runs 5 --vary Count=1..6 -o '{Count}.stl'", "more than 5"},
      {"--vary Count=1..3 -o 'x-{Type}.stl'", "gives two runs the same file"},
      {"--vary Count=1..3 -o x.stl", "names one file for every run"},
      {"--vary Count=1..3 -f stl -o -", "-o - writes one run to standard output, and the batch has 3 runs"},
      {"--vary Cout=1..3 -o '{name}.stl'", "'Cout', which is not a setting"},
      {"--vary Count=1,2 --set Count=3 -o '{Count}.stl'", "both name Count"},
      {"--vary Count=1,2 -o '{Colour}.stl'", "{Colour}, which is neither {name} nor a setting"},
      {"-P tall -o x.stl", "needs -p"},
      {"--tile 64x64 -o x.stl", "give --sheet"},
      {"--vary Count=1,2 --sheet s.stl -o '{Count}.stl'", "--sheet writes a PNG picture"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
  }
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().extension(), ".stl") << entry.path();
}

TEST_F(LobraBatch, AllOrNothingOverTheWholeBatch) {
  // The last run's file cannot be written: no file of any run appears.
  fs::create_directory(dir_.path() / "out");
  const CommandResult run = In("-q --vary Count=1..3 -o 'out/{Count}.stl' -o 'out/{Count}/x.obj'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(fs::is_empty(dir_.path() / "out"));
}

TEST_F(LobraBatch, ContactSheets) {
  auto sizeOf = [&](const std::string& png) {
    const std::string bytes = ReadFile(Path(png));
    auto be32 = [&](std::size_t at) {
      return (unsigned(std::uint8_t(bytes[at])) << 24) | (unsigned(std::uint8_t(bytes[at + 1])) << 16) |
             (unsigned(std::uint8_t(bytes[at + 2])) << 8) | unsigned(std::uint8_t(bytes[at + 3]));
    };
    return std::pair<unsigned, unsigned>(be32(16), be32(20));
  };
  // Twelve runs: four columns of three rows of 256 x 256, and the files too.
  CommandResult run =
      In("base.ini --vary Count=1..6 --vary Depth=20,40 -o 'f-{Count}-{Depth}.stl' --sheet s.png");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sizeOf("s.png"), (std::pair<unsigned, unsigned>(1024, 768)));
  EXPECT_TRUE(fs::exists(Path("f-6-40.stl")));
  EXPECT_NE(run.output.find("and the sheet s.png (1024x768)"), std::string::npos) << run.output;
  run = In(
      "-q --vary Count=1..6 --vary Depth=20,40 --sheet c.png --columns 3 --tile 128x160 --sheet-scale each");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sizeOf("c.png"), (std::pair<unsigned, unsigned>(3 * 128, 4 * 160)));
  // The same batch gives the same sheet.
  ASSERT_EQ(In("-q --vary Count=1..6 --vary Depth=20,40 --sheet d.png --columns 3 --tile 128x160 "
               "--sheet-scale each")
                .status,
            0);
  EXPECT_EQ(ReadFile(Path("c.png")), ReadFile(Path("d.png")));
}

TEST_F(LobraCommand, DescribesItselfForOtherFrontEnds) {
  const CommandResult run = RunCommand(Lobra("--describe"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind("{\"module\":\"Lobra,5\"", 0), 0u) << run.output.substr(0, 80);
  for (const char* key : {"\"key\":\"Aspect rate\"", "\"kind\":\"number\"", "\"default\":20",
                          "\"extension\":\"3mf\"", "\"precision\":\"float\"", "\"unit\":\"millimetre\""})
    EXPECT_NE(run.output.find(key), std::string::npos) << key;
}

TEST_F(LobraCommand, HelpAndManualPageListTheSameOptions) {
  const std::string man = Path("lobra.1");
  ASSERT_EQ(RunCommand(Lobra("--manual " + man)).status, 0);
  const std::string page = ReadFile(man), help = RunCommand(Lobra("--help")).output;
  const CommandResult options = RunCommand(Lobra("--complete options"));
  ASSERT_EQ(options.status, 0);
  std::istringstream words(options.output);
  int count = 0;
  for (std::string word; std::getline(words, word); ++count) {
    EXPECT_NE(help.find(word), std::string::npos) << word << " is not in --help";
    std::string escaped;
    for (char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << word << " is not in the manual page";
  }
  EXPECT_GT(count, 20);
  for (const char* section :
       {".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES", ".SH EXAMPLES", ".SH SETTINGS KEYS"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
}
}  // namespace
}  // namespace lobra
