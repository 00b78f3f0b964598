// lobra as a hostile user tries it: parameter-set files that are not what
// they seem, signals and crashes in the middle of a batch, locales, range
// values, the shell's completion, full disks, sheets too large to draw, and
// names from outside that a file system would take as something else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace fs = std::filesystem;
using test::CommandResult;
using test::Lobra;
using test::ReadFile;
using test::RunCommand;

std::size_t CountLines(const std::string& text) {
  return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

/* The files of `dir` whose names start with `prefix`. */
std::vector<std::string> FilesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LobraEdges : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  CommandResult In(const std::string& args, const std::string& environment = "") {
    return RunCommand("cd '" + dir_.path().string() + "' && { " + environment + " " + Lobra(args) + "; }");
  }
  test::ScratchDir dir_;
};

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

// Options that would do nothing, or other than they say, are usage errors;
// -q silences what it says it silences; a lone '}' in a name is refused as
// a lone '{' is; commas part a --vary list whatever its values hold.
TEST_F(LobraEdges, OptionsThatWouldDoNothingAreUsageErrors) {
  const struct {
    std::string args;
    int status;
    std::string says;  // "" for a run that says nothing
  } cases[] = {
      {"-o a.stl -f png", 2, "--format png names the format of no output"},
      {"-f stl", 2, "--format stl names the format of an output, and there is none"},
      {"-o a.stl -o b.obj -f json", 2, "--format json names the format of no output"},
      {"--version --bogus", 2, "unknown option '--bogus'"},
      {"--help --bogus", 2, "unknown option '--bogus'"},
      {"--name extra", 2, "--name prints the module's name and reads no settings file: 'extra'"},
      {"--name -o n.stl", 2, "--name prints the module's name and exits: -o would do nothing"},
      {"--describe -o d.stl", 2, "--describe prints the module's tables and exits: -o would do nothing"},
      {"--describe s.ini", 2,
       "--describe prints the module's tables and exits: the settings file would do nothing"},
      {"--describe --set Count=3", 2,
       "--describe prints the module's tables and exits: --set would do nothing"},
      {"--name --vary Count=1,2", 2, "--name prints the module's name and exits: --vary would do nothing"},
      {"--manual m.1 -o m.stl", 2, "--manual writes the manual page and exits: -o would do nothing"},
      {"--manual m.1 --sheet m.png", 2,
       "--manual writes the manual page and exits: --sheet would do nothing"},
      {"--manual m.1 s.ini", 0, ""},
      {"--vary Count=1,2 -o 'a}{Count}.stl'", 2, "closes a field with '}' that no '{' opened"},
      {"-o 'a}.stl'", 2, "closes a field with '}' that no '{' opened"},
      {"-o 'a}}.stl'", 0, ""},
      {"--set Cout=3 -o q.stl", 0, ""},
      {"-o s.ini -f stl", 0, ""},
      {"-o a.stl -f stl", 0, ""},
  };
  dir_.write("s.ini", "[Setup]\nCount=3\n");
  for (const auto& c : cases) {
    const CommandResult run = In("-q " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    if (c.says.empty()) {
      EXPECT_EQ(run.output, "") << c.args;
    } else {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
  }
  EXPECT_TRUE(fs::exists(Path("a}.stl")));
  for (const char* never : {"n.stl", "d.stl", "m.stl", "m.png"})
    EXPECT_FALSE(fs::exists(Path(never))) << never;
  EXPECT_FALSE(fs::exists(Path("a}1.stl")));
  // A list of three values, one holding '..': not a range.
  const CommandResult list = In("--vary 'Count=a/b,../c,4' -o 'v-{name}.csv'");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("wrote 3 files for 3 runs"), std::string::npos) << list.output;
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
// why, and leaves nothing there.
TEST_F(LobraEdges, AFullTemporaryFolderIsSaidToBeFull) {
  fs::create_directory(Path("t"));
  if (RunCommand("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespace for a small tmpfs";
  const CommandResult run = RunCommand("cd '" + dir_.path().string() +
                                       "' && unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs t && head -c "
                                       "65536 /dev/zero > t/fill 2>/dev/null; "
                                       "TMPDIR=t " +
                                       Lobra("-q --set Count=3 -o x.stl") + "; echo status $?; ls -A t'");
  EXPECT_NE(run.output.find("cannot write temporary settings file 't/lobra-"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(".ini': No space left on device\nstatus 1\nfill\n"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(Path("x.stl")));
}

// Files that are no parameter sets are refused at once, in lobra's words,
// naming the file (and the set, where one is at fault).
TEST_F(LobraEdges, ParameterFilesThatAreNotSetsAreUsageErrors) {
  dir_.write("huge.json", "");
  fs::resize_file(Path("huge.json"), std::uintmax_t(17) << 20);
  dir_.write("overflow.json", R"({"parameterSets": {"a": {"Depth": 1e400}}})");
  dir_.write("version.json", R"({"parameterSets": {"a": {}}, "fileFormatVersion": 1e999})");
  // Nested far deeper than the layout: read without a stack of its depth.
  dir_.write("deep.json", "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') +
                              ", \"parameterSets\": {\"a\": {}}}");
  dir_.write("nine.json", R"({"x": [[[[[[[[]]]]]]]], "parameterSets": {"a": {}}})");
  dir_.write("utf16.json", std::string("{\0\"\0p\0\"\0:\0{\0}\0}\0", 16));
  // What Notepad saves as "ANSI" (cp1252): an e acute is one byte, 0xE9.
  dir_.write("cp1252.json", "{\"parameterSets\": {\"caf\xE9\": {\"Count\": \"2\"}}}");
  dir_.write("cut.json", "{\"parameterSets\": {\"a\": {}}} \xC3");
  fs::create_directory(Path("folder.json"));
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      // A file that cannot be read: a fault of the run, said as for the
      // settings file, without the usage hint.
      {"/dev/zero", "cannot read parameter-set file '/dev/zero': it is not a regular file"},
      {"/tmp", "cannot read parameter-set file '/tmp': it is a folder, not a regular file"},
      {"folder.json", "cannot read parameter-set file 'folder.json': it is a folder, not a regular file"},
      {"absent.json", "cannot read parameter-set file 'absent.json': no such file"},
      {"huge.json", "parameter sets 'huge.json' exceed 16 MiB"},
      {"overflow.json",
       "value 'Depth' of parameter set 'a' in 'overflow.json' is a number too large to read"},
      {"version.json", "parameter sets 'version.json' hold a number too large to read"},
      {"deep.json",
       "parameter sets 'deep.json' nest more than 8 levels deep; a file of parameter sets nests 3"},
      {"nine.json", "parameter sets 'nine.json' nest more than 8 levels deep"},
      {"utf16.json",
       "parameter sets 'utf16.json' are not UTF-8 text: a file in UTF-16 needs its byte-order "
       "mark"},
      {"cp1252.json", "parameter sets 'cp1252.json' are not UTF-8 text (at byte 24): save the file as UTF-8"},
      {"cut.json", "parameter sets 'cut.json' are not UTF-8 text (at byte 30): save the file as UTF-8"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("-p " + c.file + " -o '{name}.stl'", "timeout 20");
    const bool unreadable = c.says.starts_with("cannot read");
    EXPECT_EQ(run.status, unreadable ? 1 : 2) << c.file << "\n" << run.output;
    EXPECT_EQ(run.output.rfind("lobra: " + c.says, 0), 0u) << c.file << "\n" << run.output;
    EXPECT_EQ(CountLines(run.output), unreadable ? 1u : 2u) << run.output;
    // The shell's completion reads the file too, and offers nothing.
    const CommandResult offered = In("--complete sets " + c.file, "timeout 20");
    EXPECT_EQ(offered.status, 0) << c.file << "\n" << offered.output;
    EXPECT_EQ(offered.output, "") << c.file;
  }
  // A pipe is read like a file.
  dir_.write("sets.json", R"({"parameterSets": {"piped": {"Count": "2"}}})");
  const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && bash -c \"" +
                                       Lobra("-q -p <(cat sets.json) -o '{name}.stl'") + "\"");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(Path("piped.stl")));
}

// A set's values are read as the module reads a settings file: the first of
// a key given twice (in any case) counts; unknown keys and sets named twice
// are said.
TEST_F(LobraEdges, RepeatedAndUnknownKeysOfParameterSets) {
  const struct {
    const char* json;
    const char* used;  // in the run's line
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"parameterSets": {"a": {"count": "3", "COUNT": "5", "Cout": "9"}}})",
       "run 1 of 1 (a): Type=0 Aspect rate=0 Count=3 ",
       {"parameter set 'a' in 'p.json' gives Count twice ('count' and 'COUNT'); the module reads the first",
        "parameter set 'a' in 'p.json' sets 'Cout', which the module does not read (its keys: Type, Aspect "
        "rate, "
        "Count, Depth, Crystallized)"}},
      {R"({"parameterSets": {"a": {"Count": "4", "Count": "6"}}})",
       "run 1 of 1 (a): Type=0 Aspect rate=0 Count=4 ",
       {"parameter set 'a' in 'p.json' gives 'Count' twice; the module reads the first"}},
      {R"({"parameterSets": {"a": {"Count": "2"}, "b": {}, "a": {"Count": "7"}}})",
       "run 1 of 2 (a): Type=0 Aspect rate=0 Count=2 ",
       {"'p.json' has more than one parameter set named 'a'; the first is used"}},
      {R"({"parameterSets": {"a": {"Count": "2", "Type": 1}}})",
       "run 1 of 1 (a): Type=1 Aspect rate=0 Count=2 ",
       {}},
      // A preset exported by the page with its print height.
      {R"({"parameterSets": {"tall": {"Count": "3", "height": "80"}}})",
       "run 1 of 1 (tall): Type=0 Aspect rate=0 Count=3 ",
       {"parameter set 'tall' in 'p.json' holds the page's print height ('80' mm), which lobra takes only "
        "from --height"}},
  };
  for (const auto& c : cases) {
    dir_.write("p.json", c.json);
    CommandResult run = In("-p p.json");
    EXPECT_EQ(run.status, 0) << c.json << "\n" << run.output;
    EXPECT_NE(run.output.find(c.used), std::string::npos) << c.json << "\n" << run.output;
    for (const std::string& warning : c.warnings)
      EXPECT_NE(run.output.find("lobra: warning: " + warning + "\n"), std::string::npos) << c.json << "\n"
                                                                                         << run.output;
    if (c.warnings.empty()) {
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    }
    run = In("-q -p p.json");
    EXPECT_EQ(run.output, "") << c.json;
  }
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

// Values of a range reach the module as it reads numbers, in the locale's
// separator, and the locale's separator is taken in a range; the files and
// the shapes are the same in every locale.
TEST_F(LobraEdges, RangesInEveryLocale) {
  const std::string locales = Path("locales");
  if (RunCommand("mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8'")
          .status != 0)
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  ASSERT_EQ(In("-q --set Depth=20.5 -o single.stl", "LC_ALL=C").status, 0);
  const struct {
    const char* locale;
    const char* range;
    int status;
  } cases[] = {
      {"C", "20..21:0.5", 0},           {"de_DE.UTF-8", "20..21:0.5", 0},
      {"de_DE.UTF-8", "20..21:0,5", 0}, {"de_DE.UTF-8", "20,0..21:0,5", 0},
      {"C", "20..21:0,5", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.range);
    const std::string environment = "env -u LC_NUMERIC -u LANG LOCPATH='" + locales + "' LC_ALL=" + c.locale;
    const CommandResult run =
        In("--vary 'Depth=" + std::string(c.range) + "' -o 'd-{Depth}.stl'", environment);
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status != 0) {
      EXPECT_NE(run.output.find("is not A..B:STEP"), std::string::npos) << run.output;
      continue;
    }
    EXPECT_NE(run.output.find("run 2 of 3: Type=0 Aspect rate=0 Count=1 Depth=20.5 "), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("not a number"), std::string::npos) << run.output;
    EXPECT_EQ(FilesStartingWith(dir_.path(), "d-"),
              (std::vector<std::string>{"d-20.5.stl", "d-20.stl", "d-21.stl"}));
    EXPECT_EQ(ReadFile(Path("d-20.5.stl")), ReadFile(Path("single.stl")));
    for (const std::string& name : FilesStartingWith(dir_.path(), "d-")) fs::remove(Path(name));
  }
  // --set takes a point in a comma locale too, as --vary and -p do: the same
  // shape, not the default Depth.
  for (const char* depth : {"20.5", "20,5"}) {
    const std::string environment = "env -u LC_NUMERIC -u LANG LOCPATH='" + locales + "' LC_ALL=de_DE.UTF-8";
    const CommandResult run = In(std::string("-q --set Depth=") + depth + " -o set.stl", environment);
    EXPECT_EQ(run.status, 0) << depth << "\n" << run.output;
    EXPECT_EQ(ReadFile(Path("set.stl")), ReadFile(Path("single.stl"))) << depth;
  }
}

// A number in a parameter-set file is JSON's, the same in every locale: it
// reaches the module as a number it reads, 3.0 as a whole number.
TEST_F(LobraEdges, NumbersOfParameterSetsInEveryLocale) {
  const std::string locales = Path("locales");
  if (RunCommand("mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8'")
          .status != 0)
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  dir_.write("numbers.json", R"({"parameterSets": {"a": {"Count": 3.0, "Depth": 12.5, "Type": 2}}})");
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    const CommandResult run =
        In("-p numbers.json", "env -u LC_NUMERIC -u LANG LOCPATH='" + locales + "' LC_ALL=" + locale);
    EXPECT_EQ(run.status, 0) << locale << "\n" << run.output;
    EXPECT_NE(run.output.find("run 1 of 1 (a): Type=2 Aspect rate=0 Count=3 Depth=12.5 "), std::string::npos)
        << locale << "\n"
        << run.output;
  }
}

