// Signals and crashes: whatever ends lobra or its module part way, and
// modules that do not load, leave no temporary file and no half a batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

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

// However many outputs a batch has staged, a signal leaves none of their
// temporary files, and the batch's settings file goes too.
TEST_F(LobraEdges, SignalsRemoveEveryTemporaryOfABatch) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::create_directories(dir_.path() / "s");
    fs::create_directories(dir_.path() / "tmp");
    // SIGINT and SIGQUIT as from a terminal: a shell starts background
    // commands with them ignored. SIGQUIT would leave a core file. Staged
    // outputs are files without a name where the file system makes them,
    // seen among lobra's descriptors, or hidden files beside the targets.
    const std::string script = "ulimit -c 0; TMPDIR='" + Path("tmp") + "' env --default-signal=INT,QUIT " +
                               Lobra("-q --vary Count=1..2000 -o 's/s-{Count}.stl' -o 's/s-{Count}.obj'") +
                               " & pid=$!; for n in $(seq 400); do staged=$(( $(ls -A s | wc -l) + $(ls -l "
                               "/proc/$pid/fd 2>/dev/null | "
                               "grep -c /s/) )); [ \"$staged\" -ge 600 ] && break; "
                               "sleep 0.05; done; echo staged $staged; kill -" +
                               std::to_string(signal) + " $pid; wait $pid; echo status $?";
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && { " + script + "; }");
    EXPECT_NE(run.output.find("status " + std::to_string(128 + signal)), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("staged 0"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(dir_.path() / "s"))
        << FilesStartingWith(dir_.path() / "s", "").size() << " left";
    EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
    fs::remove_all(dir_.path() / "s");
    fs::remove_all(dir_.path() / "tmp");
  }
}

