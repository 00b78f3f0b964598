// lobra's outputs as files: what it writes, replaces and refuses to replace,
// all or nothing, whatever the file system, the folder or the name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "file_flags.h"
#include "test_support.h"

namespace lobra {
namespace {

TEST_F(LobraCommand, SameSettingsGiveIdenticalFiles) {
  for (const char* ext : {"stl", "obj", "ply", "png", "json"}) {
    const std::string a = Path(std::string("a.") + ext), b = Path(std::string("b.") + ext);
    const std::string args = "-q --set Type=3 --set Count=4 --size 40x30 -o ";
    ASSERT_EQ(RunCommand(Lobra(args + a)).status, 0);
    ASSERT_EQ(RunCommand(Lobra(args + b)).status, 0);
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << ext;
  }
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

// The -p file is an input: no output may replace it, by any name.
TEST_F(LobraEdges, RefusesToOverwriteTheParameterSetFile) {
  const std::string json = R"({"parameterSets": {"presets": {"Count": "3"}}, "fileFormatVersion": "1"})";
  dir_.write("presets.json", json);
  fs::create_symlink("presets.json", Path("alias.json"));
  fs::create_hard_link(Path("presets.json"), Path("hard.png"));
  const char* const cases[] = {
      "-p presets.json -o '{name}.json'",
      "-p presets.json -o presets.json -f json",
      "-p presets.json -o alias.json",
      "-p presets.json -o x.csv -o ./presets.json",
      "-p presets.json -o '{name}.stl' --sheet hard.png",
  };
  for (const char* args : cases) {
    const CommandResult run = In(std::string("-q ") + args);
    EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
    EXPECT_NE(run.output.find("it is the parameter-set file"), std::string::npos) << args << "\n"
                                                                                  << run.output;
    EXPECT_EQ(ReadFile(Path("presets.json")), json) << args;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), ".lobra-").empty()) << args;
  }
  EXPECT_FALSE(fs::exists(Path("presets.stl")));
}

// The files lobra reads or runs on are never outputs, whatever the name an
// output reaches them by: a copy of lobra (its own program, also through a
// link), a library it runs on (a copy that the loader is pointed at), the
// module, standard input that is a file, and the same for --manual. Each is
// refused and left as it was.
TEST_F(LobraEdges, RefusesToReplaceTheFilesItReadsOrRunsOn) {
  fs::copy_file(LOBRA_CLI_PATH, Path("lobra-copy"));
  fs::create_symlink("lobra-copy", Path("link"));
  fs::create_directory(Path("lib"));
  const std::string libm = RunCommand("ldd '" LOBRA_CLI_PATH "' | awk '/libm[.]so/ {print $3}'").output;
  ASSERT_FALSE(libm.empty());
  fs::copy_file(libm.substr(0, libm.find('\n')), Path("lib/libm.so.6"));
  dir_.write("s.ini", "[Setup]\nCount=3\n");
  dir_.write("p.json", R"({"parameterSets": {"a": {"Count": "3"}}})");
  const std::string module =
      "--module '" + (fs::path(LOBRA_CLI_PATH).parent_path() / "Lobra.vqp").string() + "' ";
  const std::string lobra = "cd '" + dir_.path().string() + "' && ./lobra-copy -q " + module;
  const std::string lobra_in_lib =
      "cd '" + dir_.path().string() + "' && LD_LIBRARY_PATH=lib ./lobra-copy -q " + module;
  const struct {
    std::string command;
    std::string file;  // the file that stays as it was
    std::string says;
  } cases[] = {
      {lobra + "--set Type=1 -o lobra-copy -f stl", "lobra-copy", "it is lobra's own program"},
      {lobra + "--set Type=1 -o link -f stl", "lobra-copy", "it is lobra's own program"},
      {lobra_in_lib + "-o lib/libm.so.6 -f stl", "lib/libm.so.6", "it is a library that lobra runs on"},
      {lobra + "- -o s.ini -f stl < s.ini", "s.ini", "it is the settings file read as standard input"},
      {lobra + "- -o ./s.ini -f png < s.ini", "s.ini", "it is the settings file read as standard input"},
      {lobra + "-p - -o p.json -f json < p.json", "p.json",
       "it is the parameter-set file read as standard input"},
      {lobra + "s.ini --manual s.ini", "s.ini", "it is the settings file"},
      // Standard output that the shell opened on an input, to append to it.
      {"{ " + lobra + "s.ini -f stl -o - >> s.ini; }", "s.ini",
       "cannot write 'standard output': it is the settings file"},
      {"{ " + lobra + "-p p.json -f stl -o /dev/stdout >> p.json; }", "p.json",
       "it is the parameter-set file"},
      {lobra + "-p p.json --manual p.json", "p.json", "it is the parameter-set file"},
      {lobra + "--manual link", "lobra-copy", "it is lobra's own program"},
  };
  for (const auto& c : cases) {
    const std::string before = ReadFile(Path(c.file));
    const CommandResult run = RunCommand(c.command);
    EXPECT_EQ(run.status, 1) << c.command << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.command << "\n" << run.output;
    EXPECT_TRUE(ReadFile(Path(c.file)) == before) << c.command;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), ".lobra-").empty()) << c.command;
  }
}