// The values of a range are rounded to the decimals its numbers are written
// with, as seq rounds them.
TEST_F(LobraEdges, RangeValuesAreRoundedToTheirDecimals) {
  const struct {
    const char* range;
    std::vector<std::string> depths;
  } cases[] = {
      {"1..2:0.1", {"1", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "2"}},
      {"0..1:0.25", {"0", "0.25", "0.5", "0.75", "1"}},
      {"0.1..0.3:0.1", {"0.1", "0.2", "0.3"}},
      {"-0.3..0.3:0.3", {"-0.3", "0", "0.3"}},
      {"1e-3..4e-3:1e-3", {"0.001", "0.002", "0.003", "0.004"}},
      {"0.05..0.35:0.15", {"0.05", "0.2", "0.35"}},
      {"20..60:20", {"20", "40", "60"}},
      {"1e-20..3e-20:1e-20", {"1e-20", "2e-20", "3e-20"}},
      {"-1e-18..1e-18:1e-18", {"-1e-18", "0", "1e-18"}},
  };
  for (const auto& c : cases) {
    const CommandResult run = In("--vary 'Depth=" + std::string(c.range) + "'", "LC_ALL=C");
    ASSERT_EQ(run.status, 0) << c.range << "\n" << run.output;
    std::vector<std::string> depths;
    for (std::size_t at = run.output.find(" Depth="); at != std::string::npos;
         at = run.output.find(" Depth=", at + 1))
      depths.push_back(run.output.substr(at + 7, run.output.find(' ', at + 7) - at - 7));
    EXPECT_EQ(depths, c.depths) << c.range << "\n" << run.output;
  }
  // The file of such a value is the file of the value as written.
  ASSERT_EQ(In("-q --vary Depth=1..2:0.1 -o 'd-{Depth}.stl'").status, 0);
  ASSERT_EQ(In("-q --set Depth=1.7 -o single.stl").status, 0);
  EXPECT_EQ(ReadFile(Path("d-1.7.stl")), ReadFile(Path("single.stl")));
}