// A kill that no handler sees (SIGKILL) part way through a batch leaves no
// staged output behind where the file system makes files without a name:
// they get their names only as they take their places.
TEST_F(LobraEdges, AKillPartWayLeavesNoStagedOutput) {
  fs::create_directories(dir_.path() / "s");
  const int probe = open(Path("s").c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "the file system here makes no files without a name";
  close(probe);
  const std::string script =
      Lobra("-q --vary Count=1..2000 -o 's/s-{Count}.stl' -o 's/s-{Count}.obj'") +
      " & pid=$!; for n in $(seq 400); do staged=$(( $(ls -A s | wc -l) + $(ls -l /proc/$pid/fd 2>/dev/null "
      "| "
      "grep -c /s/) )); "
      "[ \"$staged\" -ge 600 ] && break; sleep 0.05; done; echo staged $staged; kill -KILL $pid; wait $pid; "
      "echo status $?";
  const CommandResult killed = RunCommand("cd '" + dir_.path().string() + "' && { " + script + "; }");
  EXPECT_NE(killed.output.find("status " + std::to_string(128 + SIGKILL)), std::string::npos)
      << killed.output;
  EXPECT_EQ(killed.output.find("staged 0"), std::string::npos) << killed.output;
  EXPECT_TRUE(fs::is_empty(dir_.path() / "s")) << FilesStartingWith(dir_.path() / "s", "").size() << " left";
}

// A kill that no handler sees (SIGKILL) part way through a batch leaves no
// settings file in the temporary folder: the module's settings file has no
// name there, whether the settings come from --vary alone, from standard
// input or a pipe, or with --set over a file.
TEST_F(LobraEdges, AKillPartWayLeavesNoSettingsFile) {
  dir_.write("ring.ini", "[Setup]\nType=1\nCount=3\n");
  const char* const cases[] = {
      "--vary Count=1..2000 -o 's/s-{Count}.stl'",
      "- --vary Count=1..2000 -o 's/s-{Count}.stl' < ring.ini",
      "<(cat ring.ini) --vary Depth=1..2000 -o 's/s-{Depth}.stl'",
      "ring.ini --set Type=2 --vary Count=1..2000 -o 's/s-{Count}.stl'",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    fs::create_directories(dir_.path() / "s");
    fs::create_directories(dir_.path() / "tmp");
    // Killed once the batch is under way: some of its outputs staged, seen
    // among lobra's descriptors or as hidden files beside the targets.
    const std::string script =
        "TMPDIR='" + Path("tmp") + "' " + Lobra(std::string("-q ") + args) +
        " & pid=$!; for n in $(seq 400); do staged=$(( $(ls -A s | wc -l) + $(ls -l /proc/$pid/fd "
        "2>/dev/null | grep -c /s/) )); [ \"$staged\" -ge 20 ] && break; sleep 0.05; done; echo staged "
        "$staged; kill -KILL $pid; wait $pid; echo status $?";
    // In bash, for <(command).
    dir_.write("kill.sh", script);
    const CommandResult killed = RunCommand("cd '" + dir_.path().string() + "' && bash kill.sh");
    EXPECT_NE(killed.output.find("status " + std::to_string(128 + SIGKILL)), std::string::npos)
        << killed.output;
    EXPECT_EQ(killed.output.find("staged 0"), std::string::npos) << killed.output;
    EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"))
        << FilesStartingWith(dir_.path() / "tmp", "").front() << " left in TMPDIR";
    fs::remove_all(dir_.path() / "s");
    fs::remove_all(dir_.path() / "tmp");
  }
}

// A module that crashes part way: said, ended by its signal, and nothing
// that lobra was making is left.
TEST_F(LobraEdges, AModuleCrashLeavesNoTemporaryBehind) {
  const struct {
    std::string environment, args;
  } cases[] = {
      {"LOBRA_FAKE_CRASH_RUN=5", "--vary Count=1..8 -o 'c-{Count}.stl' -o 'c-{Count}.png'"},
      {"LOBRA_FAKE_CRASH_RUN=1", "--set Count=2 -o c.stl"},
      {"LOBRA_FAKE_CRASH_RUN=3", "-p sets.json --vary Depth=10,20 -o 'c-{name}-{Depth}.obj' --sheet c.png"},
      {"", "- -o c.stl < '" LOBRA_EXAMPLES_DIR "/ring.ini'"},
  };
  dir_.write("sets.json", R"({"parameterSets": {"a": {"Count": "2"}, "b": {"Count": "3"}}})");
  fs::create_directory(Path("tmp"));
  for (const auto& c : cases) {
    const CommandResult run =
        In("--module '" LOBRA_FAKE_CRASH "' " + c.args, c.environment + " TMPDIR='" + Path("tmp") + "'");
    EXPECT_EQ(run.status, 128 + SIGSEGV) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find("crashed while generating the grid (SIGSEGV)"), std::string::npos)
        << run.output;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), ".lobra-").empty()) << c.args;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), "c").empty()) << c.args;
    EXPECT_TRUE(fs::is_empty(Path("tmp"))) << c.args;
  }
}

// A fault that ends lobra outside the module's run is not blamed on the
// module: here lobra waits to write a FIFO that nobody reads, after the
// module has run. The signal is sent once lobra is seen waiting in the
// FIFO's open, however long a loaded machine takes to get there; a
// sanitizer's own handler for the fault is turned off, so that the fault
// ends lobra as it ends a plain build.
TEST_F(LobraEdges, AFaultOutsideTheModuleIsNotBlamedOnIt) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const CommandResult run = RunCommand(
      "cd '" + dir_.path().string() +
      "' && { ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\" " + Lobra("-f stl -o fifo") +
      " & pid=$!; for n in $(seq 1200); do [ \"$(cat /proc/$pid/wchan 2>/dev/null)\" = wait_for_partner ] && "
      "break; sleep 0.05; done; kill -SEGV $pid; wait $pid; echo status $?; }");
  EXPECT_NE(run.output.find("status " + std::to_string(128 + SIGSEGV)), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("crashed"), std::string::npos) << run.output;
}

