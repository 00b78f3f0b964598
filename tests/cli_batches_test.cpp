// Batches and sheets: parameter-set files, --vary lists and ranges (in every
// locale), the names they give the files, and contact sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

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
  // A start too small for a double is the zero the module reads for it.
  ASSERT_EQ(In("-q --vary Depth=-1e-400..1:0.5 -o 'u-{Depth}.obj'").status, 0);
  for (const char* depth : {"0", "0.5", "1"})
    EXPECT_TRUE(fs::exists(Path("u-" + std::string(depth) + ".obj"))) << depth;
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

// --sheet - writes the sheet's PNG to standard output as -o - -f png writes
// a picture: where standard output stands, its bytes those of the sheet as a
// file; one standard output a run, by any of its names; standard output on
// an input, or closed, is refused and writes nothing.
TEST_F(LobraBatch, ASheetOnStandardOutput) {
  ASSERT_EQ(In("-q --vary Count=1..3 --sheet file.png").status, 0);
  const std::string sheet = ReadFile(Path("file.png"));
  ASSERT_EQ(sheet.rfind("\x89PNG", 0), 0u);
  const struct {
    std::string args;
    int status;
    const char* says;       // in what lobra says ("" for nothing)
    const char* stdout_to;  // the file standard output went to, to hold the sheet ("" for none)
  } cases[] = {
      {"-q --vary Count=1..3 --sheet - > out.png", 0, "", "out.png"},
      {"--vary Count=1..3 -o 'f-{Count}.stl' --sheet - | cat > piped.png", 0,
       "wrote 3 files for 3 runs, and the sheet on standard output (512x512)", "piped.png"},
      {"-q --vary Count=3 -f stl -o - --sheet -", 2,
       "standard output is named twice, by --sheet - and by an output of a run", ""},
      {"-q --vary Count=3 -f stl -o /dev/stdout --sheet -", 2, "standard output is named twice", ""},
      {"-q --vary Count=1..3 --sheet /dev/stdout", 2, "name it FILE.png, or - for standard output", ""},
      {"base.ini --vary Count=1..2 -o 'g-{Count}.stl' --sheet - >> base.ini", 1,
       "cannot write 'standard output': it is the settings file", ""},
      {"base.ini --vary Count=1..2 -o 'h-{Count}.stl' --sheet - >&-", 1,
       "cannot write to standard output: Bad file descriptor", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string ini_before = ReadFile(Path("base.ini"));
    // In braces, so that what lobra says is kept apart from its standard output.
    const CommandResult run = RunCommand("cd '" + dir_.path().string() + "' && { " + Lobra(c.args) + "; }");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    if (*c.stdout_to != '\0') {
      EXPECT_TRUE(ReadFile(Path(c.stdout_to)) == sheet) << "another sheet";
    }
    if (c.status != 0) {
      // Refused before the first run, and nothing of the batch written.
      EXPECT_EQ(run.output.find("run 1 of"), std::string::npos) << run.output;
      EXPECT_EQ(ReadFile(Path("base.ini")), ini_before);
      for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().extension(), ".stl") << entry.path();
    }
    for (int n = 1; n <= 3; ++n) fs::remove(Path("f-" + std::to_string(n) + ".stl"));
  }
  // On a terminal, as -o - -f png: written, not refused ("-" asks for it).
  if (RunCommand("command -v script").status == 0)
    for (const char* args :
         {"-q --vary Count=3 --sheet - --tile 64x64", "-q --set Count=3 -o - -f png --size 64x64"}) {
      const CommandResult shown =
          RunCommand("cd '" + dir_.path().string() + "' && script -qec \"" + Lobra(args) + "\" /dev/null");
      EXPECT_EQ(shown.output.rfind("\x89PNG", 0), 0u) << args << ": " << shown.output.substr(0, 80);
    }
  // A sheet's name that leads to a terminal is refused as -o tty.png is:
  // the name does not ask for the picture there as "-" does.
  if (RunCommand("command -v script").status == 0) {
    fs::create_symlink("/dev/tty", Path("tty.png"));
    const CommandResult shown = RunCommand("cd '" + dir_.path().string() + "' && script -qec \"" +
                                           Lobra("-q --vary Count=2,3 --sheet tty.png --tile 64x64") +
                                           "; echo status=\\$?\" /dev/null");
    EXPECT_EQ(shown.output.find("\x89PNG"), std::string::npos) << "the sheet was shown on the terminal";
    EXPECT_NE(
        shown.output.find("lobra: cannot write 'tty.png': it is a terminal, where a PNG picture shows as "
                          "noise; --sheet - writes it to standard output, whatever that is"),
        std::string::npos)
        << shown.output.substr(0, 200);
    EXPECT_NE(shown.output.find("status=1"), std::string::npos) << shown.output.substr(0, 200);
  }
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
  // UTF-16 whose JSON breaks after letters that take two bytes in UTF-8:
  // the fault is at the file's 39th character, the brace after the comma.
  std::string broken16 = "\xFF\xFE";
  for (const char16_t unit :
       std::u16string(u"{\"parameterSets\": {\"\u00e9\u00e9\u00e9\": {\"Count\": 3,}}}"))
    broken16 += std::string{char(unit & 0xFF), char(unit >> 8)};
  dir_.write("broken16.json", broken16);
  fs::create_directory(Path("folder.json"));
  // Sets that a settings file cannot hold: the first of them in the file
  // is said, whatever kind of fault it is.
  dir_.write("scalar.json", R"({"parameterSets": {"a": {"Count": "3", "Type": null}, "b": 4}})");
  dir_.write("later.json", R"({"parameterSets": {"b": [4], "a": {"Count": {"x": 1}}}})");
  dir_.write("unknown.json", R"({"parameterSets": {"a": {"Cout": [1], "Count": "1\n2"}}})");
  dir_.write("broken.json", R"({"parameterSets": {"a": {"Count": "1\r2"}}})");
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {"scalar.json", "value 'Type' of parameter set 'a' in 'scalar.json' is not a text or a number"},
      {"later.json", "parameter set 'b' in 'later.json' is not an object of values"},
      {"unknown.json", "value 'Cout' of parameter set 'a' in 'unknown.json' is not a text or a number"},
      {"broken.json",
       "value 'Count' of parameter set 'a' in 'broken.json' holds a line break, which a settings file "
       "cannot"},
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
      {"broken16.json", "parameter sets 'broken16.json' are not valid JSON (at character 39)\n"},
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
      // One with the page's Height "1:1": the module's own size, not a height.
      {R"({"parameterSets": {"own": {"Count": "3", "Height": " 1:1 "}}})",
       "run 1 of 1 (own): Type=0 Aspect rate=0 Count=3 ",
       {"parameter set 'own' in 'p.json' holds the page's Height '1:1', the module's own size, which lobra "
        "makes without --height"}},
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
      // A sign after a sign is no number, as Depth=+-5 is none for the module.
      {"--vary Depth=+-5..5", "--vary range '+-5..5' is not A..B:STEP"},
      {"--vary Depth=1..3.. -o 'v-{Depth}.csv'", "--vary range '1..3..' is not A..B:STEP"},
      {"--vary Depth=0..999999", "the batch has 1000000 runs, more than 100000"},
      // Beyond the integers and the doubles: every digit, as it is.
      {"--vary Count=1..1000000 --vary Depth=1..1000000 --vary Type=1..1000000 --vary "
       "Crystallized=1..1000000",
       "the batch has 1000000000000000000000000 runs, more than 100000"},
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

// A batch that --max-runs allows and memory cannot hold is a failure said
// at once, before the runs are listed one by one into all the memory there
// is ("std::bad_alloc" after seconds). The address space is bounded so that
// no machine's memory is filled; a sanitizer's run time needs more of it.
TEST_F(LobraEdges, ABatchBeyondMemoryIsSaidAtOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's run time does not start in a bounded address space";
#endif
  for (const std::string args : {"--max-runs 1000000000000 --vary Count=1..1000000 --vary Depth=1..1000000",
                                 "--max-runs 18446744073709551615 --vary Count=1..1000000 --vary "
                                 "Depth=1..1000000 --vary Type=1..1000000"}) {
    const CommandResult run = RunCommand("ulimit -v 4000000 && cd '" + dir_.path().string() + "' && " +
                                         Lobra("-q " + args + " -o 'v-{Count}-{Depth}.stl'"));
    EXPECT_EQ(run.status, 1) << args << "\n" << run.output;
    EXPECT_EQ(run.output.find("lobra: the batch of 1000000000000"), 0u) << args << "\n" << run.output;
    EXPECT_NE(run.output.find(" runs does not fit in memory\n"), std::string::npos) << args << "\n"
                                                                                    << run.output;
    EXPECT_EQ(CountLines(run.output), 1u) << run.output;
  }
  // A sheet within its limits, beyond the memory there is: said as a
  // picture too large for memory is.
  const CommandResult sheet = RunCommand("ulimit -v 400000 && cd '" + dir_.path().string() + "' && " +
                                         Lobra("-q --vary Count=1..64 --tile 1024x2048 --sheet s.png"));
  EXPECT_EQ(sheet.status, 1) << sheet.output;
  EXPECT_EQ(sheet.output, "lobra: out of memory\n");
  EXPECT_FALSE(fs::exists(Path("s.png")));
}

}  // namespace
}  // namespace lobra