// Completion as bash does it: the function called on a command line, each
// word it offers quoted so that the shell reads it back as the word.
TEST_F(LobraEdges, CompletionQuotesEveryCandidate) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion"))
    GTEST_SKIP() << "bash-completion is not installed";
  dir_.write(
      "my sets.json",
      R"({"parameterSets": {"my set": {}, "it's": {}, "$HOME": {}, "a\"b": {}, "m\nx": {}, "tall": {}}})");
  const std::string complete =
      "cd '" + dir_.path().string() + "' && HOME='" + dir_.path().string() + "' PATH='" +
      fs::path(LOBRA_CLI_PATH).parent_path().string() +
      "':$PATH bash -c 'source /usr/share/bash-completion/bash_completion; source \"" LOBRA_COMPLETION
      "\"; "
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}; "
      "_lobra 2>/dev/null; printf \"%s\\n\" \"${COMPREPLY[@]}\"' completion lobra ";
  const struct {
    std::string words;  // after "lobra", as the shell passes them
    std::string offered;
  } cases[] = {
      {"--set Asp", "Aspect\\ rate=\n"},
      {"--vary 'Aspect\\ r'", "Aspect\\ rate=\n"},
      {"--set \"'Asp\"", "Aspect rate=\n"},
      {"--set Co", "Count=\n"},
      {"-f st", "stl\n"},
      {"--sheet-s", "--sheet-scale\n"},
      {"--sheet-scale e", "each\n"},
      // Files of the kind an option takes, and nothing for a number.
      {"-p m", "my sets.json\n"},
      {"--sheet m", "\n"},
      {"--module m", "\n"},
      {"--scale m", "\n"},
      {"m", "\n"},
      {"-p 'my\\ sets.json' -P ''", "my\\ set\nit\\'s\n\\$HOME\na\\\"b\ntall\n"},
      {"-p \"'my sets.json'\" -P m", "my\\ set\n"},
      {"-p 'my\\ sets.json' -P it", "it\\'s\n"},
      {"-p '~/my\\ sets.json' -P it", "it\\'s\n"},
      {"-p \"'~/my sets.json'\" -P it", "\n"},
      // Inside a quote that the word opens: what that quote needs.
      {"-p 'my\\ sets.json' -P '\"$'", "\\$HOME\n"},
      {"-p 'my\\ sets.json' -P '\"a'", "a\\\"b\n"},
      {"-p 'my\\ sets.json' -P \"'i\"", "it'\\''s\n"},
      {"-p 'my\\ sets.json' -P '\"'", "my set\nit's\n\\$HOME\na\\\"b\ntall\n"},
      // The file by a variable, and by --parameters=FILE, split at "=" as
      // the shell splits it, or whole.
      {"-p '$HOME/my\\ sets.json' -P it", "it\\'s\n"},
      {"-p '\"${HOME}/my sets.json\"' -P it", "it\\'s\n"},
      {"-p \"'$HOME/my sets.json'\" -P it", "\n"},
      {"--parameters = 'my\\ sets.json' -P it", "it\\'s\n"},
      {"'--parameters=my\\ sets.json' -P it", "it\\'s\n"},
  };
  for (const auto& c : cases) {
    const CommandResult run = RunCommand(complete + c.words);
    EXPECT_EQ(run.output, c.offered) << c.words;
  }
  // What is offered, read back by the shell, is the set's name: as a word,
  // and after the double or single quote the word opened.
  const struct {
    const char* opened;
    const char* read_back;  // how the shell reads the line $w
  } quotes[] = {
      {"''", "\"printf '[%s]' $w\""},
      {"'\"'", "\"printf '[%s]' \\\"$w\\\"\""},
      {"\"'\"", "\"printf '[%s]' '$w'\""},
  };
  for (const auto& q : quotes) {
    const CommandResult names = RunCommand(complete + "-p 'my\\ sets.json' -P " + q.opened +
                                           " | while IFS= read -r w; do eval " + q.read_back + "; done");
    EXPECT_EQ(names.output, "[my set][it's][$HOME][a\"b][tall]") << q.opened;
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

// A sheet too large to hold is refused before anything runs.
TEST_F(LobraEdges, SheetsTooLargeAreUsageErrors) {
  const struct {
    const char* args;
    const char* size;
  } cases[] = {
      {"--vary Count=1..64 --tile 8192x8192 --sheet big.png -o 'x-{Count}.stl'",
       "65536x65536 pixels for 64 runs"},
      {"--vary Count=1..3000 --columns 1 --tile 16x8192 --sheet big.png", "16x24576000 pixels for 3000 runs"},
      {"--vary Count=1..2100 --sheet big.png", "11776x11776 pixels for 2100 runs"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args, "timeout 60");
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(std::string("lobra: --sheet big.png would be ") + c.size), std::string::npos)
        << run.output;
    EXPECT_TRUE(FilesStartingWith(dir_.path(), "x-").empty());
  }
  // At the limit of a side: drawn.
  EXPECT_EQ(In("-q --vary Count=1..7 --columns 1 --tile 64x8192 --sheet ok.png").status, 0);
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

// Reading a file of parameter sets takes time in proportion to its size,
// whatever the number of sets: 200,000 sets, 6 MB, in well under the limit
// (each set's name was compared with every name before it).
TEST_F(LobraEdges, ManyParameterSetsReadInLinearTime) {
  std::string json = "{\"parameterSets\": {";
  for (int n = 0; n < 200000; ++n)
    json += (n ? ", \"" : "\"") + std::string("set ") + std::to_string(n) + "\": {\"Count\": \"" +
            std::to_string(n % 9) + "\", \"Depth\": \"" + std::to_string(n % 100) + "\"}";
  dir_.write("many.json", json + "}}");
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"-q -p many.json -P nosuch", 2},
      {"-q -p many.json -P 'set 199999'", 0},
      {"--complete sets many.json", 0},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(std::string(c.args) + " > listed.txt", "timeout 20");
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
  }
  EXPECT_EQ(CountLines(ReadFile(Path("listed.txt"))), 200000u);
}