// A batch's files are all new or all as they were, whenever a signal comes:
// one that arrives while the outputs are being swapped into place waits
// until all of them are. Here it is sent from inside the given rename.
TEST_F(LobraEdges, ASignalWhileOutputsArePutInPlaceWaitsForAllOfThem) {
  const std::string batch = "-q --vary Count=1..6 -o 's/a-{Count}.csv'";
  ASSERT_EQ(RunCommand("cd '" + dir_.path().string() + "' && mkdir s && " + Lobra(batch) +
                       " && mkdir fresh && cp s/* fresh/")
                .status,
            0);
  for (const bool old_files : {true, false})
    for (const int signalled : {1, 3, 6, 8}) {
      SCOPED_TRACE(std::string(old_files ? "replacing" : "new files") + ", at rename " +
                   std::to_string(signalled));
      fs::remove_all(Path("s"));
      fs::create_directory(Path("s"));
      if (old_files)
        for (int n = 1; n <= 6; ++n) dir_.write("s/a-" + std::to_string(n) + ".csv", "old\n");
      const CommandResult run = In(
          batch + "; echo status $?",
          "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD='" +
              std::string(LOBRA_SIGNAL_AT_RENAME) + "' LOBRA_SIGNAL_AT_RENAME=" + std::to_string(signalled));
      // The last rename of the new files' batch is the twelfth: each new
      // file is tried as a swap first.
      const bool reached = old_files ? signalled <= 6 : true;
      EXPECT_NE(run.output.find("status " + std::to_string(reached ? 128 + SIGTERM : 0)), std::string::npos)
          << run.output;
      for (int n = 1; n <= 6; ++n) {
        const std::string name = "a-" + std::to_string(n) + ".csv";
        EXPECT_EQ(ReadFile(Path("s/" + name)), ReadFile(Path("fresh/" + name))) << name;
      }
      EXPECT_EQ(FilesStartingWith(Path("s"), ".lobra-"), std::vector<std::string>{});
    }
}

// A module that ends the process itself, inside its run, is no success:
// said, nothing written, no temporary left, and the failure status.
TEST_F(LobraEdges, AModuleThatExitsIsAFailure) {
  fs::create_directory(Path("tmp"));
  const char* const cases[] = {
      "--set Count=2 -o e.stl",
      "--vary Count=1..3 -o 'e-{Count}.stl' --sheet e.png",
      "- -o e.obj < '" LOBRA_EXAMPLES_DIR "/ring.ini'",
  };
  for (const char* args : cases) {
    const CommandResult run =
        In("--module '" LOBRA_FAKE_EXIT "' " + std::string(args), "TMPDIR='" + Path("tmp") + "'");
    EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
    EXPECT_EQ(run.output, "lobra: module '" LOBRA_FAKE_EXIT
                          "' ended the process while generating the grid; nothing was written\n")
        << args;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), "e").empty()) << args;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), ".lobra-").empty()) << args;
    EXPECT_TRUE(fs::is_empty(Path("tmp"))) << args;
  }
}

// A module that does not load is said in lobra's words, not the loader's.
TEST_F(LobraEdges, ModulesThatDoNotLoadAreSaidPlainly) {
  dir_.write("text.vqp", "not a module\n");
  dir_.write("windows.vqp", "MZ" + std::string(100, '\0'));
  std::string other = ReadFile(LOBRA_FAKE_ZERO);
  other[18] = char(other[18] ^ 0x55);  // another machine
  dir_.write("other.vqp", other);
  fs::create_directory(Path("folder.vqp"));
  const struct {
    const char* module;
    const char* says;
  } cases[] = {
      {"text.vqp", "it is not a module: a module is a shared library built for this system"},
      {"windows.vqp", "it is a module for Windows (a DLL), not one built for Linux"},
      {"other.vqp", "it is built for another kind of computer"},
      {"folder.vqp", "it is a folder"},
      {"absent.vqp", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(std::string("--module ") + c.module + " --name");
    EXPECT_EQ(run.status, 1) << c.module;
    EXPECT_EQ(run.output, "lobra: cannot load module '" + std::string(c.module) + "': " + c.says + "\n");
  }
  // A settings file that is a folder is said so, as a -p file is.
  const CommandResult folder = In("folder.vqp");
  EXPECT_EQ(folder.output,
            "lobra: cannot read settings file 'folder.vqp': it is a folder, not a regular file\n");
}

}  // namespace
}  // namespace lobra