// The settings that lobra writes for the module are one of its descriptors
// on Linux: an output that names a descriptor of lobra's own never writes
// into them, whatever its number. Each command has one of N's in its place,
// and lobra is started with those numbers closed (a test runner may have
// left some open), so that every one of them is lobra's own or none.
TEST_F(LobraEdges, NoOutputIsTheSettingsLobraWritesForTheModule) {
  const char* const commands[] = {
      "-q --set Count=2 -o /proc/self/fd/N -f stl",
      "-q --vary Count=3 -o /dev/fd/N -f stl",
      "-q - --vary Count=3 -o /dev/fd/N -f stl < /dev/null",
  };
  for (const std::string command : commands) {
    bool refused = false;
    for (int n = 3; n <= 6; ++n) {
      const std::string args = command.substr(0, command.find('N')) + std::to_string(n) +
                               command.substr(command.find('N') + 1) + " 3>&- 4>&- 5>&- 6>&-";
      const CommandResult run = In(args);
      EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
      refused = refused || run.output.find("it is lobra's temporary settings file") != std::string::npos;
    }
    EXPECT_TRUE(refused) << command << ": no number was the settings file's";
  }
}

// The folder of lobra's descriptors has more names than /proc/self/fd:
// /proc/thread-self/fd, and any link to it or to /proc/self. Its entries
// are links whose text names no file ("/memfd:... (deleted)"): followed by
// their text they made a new file of that name in / (as root) and exited 0.
TEST_F(LobraEdges, NoOtherNameOfLobrasDescriptorsWritesBesideTheSettings) {
  fs::create_directory_symlink("/proc/self/fd", Path("fds"));
  fs::create_directory_symlink("/proc/self", Path("self"));
  const char* const outputs[] = {"/proc/thread-self/fd/N", "fds/N", "self/fd/N", "self/task/../fd/N",
                                 "link-N"};
  for (const std::string output : outputs) {
    bool refused = false;
    for (int n = 3; n <= 6; ++n) {
      const std::string named =
          output.substr(0, output.find('N')) + std::to_string(n) + output.substr(output.find('N') + 1);
      fs::remove(Path("link-" + std::to_string(n)));
      fs::create_symlink("/proc/thread-self/fd/" + std::to_string(n), Path("link-" + std::to_string(n)));
      const std::string args = "-q --set Count=2 -f stl -o " + named + " 3>&- 4>&- 5>&- 6>&-";
      const CommandResult run = In(args);
      EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
      refused = refused || run.output.find("it is lobra's temporary settings file") != std::string::npos;
    }
    EXPECT_TRUE(refused) << output << ": no number was the settings file's";
  }
}

