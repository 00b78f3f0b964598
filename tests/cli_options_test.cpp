// lobra's options and usage: errors in one line and their exit codes,
// --help, --version, --name, --describe, the manual page, and options that
// would do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

// Each row is one command line that must fail, run in the fixture's own folder so that a relative
// output such as x.stl could only land there. The checks are EXPECT, so one bad row does not hide
// the rows after it.
TEST_F(LobraCommand, ErrorsAreOneLineAndNonZero) {
  struct Case {
    // The text is pasted into a shell command, so the single quotes in a row belong to the shell
    // and keep a path with blanks as one argument.
    std::string args;
    // 2 is for a command line that is wrong in itself, 1 for a well-formed one that fails once
    // lobra acts on it, such as an unreadable file or a module without a surface.
    int status;
    const char* message;
  };
  const std::string missing_dir = Path("no/such/dir/out.stl");
  // 4294967312 is 2^32 + 16, so a width cut to 32 bits would pass as 16x600. In "--fit -o x.stl"
  // the word -o is taken as the value of --fit, hence the message about a number. 1e300 fits a
  // double but is far beyond the largest 32-bit float, about 3.4e38, so only the formats that
  // store floats refuse it. The LOBRA_ macros must be string literals, since they are joined to
  // their neighbours at compile time.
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
      {"--height 40 --fit 40 -o x.stl", 2, "--height and --fit cannot be given together"},
      {"--scale 2 --fit 40 -o x.stl", 2, "--scale and --fit cannot be given together"},
      {"--fit 0 -o x.stl", 2, "--fit takes a positive number"},
      {"--fit -o x.stl", 2, "--fit takes a positive number"},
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
    // With && a failed cd stops the command before lobra runs, so nothing is written in the test
    // runner's folder.
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && " + Lobra(c.args));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the prefix, without searching the rest.
    EXPECT_EQ(run.output.rfind("lobra: ", 0), 0u) << c.args << "\n" << run.output;
    // Only a part of the line has to match, so a row may leave out the words around its message.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    // One line; wrong usage adds a pointer to --help.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), c.status == 2 ? 2 : 1) << run.output;
  }
  // The row that writes to no/such/dir/out.stl must not create the missing folders on its way to
  // failing.
  EXPECT_FALSE(fs::exists(Path("no")));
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
  // Messages are dropped, so wc counts only what reaches standard output: 1 + 129 * 9 = 1162
  // lines. The shell returns the status of wc, not of lobra, so the count is what shows a failure.
  run = RunCommand(Lobra("-q --set 'Aspect rate=2' --format csv -o - 2>/dev/null | wc -l"));
  EXPECT_EQ(run.output, std::to_string(1 + 129 * 9) + "\n");
}

TEST_F(LobraCommand, WordsFromOutsideAreEscaped) {
  // Every text that came from the command line or a module reaches the
  // terminal with its control characters shown, never raw.
  const std::string esc = "$'\\e[2J'";
  // In bash $'\e[2J' stands for the escape byte followed by [2J, the sequence that clears a
  // terminal. Each row puts it in another place that an error message quotes.
  const std::string cases[] = {
      "--scale " + esc + " -o x.stl", "-f " + esc + " -o -",
      "--size " + esc + " -o x.png",  "--height " + esc + " -o x.stl",
      "-o " + esc + ".xyz",           "--module " + esc,
      "--frobnicate" + esc,           "--set " + esc + "=1 -o x.stl",
      "-f stl -f " + esc + " -o -",   "-o " + esc + "/x.stl",
  };
  for (const std::string& args : cases) {
    // The $'...' quoting is not understood by every sh, so bash reads the inner command. Inside
    // the outer double quotes the first shell leaves both $' and \e as they are.
    const CommandResult run =
        RunCommand("cd '" + dir_.path().string() + "' && bash -c \"" + Lobra(args) + "\"");
    // The escaped form must be present, so a row whose message leaves the word out fails too,
    // rather than passing for want of a raw byte.
    EXPECT_NE(run.output.find("\\x1B[2J"), std::string::npos) << args << ": " << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << args << ": " << run.output;
    EXPECT_EQ(run.output.find("required but received"), std::string::npos) << args << ": " << run.output;
  }
}

TEST_F(LobraCommand, DescribesItselfForOtherFrontEnds) {
  const CommandResult run = RunCommand(Lobra("--describe"));
  ASSERT_EQ(run.status, 0) << run.output;
  // The module's text is the same "Lobra,5" that --name prints, and it has to come first in the
  // object.
  EXPECT_EQ(run.output.rfind("{\"module\":\"Lobra,5\"", 0), 0u) << run.output.substr(0, 80);
  // The pieces are matched as text, without a JSON parser, so a blank after a colon in the output
  // would make them fail.
  for (const char* key : {"\"key\":\"Aspect rate\"", "\"kind\":\"number\"", "\"default\":20",
                          "\"extension\":\"3mf\"", "\"precision\":\"float\"", "\"unit\":\"millimetre\""})
    EXPECT_NE(run.output.find(key), std::string::npos) << key;
}

// The list from --complete options is the reference: each of its lines is looked up in the help
// text and in the manual page.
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
    // In roff source a minus sign is written \-, so --help has to be looked up as \-\-help.
    for (char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << word << " is not in the manual page";
  }
  // An empty or cut-off list would pass the loop with little or nothing checked, so a least number
  // of options is asked for.
  EXPECT_GT(count, 20);
  for (const char* section :
       {".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES", ".SH EXAMPLES", ".SH SETTINGS KEYS"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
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
  // The rows that read s.ini need it to exist. A later row names it as an output with -f stl, so a
  // new row that reads it as settings belongs before that one.
  dir_.write("s.ini", "[Setup]\nCount=3\n");
  for (const auto& c : cases) {
    // With -q a successful run must print nothing at all, while the usage errors must still be
    // heard.
    const CommandResult run = In("-q " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    if (c.says.empty()) {
      EXPECT_EQ(run.output, "") << c.args;
    } else {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
  }
  // A doubled brace stands for one: 'a}}.stl' is written as a}.stl.
  EXPECT_TRUE(fs::exists(Path("a}.stl")));
  // These are the outputs named in refused rows. a.stl is left out because the last row writes it
  // rightly.
  for (const char* never : {"n.stl", "d.stl", "m.stl", "m.png"})
    EXPECT_FALSE(fs::exists(Path(never))) << never;
  // This is the name that 'a}{Count}.stl' would give for Count=1 if the lone brace were let
  // through.
  EXPECT_FALSE(fs::exists(Path("a}1.stl")));
  // A list of three values, one holding '..': not a range.
  const CommandResult list = In("--vary 'Count=a/b,../c,4' -o 'v-{name}.csv'");
  EXPECT_EQ(list.status, 0) << list.output;
  // The commas give a/b, ../c and 4, hence three runs. Read as a range because of its two dots,
  // the list would not give this count. The command goes without -q because this closing line is
  // what is checked.
  EXPECT_NE(list.output.find("wrote 3 files for 3 runs"), std::string::npos) << list.output;
}

}  // namespace
}  // namespace lobra