// Odd parameter-set files read as the module reads settings, and said: the
// first "parameterSets" counts, a number too small for the doubles reads as
// 0 with a warning, a zero has no sign, "-" is standard input, and UTF-16
// with its byte-order mark is read.
TEST_F(LobraEdges, OddParameterFilesAreReadAndSaid) {
  const std::string sets = R"({"parameterSets": {"w": {"Count": "4", "Depth": 12.5}}})";
  std::string little = "\xFF\xFE", big = "\xFE\xFF";
  for (const char c : sets) {
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
  }
  dir_.write("le.json", little);
  dir_.write("be.json", big);
  dir_.write("two.json",
             R"({"parameterSets": {"a": {"Count": "2"}}, "parameterSets": {"b": {"Count": "3"}}})");
  dir_.write("tiny.json", R"({"parameterSets": {"t": {"Depth": 1e-400, "Count": 2}}})");
  dir_.write("zero.json", R"({"parameterSets": {"z": {"Depth": -0.0, "Count": -0}}})");
  const struct {
    std::string args;
    std::string run;      // the run's line
    std::string warning;  // "" for none
  } cases[] = {
      {"-p le.json", "run 1 of 1 (w): Type=0 Aspect rate=0 Count=4 Depth=12.5 ", ""},
      {"-p be.json", "run 1 of 1 (w): Type=0 Aspect rate=0 Count=4 Depth=12.5 ", ""},
      {"-p - < le.json", "run 1 of 1 (w): Type=0 Aspect rate=0 Count=4 Depth=12.5 ", ""},
      {"-p two.json", "run 1 of 1 (a): Type=0 Aspect rate=0 Count=2 ",
       "'two.json' has more than one \"parameterSets\"; the first is used"},
      {"-p tiny.json", "run 1 of 1 (t): Type=0 Aspect rate=0 Count=2 Depth=0 ",
       "value 'Depth' of parameter set 't' in 'tiny.json' is 1e-400, too small for the doubles: it is read "
       "as "
       "0"},
      {"-p zero.json -o 'z{Depth}{Count}.csv'", "run 1 of 1 (z): Type=0 Aspect rate=0 Count=0 Depth=0 ", ""},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.run), std::string::npos) << c.args << "\n" << run.output;
    if (c.warning.empty()) {
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << c.args << "\n" << run.output;
    } else {
      EXPECT_NE(run.output.find("lobra: warning: " + c.warning + "\n"), std::string::npos) << c.args << "\n"
                                                                                           << run.output;
    }
  }
  EXPECT_TRUE(fs::exists(Path("z00.csv")));
  // Both from standard input cannot be.
  const CommandResult both = In("- -p - < le.json");
  EXPECT_EQ(both.status, 2) << both.output;
  EXPECT_EQ(
      both.output.rfind("lobra: the settings and the parameter sets cannot both come from standard input", 0),
      0u)
      << both.output;
}