// A batch stages each output in a descriptor of its own until the end: an
// output naming a descriptor that lobra does not hold when it starts (one
// it opens later) is refused before the first run. Written where it stood,
// it went into another run's staged file (x4.stl twice over, exit 0).
TEST_F(LobraEdges, NoOutputIsADescriptorThatLobraOpensLater) {
  dir_.write("sets.json", R"({"parameterSets": {"4": {"Count": "4"}, "5": {"Count": "5"}}})");
  const char* const commands[] = {
      "--vary Count=4,5 -o 'x{Count}.stl' -o '/proc/self/fd/{Count}' -f stl",
      "-p sets.json -o 'x{name}.stl' -o '/dev/fd/{name}' -f stl",
      "--vary Count=4..7 -o 'x{Count}.stl' -o '/proc/thread-self/fd/{Count}' -f stl",
  };
  for (const std::string command : commands) {
    const CommandResult run = In("-q " + command + " 3>&- 4>&- 5>&- 6>&- 7>&-");
    EXPECT_EQ(run.status, 1) << command << "\n" << run.output;
    EXPECT_NE(run.output.find("Bad file descriptor"), std::string::npos) << command << "\n" << run.output;
    EXPECT_EQ(run.output.find("run 1 of"), std::string::npos) << command << "\n" << run.output;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), "x").empty()) << command;
  }
}

// Another process's descriptor of a file that has no name any more (a
// deleted file, the settings of another lobra): its link's text, "/x/gone
// (deleted)", names no file, and following it made one of that name.
TEST_F(LobraEdges, NoOutputIsMadeFromTheTextOfALinkToAFileWithoutAName) {
  const std::string holder = "exec 3>gone; sleep 60 & holder=$!; exec 3>&-; rm gone; ";
  for (const std::string output : {"/proc/$holder/fd/3", "/proc/$holder/task/$holder/fd/3", "held"}) {
    const CommandResult run = RunCommand(
        "cd '" + dir_.path().string() + "' && " + holder + "ln -s /proc/$holder/fd/3 held; " +
        Lobra("-q --set Count=2 -f stl -o " + output) + " 2>&1; status=$?; kill $holder; exit $status");
    EXPECT_EQ(run.status, 1) << output << "\n" << run.output;
    EXPECT_NE(run.output.find("it leads to a file without a name"), std::string::npos) << output << "\n"
                                                                                       << run.output;
    EXPECT_EQ(FilesStartingWith(dir_.path(), "gone"), std::vector<std::string>{}) << output;
    fs::remove(Path("held"));
  }
}

// Two outputs in one folder reached by two paths (a bind mount) are one
// file: refused before anything runs, as two names of one file are.
TEST_F(LobraEdges, OneFolderByTwoPathsHoldsOneFileOfAName) {
  fs::create_directory(Path("a"));
  fs::create_directory(Path("bm"));
  dir_.write("sets.json", R"({"parameterSets": {"1": {"Count": "1"}, "2": {"Count": "2"}}})");
  if (RunCommand("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespace for a bind mount";
  for (const std::string args :
       {"-o a/x.stl -o bm/x.stl", "-p sets.json -o 'a/{name}.stl' -o 'bm/{Count}.stl'",
        "--vary Count=1,2 -o 'a/x{Count}.stl' -o 'bm/x{Count}.stl'"}) {
    const CommandResult run =
        RunCommand("cd '" + dir_.path().string() + "' && unshare -rm sh -c 'mount --bind a bm && exec " +
                   Lobra("-q " + args) + "'");
    EXPECT_EQ(run.status, 2) << args << "\n" << run.output;
    EXPECT_NE(run.output.find("same file"), std::string::npos) << args << "\n" << run.output;
    EXPECT_TRUE(fs::is_empty(Path("a"))) << args;
  }
}

// Output that cannot be delivered is a failure, as for coreutils.
TEST_F(LobraEdges, WriteErrorsFail) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--help > /dev/full", "lobra: write error: No space left on device\n"},
      {"--version > /dev/full", "lobra: write error: No space left on device\n"},
      {"--describe > /dev/full", "lobra: write error: No space left on device\n"},
      {"--name > /dev/full", "lobra: write error: No space left on device\n"},
      {"--complete options > /dev/full", "lobra: write error: No space left on device\n"},
      {"--manual /nonexistent/x.1", "lobra: cannot write '/nonexistent/x.1': No such file or directory\n"},
      {"--manual /dev/full", "lobra: cannot write '/dev/full': No space left on device\n"},
      {"-q -f stl -o - > /dev/full", "lobra: cannot write to standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.output, c.says) << c.args;
  }
}

// A standard stream that lobra was started without is no place for a file:
// an output written to it by name fails, and no staged output takes its
// number, to be filled with what was meant for the stream.
TEST_F(LobraEdges, AClosedStandardStreamTakesNoFilesPlace) {
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"-q --set Count=2 -o x.stl -o /dev/stdout -f png >&-",
       "lobra: cannot write '/dev/stdout': Bad file descriptor\n"},
      {"-q --set Count=2 -o x.stl -o /dev/fd/0 -f png <&-",
       "lobra: cannot write '/dev/fd/0': Bad file descriptor\n"},
      {"-q --set Count=2 -o x.stl -o /dev/stderr -f png 2>&-", ""},
      {"-q --set Count=2 -o x.stl -f png -o - >&-",
       "lobra: cannot write to standard output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.output, c.says) << c.args;
    EXPECT_FALSE(fs::exists(Path("x.stl"))) << c.args;
    fs::remove(Path("x.stl"));
  }
}

// Names that come from a set or a value make a file's name, never a folder
// or a device: the same names on every system.
TEST_F(LobraEdges, NamesFromSetsStayFileNames) {
  fs::create_directory(Path("work"));
  dir_.write("work/names.json", R"({"parameterSets": {"..": {}, ".": {}, "CON": {}, "nul.txt": {}, "Com7": {},
                                    "a:b*c?d\"e<f>g|h": {}, "back\\slash": {}, "dots..": {}, "console": {},
                                    "COM\u00b9": {}, "lpt\u00b3.txt": {}, "COM\u00b2x": {}}})");
  const CommandResult run =
      RunCommand("cd '" + Path("work") + "' && " + Lobra("-q -p names.json -o '{name}-x.stl'"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesStartingWith(Path("work"), ""),
            (std::vector<std::string>{"COM\u00b2x-x.stl", "_-x.stl", "_COM\u00b9-x.stl", "_CON-x.stl",
                                      "_Com7-x.stl", "__-x.stl", "_lpt\u00b3.txt-x.stl", "_nul.txt-x.stl",
                                      "a_b_c_d_e_f_g_h-x.stl", "back_slash-x.stl", "console-x.stl",
                                      "dots..-x.stl", "names.json"}));
  // A value that ends a name ends in neither a dot nor a blank, which
  // Windows drops: "a." and "a" would be one file there.
  dir_.write("work/ends.json", R"({"parameterSets": {"a.": {}, "b ": {}, "c. .": {}, "d.e": {}}})");
  fs::create_directory(Path("work/out"));
  const CommandResult named =
      RunCommand("cd '" + Path("work") + "' && " + Lobra("-q -p ends.json -o 'out/{name}' -f csv"));
  ASSERT_EQ(named.status, 0) << named.output;
  EXPECT_EQ(FilesStartingWith(Path("work/out"), ""), (std::vector<std::string>{"a_", "b_", "c___", "d.e"}));
  // ".." as a folder of the template is no way up.
  const CommandResult up =
      RunCommand("cd '" + Path("work") + "' && " + Lobra("-q -p names.json -P .. -o '{name}/x.stl'"));
  EXPECT_EQ(up.status, 1) << up.output;
  EXPECT_NE(up.output.find("cannot write '__/x.stl'"), std::string::npos) << up.output;
  EXPECT_FALSE(fs::exists(Path("x.stl")));
}