// --tile refuses, before anything runs, a height that leaves less than the
// least picture above the label's two lines (their font is larger from 200
// pixels wide); the least that is left is drawn.
TEST_F(LobraEdges, TilesTooLowForTheirPictureAreUsageErrors) {
  const struct {
    const char* tile;
    const char* says;  // "" when drawn
  } cases[] = {
      {"256x50", "--tile 256x50 leaves no room for the picture: a tile 256 wide is at least 60 high"},
      {"200x59", "a tile 200 wide is at least 60 high"},
      {"199x39", "a tile 199 wide is at least 40 high"},
      {"16x16", "a tile 16 wide is at least 40 high"},
      {"200x60", ""},
      {"199x40", ""},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(std::string("-q --vary Count=1..2 --tile ") + c.tile + " --sheet t.png");
    if (*c.says == '\0') {
      EXPECT_EQ(run.status, 0) << c.tile << "\n" << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 2) << c.tile << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.tile << "\n" << run.output;
    EXPECT_EQ(CountLines(run.output), 2u) << run.output;
  }
}

// Every mesh that lobra shows goes through the check as a mesh file does: a
// picture, a sheet's tile and a summary without outputs say in the library's
// words what is wrong, also with -q, and in a batch with the cause.
TEST_F(LobraEdges, PicturesSheetsAndSummariesSayWhenAMeshIsNotSound) {
  const std::string shell = "-q --set Type=2 --set Count=3 ";
  const std::string crossing =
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
      {shell + "--vary Depth=100,120 -o 's-{Depth}.stl'", {"'s-120.stl': " + crossing}},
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

// Numbers of -p values and --vary lists are read with a point or the
// locale's separator and reach the module with the locale's, as ranges
// do: a preset exported with a point means the same in a comma locale. The
// files and shapes are those of the value in the C locale.
TEST_F(LobraEdges, NumbersOfListsAndSetsInEveryLocale) {
  const std::string locales = Path("locales");
  if (RunCommand("mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8'")
          .status != 0)
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  ASSERT_EQ(In("-q --set Depth=20.5 -o single.stl", "LC_ALL=C").status, 0);
  dir_.write("point.json", R"({"parameterSets": {"p": {"Depth": "20.5"}}})");
  dir_.write("comma.json", R"({"parameterSets": {"p": {"Depth": "20,5"}}})");
  const struct {
    const char* locale;
    const char* args;
    const char* depth;  // in the run's line
  } cases[] = {
      {"C", "--vary 'Depth=20.5,21.5'", "Depth=20.5 "},
      {"de_DE.UTF-8", "--vary 'Depth=20.5,21.5'", "Depth=20.5 "},
      {"de_DE.UTF-8", "--vary 'Depth= 20.5 , 21.5'", "Depth=20.5 "},
      {"C", "-p point.json", "Depth=20.5 "},
      {"de_DE.UTF-8", "-p point.json", "Depth=20.5 "},
      {"de_DE.UTF-8", "-p comma.json", "Depth=20.5 "},
      // Not a number where the locale has a point: said, as for --set.
      {"C", "-p comma.json", "Depth=20 (default: '20,5' is not a number here) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.args);
    const std::string environment = "env -u LC_NUMERIC -u LANG LOCPATH='" + locales + "' LC_ALL=" + c.locale;
    const CommandResult run = In(std::string(c.args) + " -o 'd-{Depth}.stl'", environment);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Count=1 " + std::string(c.depth)), std::string::npos) << run.output;
    if (std::string(c.depth) == "Depth=20.5 ") {
      EXPECT_EQ(ReadFile(Path("d-20.5.stl")), ReadFile(Path("single.stl")));
    }
    for (const std::string& name : FilesStartingWith(dir_.path(), "d-")) fs::remove(Path(name));
  }
}

// What is wrong with a --vary or an output name is said as it is: an empty
// value, a value the module does not read (so that two runs get one file),
// two outputs of one run that name one file, a range that is none, the
// number of runs in digits.
TEST_F(LobraEdges, WrongVariationsAreSaidForWhatTheyAre) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--vary Count=1,,2 -o 'v-{Count}.csv'", "--vary Count has an empty value in '1,,2'"},
      {"--vary Count=1,2, -o 'v-{Count}.csv'", "--vary Count has an empty value in '1,2,'"},
      {"--vary Count=2.5..4.5 -o 'v-{Depth}-{Count}.csv'",
       "-o v-{Depth}-{Count}.csv gives two runs the same file 'v-20-1.csv': the module reads Count=1 "
       "(default: "
       "'2.5' is not an integer) in run 1 and Count=1 (default: '3.5' is not an integer) in run 2"},
      {"--vary Count=a,2,b -o 'v-{Count}.csv'",
       "-o v-{Count}.csv gives two runs the same file 'v-1.csv': the module reads Count=1 (default: 'a' is "
       "not "
       "an integer) in run 1 and Count=1 (default: 'b' is not an integer) in run 3"},
      {"--vary Count=1,01 -o 'v-{Count}.csv'",
       "-o v-{Count}.csv gives two runs the same file 'v-1.csv': the module reads Count=1 in run 1 and "
       "Count=1 (from '01') in run 2"},
      {"--vary Count=1,2 -o 'z{{}}.csv'", "-o z{{}}.csv names one file for every run"},
      {"--vary Count=20,21 -o 'v-{Depth}.csv' -o 'v-{Count}.csv'",
       "-o v-{Depth}.csv and -o v-{Count}.csv give run 1 the same file 'v-20.csv'"},
      {"--vary Depth=1...3", "--vary range '1...3' is not A..B:STEP"},
      {"--vary Depth=1..3.. -o 'v-{Depth}.csv'", "--vary range '1..3..' is not A..B:STEP"},
      {"--vary Depth=0..999999", "the batch has 1000000 runs, more than 100000"},
      {"--vary Count=1,2 -o 'v-{Count.csv'",
       "output name 'v-{Count.csv' opens a field with '{' and does not close it (write '{{' for a '{' of the "
       "name)"},
  };
  for (const auto& c : cases) {
    const CommandResult run = In(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output.rfind(std::string("lobra: ") + c.says, 0), 0u) << c.args << "\n" << run.output;
    EXPECT_EQ(CountLines(run.output), 2u) << run.output;
  }
  EXPECT_TRUE(FilesStartingWith(dir_.path(), "v-").empty());
  // Fields are trimmed as keys are elsewhere; "{{" and "}}" are braces.
  const CommandResult named = In("-q --vary Count=1,2 -o 'x-{ Count }.csv' -o 'y-{{{ name }}}-{{x}}.csv'");
  ASSERT_EQ(named.status, 0) << named.output;
  EXPECT_EQ(FilesStartingWith(dir_.path(), ""),
            (std::vector<std::string>{"x-1.csv", "x-2.csv", "y-{run1}-{x}.csv", "y-{run2}-{x}.csv"}));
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

// A file beyond the size limit (ulimit -f) is a write that fails, said in
// lobra's words, with nothing left behind, not a signal that ends lobra.
TEST_F(LobraEdges, TheFileSizeLimitIsAFailedWrite) {
  const CommandResult run = In("-q --set 'Aspect rate=2' -o big.obj -o small.csv", "ulimit -f 20;");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "lobra: cannot write 'big.obj': File too large\n");
  EXPECT_TRUE(fs::is_empty(dir_.path())) << FilesStartingWith(dir_.path(), "").front();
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