// An output that the path alone shows cannot be written is refused before
// the first run: the module here crashes on every run, so a run would show.
TEST_F(LobraEdges, OutputsThatCannotBeWrittenCostNoRun) {
  const std::string long_name(300, 'n');
  dir_.write("sets.json", R"({"parameterSets": {"a": {}, ")" + long_name + R"(": {}}})");
  fs::create_hard_link(Path("sets.json"), Path("hard.png"));
  fs::create_directory(Path("folder.png"));
  dir_.write("file", "");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"-p sets.json -o '{name}.stl'", "cannot write '" + long_name + ".stl': File name too long"},
      {"--vary Count=1,2 -o 'x-{Count}.stl' --sheet none/s.png",
       "cannot write 'none/s.png': No such file or directory"},
      {"--vary Count=1,2 --sheet folder.png", "cannot write 'folder.png': it is a folder"},
      {"--vary Count=1,2 -o 'file/{Count}.stl'", "cannot write 'file/1.stl': Not a directory"},
      {"-p sets.json -P a --vary Count=1,2 -o '{Count}.stl' --sheet hard.png",
       "cannot write 'hard.png': it is the parameter-set file"},
      {"--set Count=2 -o none/a.stl", "cannot write 'none/a.stl': No such file or directory"},
      {"--vary Count=1..300 --sheet loop1.png",
       "cannot write 'loop1.png': Too many levels of symbolic links"},
      {"--vary Count=1,2 -o 'x-{Count}.obj' -o 'loop-{Count}.stl'",
       "cannot write 'loop-1.stl': Too many levels of symbolic links"},
      {"--vary Count=1,2 --sheet dangling.png", "cannot write 'dangling.png': No such file or directory"},
  };
  fs::create_symlink("loop2.png", Path("loop1.png"));
  fs::create_symlink("loop1.png", Path("loop2.png"));
  fs::create_symlink("loop-1.stl", Path("loop-1.stl"));
  fs::create_symlink("missing/x.png", Path("dangling.png"));
  for (const auto& c : cases) {
    const CommandResult run = In("-q --module '" LOBRA_FAKE_CRASH "' " + c.args);
    EXPECT_EQ(run.status, 1) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, "lobra: " + c.says + "\n") << c.args;
  }
  EXPECT_EQ(FilesStartingWith(dir_.path(), ""),
            (std::vector<std::string>{"dangling.png", "file", "folder.png", "hard.png", "loop-1.stl",
                                      "loop1.png", "loop2.png", "sets.json"}));
}

// A folder this user may not add files to is refused before the first run
// too; a device, or a link out of such a folder, is still written.
TEST_F(LobraEdges, FoldersThatTakeNoFilesCostNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  if (RunCommand("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  fs::create_directory(Path("ro"));
  fs::create_symlink("../out.stl", Path("ro/link.stl"));
  ASSERT_EQ(chmod(Path("ro").c_str(), 0555), 0);
  // Files the other user may not replace, in a folder that takes files.
  fs::create_directory(Path("w"));
  ASSERT_EQ(chmod(Path("w").c_str(), 0777), 0);
  for (const char* name : {"w/prot.png", "w/3.stl"}) {
    dir_.write(name, "kept\n");
    ASSERT_EQ(chown(Path(name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(Path(name).c_str(), 0444), 0);
  }
  fs::create_symlink("prot.png", Path("w/to-prot.png"));
  const std::string crashing = "--module '" LOBRA_FAKE_CRASH "' ";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {crashing + "-o ro/x.stl", 1, "lobra: cannot write 'ro/x.stl': Permission denied\n"},
      {crashing + "--vary Count=1,2 -o 'x-{Count}.stl' --sheet ro/s.png", 1,
       "lobra: cannot write 'ro/s.png': Permission denied\n"},
      {crashing + "--vary Count=1,2 --sheet w/prot.png", 1,
       "lobra: cannot write 'w/prot.png': it is write-protected (mode 0444)\n"},
      {crashing + "--vary Count=1,2 --sheet w/to-prot.png", 1,
       "lobra: cannot write 'w/to-prot.png': it is write-protected (mode 0444)\n"},
      {crashing + "--vary Count=1..3 -o 'w/{Count}.stl'", 1,
       "lobra: cannot write 'w/3.stl': it is write-protected (mode 0444)\n"},
      {"-o ro/link.stl", 0, ""},
      {"-o /dev/null -f stl", 0, ""},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("-q " + c.args, "setpriv --reuid=65534 --regid=65534 --clear-groups");
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output, c.says) << c.args;
  }
  EXPECT_TRUE(fs::exists(Path("out.stl")));
  EXPECT_EQ(FilesStartingWith(Path("ro"), ""), std::vector<std::string>{"link.stl"});
  EXPECT_EQ(FilesStartingWith(Path("w"), ""), (std::vector<std::string>{"3.stl", "prot.png", "to-prot.png"}));
}

// The module is an input too: no output replaces it, by any name.
TEST_F(LobraEdges, RefusesToOverwriteTheModule) {
  fs::copy_file(LOBRA_FAKE_ZERO, Path("m.vqp"));
  fs::create_symlink("m.vqp", Path("alias.stl"));
  fs::create_symlink("m.vqp", Path("alias.png"));
  const std::string module = ReadFile(Path("m.vqp"));
  const char* const cases[] = {
      "-o m.vqp -f stl",
      "-o alias.stl",
      "--vary Count=1,2 -o 'x-{Count}.stl' --sheet alias.png",
  };
  for (const char* args : cases) {
    const CommandResult run = In(std::string("-q --module ./m.vqp ") + args);
    EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
    EXPECT_NE(run.output.find("it is the module"), std::string::npos) << args << "\n" << run.output;
    EXPECT_EQ(ReadFile(Path("m.vqp")), module) << args;
  }
  EXPECT_EQ(FilesStartingWith(dir_.path(), ""),
            (std::vector<std::string>{"alias.png", "alias.stl", "m.vqp"}));
}

// Without an output, lobra does what it was asked, summarising the shape,
// and adds no word about files it was not asked to write; a batch's closing
// line counts its files, none included. -q says nothing at all.
TEST_F(LobraEdges, WithoutOutputsOnlyTheSummaryIsSaid) {
  const struct {
    const char* args;
    const char* says;  // "" for nothing at all
  } cases[] = {
      {"--set Count=2", "bounding box"},
      {"--vary Count=1,2", "wrote 0 files for 2 runs\n"},
      {"-q --set Count=2", ""},
      {"-q --vary Count=1,2", ""},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(std::string(c.args) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << c.args;
    EXPECT_EQ(run.output, "") << c.args << ": standard output is for outputs";
    const CommandResult said = In(c.args);
    if (*c.says == '\0') {
      EXPECT_EQ(said.output, "") << c.args;
      continue;
    }
    EXPECT_NE(said.output.find(c.says), std::string::npos) << c.args << "\n" << said.output;
    EXPECT_EQ(said.output.find("nothing"), std::string::npos) << said.output;
    EXPECT_EQ(said.output.find("warning"), std::string::npos) << said.output;
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A file beyond the size limit (ulimit -f) is a write that fails, said in
// lobra's words, with nothing left behind, not a signal that ends lobra.
TEST_F(LobraEdges, TheFileSizeLimitIsAFailedWrite) {
  const CommandResult run = In("-q --set 'Aspect rate=2' -o big.obj -o small.csv", "ulimit -f 20;");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "lobra: cannot write 'big.obj': File too large\n");
  EXPECT_TRUE(fs::is_empty(dir_.path())) << FilesStartingWith(dir_.path(), "").front();
}

}  // namespace
}  // namespace lobra
