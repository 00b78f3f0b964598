#include "cli/options.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cli/decimal_text.h"
#include "cli/sheet.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf.h"

namespace lobra::cli {

namespace {

constexpr OptionRow kOptionTable[] = {
    {OptionId::kOutput, "-o, --output", "FILE", "file",
     "Write to FILE; the format follows its extension (see FORMATS). May be repeated; all outputs are "
     "written or none. \"-\" writes to standard output and needs --format. In a batch FILE is a template: "
     "{name} is the parameter set's name and {KEY} the value a run uses, e.g. -o "
     "'lobed-{name}-{Count}.3mf'; {{ and }} are a { and a } of the name."},
    {OptionId::kFormat, "-f, --format", "FMT", "formats",
     "The format for \"-\" or for a FILE without a known extension."},
    {OptionId::kAscii, "--ascii", "", "", "Write STL and PLY as text instead of binary."},
    {OptionId::kScale, "--scale", "S", "",
     "Multiply every mesh coordinate by S (default 1); slicers read STL, OBJ and PLY as millimetres."},
    {OptionId::kHeight, "--height", "H", "",
     "Scale meshes so that the shape is H tall (not together with --scale or --fit)."},
    {OptionId::kFit, "--fit", "L", "",
     "Scale meshes so that the shape's largest side is L, to fit a cube of side L (not together with --scale "
     "or --height)."},
    {OptionId::kSize, "--size", "WxH", "",
     "The size of a .png preview in pixels (default 800x600, 16 to 8192 a side)."},
    {OptionId::kSet, "--set", "KEY=VALUE", "keys",
     "Override or add a key of section [Setup] (repeatable); works without a settings file too, and "
     "overrides a parameter set's value."},
    {OptionId::kParameters, "-p, --parameters", "FILE.json", "file json",
     "Run the parameter sets of FILE.json, in OpenSCAD's layout {\"parameterSets\": {\"NAME\": {\"KEY\": "
     "\"VALUE\"}}, \"fileFormatVersion\": \"1\"}: every set, or the one -P names; \"-\" reads it from "
     "standard input. The settings file gives the values a set leaves out. A key given twice counts the "
     "first time, as the module reads it. A Depth may be written with a point or the locale's decimal "
     "separator."},
    {OptionId::kParameterSet, "-P, --parameter-set", "NAME", "sets",
     "Run only the parameter set NAME of the -p file."},
    {OptionId::kVary, "--vary", "KEY=LIST", "keys",
     "Run every value of LIST for KEY: texts separated by commas (1,3,5) or a range A..B:STEP (20..60:10), "
     "whose values are rounded to the decimals of A and STEP, as seq rounds them. A Depth is written with a "
     "point, in a range also with the locale's decimal separator. Repeatable: every combination runs; with "
     "-p, each set is varied."},
    {OptionId::kMaxRuns, "--max-runs", "N", "", "Allow a batch of up to N runs (default 100000)."},
    {OptionId::kSheet, "--sheet", "FILE.png", "file png",
     "Draw every run on one contact sheet: a tile each, framed as the preview, with its set's name and the "
     "values that differ between runs under it. The tile of a shape whose mesh is not sound is framed in "
     "red and said in a warning. \"-\" writes the PNG to standard output, as -o - -f png does."},
    {OptionId::kSheetScale, "--sheet-scale", "shared|each", "words shared each",
     "shared (the default): every tile at one scale, so sizes compare truly; each: every shape fitted to its "
     "tile."},
    {OptionId::kTile, "--tile", "WxH", "",
     "The size of a sheet's tiles in pixels (default 256x256): at least 40 high, or 60 from 200 wide, for "
     "the picture above the label."},
    {OptionId::kColumns, "--columns", "N", "", "The sheet's columns (default: near a square)."},
    {OptionId::kModule, "--module", "PATH", "file vqp",
     "Load this module instead of the Lobra.vqp installed with lobra."},
    {OptionId::kName, "--name", "", "", "Print the module's name string and exit."},
    {OptionId::kDescribe, "--describe", "", "",
     "Print the settings table and the format table as JSON (each key's kind, default, range, description "
     "and unit; each format's extension, precision and unit) with the module's name, and exit."},
    {OptionId::kQuiet, "-q, --quiet", "", "",
     "No summary and no warnings about unused settings on standard error."},
    {OptionId::kStrict, "--strict", "", "",
     "Treat any mesh that lobra writes or shows and that is not sound (not closed, or crossing or touching "
     "itself) as an error: a mesh file's, a picture's, a sheet tile's, and without outputs the summary's. "
     "A run that shows a shape but writes no mesh file judges the meshes it would write: in doubles (OBJ, "
     "PLY) and in 32-bit floats (STL, 3MF, glTF). Nothing is written and lobra exits with 1. For scripts "
     "and batches."},
    {OptionId::kHelp, "-h, --help", "", "", "Show this help and exit."},
    {OptionId::kVersion, "--version", "", "", "Show the version and exit."},
    // For the build and the shell: listed nowhere.
    {OptionId::kManual, "--manual", "FILE", "file 1", nullptr},
    {OptionId::kComplete, "--complete", "WHAT", "", nullptr},
};

// The rows stand in the order of OptionId, so that a row is found by its id.
constexpr bool InIdOrder() {
  for (int n = 0; n < kOptionCount; ++n)
    if (int(kOptionTable[n].id) != n) return false;
  return std::size(kOptionTable) == std::size_t(kOptionCount);
}
static_assert(InIdOrder(), "kOptionTable must list every OptionId once, in order");

// Whether a row's text holds the number's decimal digits, or the two numbers
// joined by a separator ("800x600"): the help text names the defaults and
// limits that lobra applies.
constexpr bool HelpTextNames(OptionId id, unsigned long long a, std::string_view between = {},
                             unsigned long long b = 0) {
  char text[64] = {};
  int length = 0;
  auto put = [&](unsigned long long n) {
    char digits[24] = {};
    int count = 0;
    do digits[count++] = char('0' + n % 10);
    while ((n /= 10) != 0);
    while (count > 0) text[length++] = digits[--count];
  };
  put(a);
  if (!between.empty()) {
    for (char c : between) text[length++] = c;
    put(b);
  }
  return std::string_view(kOptionTable[int(id)].text).find(std::string_view(text, std::size_t(length))) !=
         std::string_view::npos;
}
static_assert(HelpTextNames(OptionId::kSize, kDefaultPictureWidth, "x", kDefaultPictureHeight) &&
                  HelpTextNames(OptionId::kSize, kMinPictureSide, " to ", kMaxPictureSide),
              "--size's text names its default and limits");
static_assert(HelpTextNames(OptionId::kTile, kDefaultTileSide, "x", kDefaultTileSide),
              "--tile's text names its default");
static_assert(HelpTextNames(OptionId::kMaxRuns, kDefaultMaxRuns), "--max-runs's text names its default");

/* The format that writes files with this extension, if this build has it. */
const FormatInfo* formatOf(const std::string& extension) {
  const FormatInfo* info = FindFormat(extension);
  return info != nullptr && info->available ? info : nullptr;
}

std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AsciiLowered(path.substr(dot + 1));
}

/* A positive, finite decimal number ("2", "+2", "0.5e3"), or nothing. */
std::optional<double> positiveNumber(const std::string& text) {
  std::string t(TrimBlanks(text));
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v) || !(v > 0))
    return std::nullopt;
  return v;
}

/* One line in our words for what CLI11 found wrong. */
std::string describe(const CLI::ParseError& e) {
  std::string what = e.what();
  const std::string not_expected = "not expected: ";
  if (const auto at = what.find(not_expected); at != std::string::npos) {
    std::string arg = what.substr(at + not_expected.size());
    if (const auto space = arg.find(' '); space != std::string::npos) arg.resize(space);
    if (!arg.empty() && arg[0] == '-' && arg != "-") return "unknown option '" + Printable(arg) + "'";
    return "more than one settings file: '" + Printable(arg) + "' is one too many";
  }
  if (const auto missing = what.find(" required ");
      missing != std::string::npos && what.find("missing") != std::string::npos)
    return "option '" + Printable(what.substr(0, what.find(':'))) + "' needs a value";
  // Anything else CLI11 finds is a word it cannot place.
  return "cannot read the command line: " + Printable(what.substr(0, what.find('\n')));
}

}  // namespace

std::filesystem::path PhysicalPath(const std::string& text) {
  namespace fs = std::filesystem;
#if defined(_WIN32)
  return fs::path(Win32PathKey(PathFromUtf8(text).wstring()));
#else
  std::error_code ec;
  fs::path p = fs::absolute(PathFromUtf8(text), ec);
  for (int hops = 0; hops < 40; ++hops) {
    fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) folder = p.parent_path().lexically_normal();
    p = folder / p.filename();
    if (!fs::is_symlink(p, ec)) return p;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return p;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
#endif
}

std::string OutputKey(const std::string& text) {
  const std::filesystem::path physical = PhysicalPath(text == "-" ? "/dev/stdout" : text);
#if !defined(_WIN32)
  // A folder reached by two paths (a bind mount, a second mount of one
  // disk) is one folder by its device and inode.
  struct stat folder;
  if (stat(physical.parent_path().c_str(), &folder) == 0)
    return std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" +
           physical.filename().string();
#endif
  return physical.string();
}

namespace {

/* Two outputs name the same file: the same file by what the paths
   physically name, the same name in one folder, or, for files that exist,
   by device and inode. */
bool sameOutput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Standard output by its name is standard output.
  const std::filesystem::path pa = PhysicalPath(a == "-" ? "/dev/stdout" : a);
  const std::filesystem::path pb = PhysicalPath(b == "-" ? "/dev/stdout" : b);
  if (pa == pb || OutputKey(a) == OutputKey(b)) return true;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(pa, pb, ec);
  return !ec && same;
}

}  // namespace

void ParsePictureSize(const char* option, const std::string& text, int& width, int& height) {
  const std::string t(TrimBlanks(text));
  auto fail = [&]() {
    return UsageError(std::string(option) + " takes WIDTHxHEIGHT, each from " +
                      std::to_string(kMinPictureSide) + " to " + std::to_string(kMaxPictureSide) + ", got '" +
                      Printable(text) + "'");
  };
  const auto x = t.find_first_of("xX");
  if (x == std::string::npos) throw fail();
  auto side = [&](std::size_t begin, std::size_t end) {
    long long v = -1;
    const auto r = std::from_chars(t.data() + begin, t.data() + end, v);
    if (begin == end || r.ec != std::errc() || r.ptr != t.data() + end || v < kMinPictureSide ||
        v > kMaxPictureSide)
      throw fail();
    return static_cast<int>(v);
  };
  width = side(0, x);
  height = side(x + 1, t.size());
}

std::span<const OptionRow> OptionTable() { return kOptionTable; }

namespace {

/* What the command line gave each option: its values, each time it was
   given, or whether a flag was. */
struct Given {
  std::array<std::vector<std::string>, kOptionCount> values;
  std::array<bool, kOptionCount> flags{};
  std::vector<std::string> positionals;

  const std::vector<std::string>& operator[](OptionId id) const { return values[int(id)]; }
  bool flag(OptionId id) const { return flags[int(id)]; }

  // The one value of an option that takes one, or null; given twice is an
  // error in our words.
  const std::string* once(OptionId id) const {
    const std::vector<std::string>& given = values[int(id)];
    if (given.size() > 1) {
      const std::string names = kOptionTable[int(id)].names;
      const std::string name = names.substr(names.rfind(' ') + 1);
      throw UsageError(name + " is given twice ('" + Printable(given[0]) + "' and '" + Printable(given[1]) +
                       "'); give it once");
    }
    return given.empty() ? nullptr : &given[0];
  }
};

/* The command line split by CLI11, with the table's names. Options that take
   one value collect every time they are given, so that a second one is said
   in our words. */
Given split(const std::vector<std::string>& args, Options& o) {
  Given given;
  CLI::App app{"lobra"};
  app.set_help_flag();  // our own help text
  // A word starting with '/' is a path (on Windows from the root of the
  // current drive), never an option: CLI11 would take /o for -o there.
  app.allow_windows_style_options(false);
#if defined(_WIN32)
  // What Windows users type to ask a program for its help.
  if (std::find(args.begin(), args.end(), "/?") != args.end()) {
    o.help = true;
    return given;
  }
#endif
  for (const OptionRow& row : kOptionTable) {
    std::string names = row.names;
    names.erase(std::remove(names.begin(), names.end(), ' '), names.end());
    if (*row.argument == '\0')
      app.add_flag(names, given.flags[int(row.id)]);
    else
      app.add_option(names, given.values[int(row.id)])->allow_extra_args(false)->take_all();
  }
  app.add_option("settings", given.positionals)->allow_extra_args(false);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Also beside --help or --version: a word lobra cannot place is a
    // mistake the user would not see otherwise.
    throw UsageError(describe(e));
  }
  o.help = given.flag(OptionId::kHelp);
  o.version = given.flag(OptionId::kVersion);
  o.describe = given.flag(OptionId::kDescribe);
  o.ascii = given.flag(OptionId::kAscii);
  o.print_name = given.flag(OptionId::kName);
  o.quiet = given.flag(OptionId::kQuiet);
  o.strict = given.flag(OptionId::kStrict);
  return given;
}

/* The settings file, the module, and what the build and the shell ask. */
void takeInputs(const Given& given, Options& o) {
  const std::vector<std::string>& positionals = given.positionals;
  if (positionals.size() > 1)
    throw UsageError("more than one settings file: '" + Printable(positionals[0]) + "' and '" +
                     Printable(positionals[1]) + "'");
  if (!positionals.empty()) o.settings_file = positionals[0];
  if (const std::string* m = given.once(OptionId::kModule)) o.module_path = *m;
}

/* How meshes and the picture are made: --size, and one of --scale, --height
   and --fit. */
void takeSizes(const Given& given, Options& o) {
  if (const std::string* text = given.once(OptionId::kSize))
    ParsePictureSize("--size", *text, o.picture_width, o.picture_height);
  const std::string* scale_text = given.once(OptionId::kScale);
  const std::string* height_text = given.once(OptionId::kHeight);
  const std::string* fit_text = given.once(OptionId::kFit);
  std::vector<std::string> sizing;
  for (const auto& [name, text] :
       {std::pair{"--scale", scale_text}, std::pair{"--height", height_text}, std::pair{"--fit", fit_text}})
    if (text != nullptr) sizing.emplace_back(name);
  if (sizing.size() > 1)
    throw UsageError(sizing[0] + " and " + sizing[1] + " cannot be given together: each sets the size");
  if (scale_text != nullptr) {
    o.scale = positiveNumber(*scale_text);
    if (!o.scale) throw UsageError("--scale takes a positive number, got '" + Printable(*scale_text) + "'");
  }
  if (height_text != nullptr) {
    o.mesh_height = positiveNumber(*height_text);
    if (!o.mesh_height)
      throw UsageError("--height takes a positive number, got '" + Printable(*height_text) + "'");
  }
  if (fit_text != nullptr) {
    o.mesh_fit = positiveNumber(*fit_text);
    if (!o.mesh_fit) throw UsageError("--fit takes a positive number, got '" + Printable(*fit_text) + "'");
  }
  o.size_given = !given[OptionId::kSize].empty();
}

/* -p, -P and --max-runs. */
void takeBatch(const Given& given, Options& o) {
  if (const std::string* p = given.once(OptionId::kParameters)) o.parameter_file = *p;
  if (o.parameter_file == "-" && o.settings_file == "-")
    throw UsageError("the settings and the parameter sets cannot both come from standard input ('-')");
  if (const std::string* p = given.once(OptionId::kParameterSet)) {
    if (!o.parameter_file) throw UsageError("-P names a parameter set, and needs -p to name their file");
    o.parameter_set = *p;
  }
  if (const std::string* n = given.once(OptionId::kMaxRuns)) {
    std::size_t v = 0;
    const auto r = std::from_chars(n->data(), n->data() + n->size(), v);
    if (n->empty() || r.ec != std::errc() || r.ptr != n->data() + n->size() || v == 0)
      throw UsageError("--max-runs takes a positive whole number, got '" + Printable(*n) + "'");
    o.max_runs = v;
  }
  o.variations = given[OptionId::kVary];
}

/* --sheet and what shapes it. */
void takeSheet(const Given& given, Options& o) {
  if (const std::string* s = given.once(OptionId::kSheet)) {
    // "-" is standard output, which takes the PNG as -o - -f png does.
    const FormatInfo* f = *s == "-" ? &InfoOf(Format::kPng) : formatOf(extensionOf(*s));
    if (f == nullptr || f->format != Format::kPng)
      throw UsageError("--sheet writes a PNG picture: name it FILE.png, or - for standard output, got '" +
                       Printable(*s) + "'");
    o.sheet = *s;
  }
  if (const std::string* s = given.once(OptionId::kSheetScale)) {
    if (*s != "shared" && *s != "each")
      throw UsageError("--sheet-scale takes shared or each, got '" + Printable(*s) + "'");
    o.sheet_scale_each = *s == "each";
  }
  if (const std::string* t = given.once(OptionId::kTile)) {
    ParsePictureSize("--tile", *t, o.tile_width, o.tile_height);
    // Two lines of label under a picture of kMinPictureSide rows at least.
    if (const int least = ContactSheet::MinTileHeight(o.tile_width); o.tile_height < least)
      throw UsageError(
          "--tile " + Printable(std::string(TrimBlanks(*t))) + " leaves no room for the picture: a tile " +
          std::to_string(o.tile_width) + " wide is at least " + std::to_string(least) +
          " high, two lines of label under a picture of " + std::to_string(kMinPictureSide) + " rows");
  }
  if (const std::string* c = given.once(OptionId::kColumns)) {
    int v = 0;
    const auto r = std::from_chars(c->data(), c->data() + c->size(), v);
    if (c->empty() || r.ec != std::errc() || r.ptr != c->data() + c->size() || v < 1 || v > 4096)
      throw UsageError("--columns takes a whole number from 1 to 4096, got '" + Printable(*c) + "'");
    o.columns = v;
  }
  o.sheet_options_given = !given[OptionId::kSheetScale].empty() || !given[OptionId::kTile].empty() ||
                          !given[OptionId::kColumns].empty();
}

/* Every -o, its format by extension or --format, none named twice. */
void takeOutputs(const Given& given, const FormatInfo* given_format, Options& o) {
  for (const std::string& path : given[OptionId::kOutput]) {
    const FormatInfo* f = path == "-" ? nullptr : formatOf(extensionOf(path));
    const bool by_extension = f != nullptr;
    if (f == nullptr) f = given_format;
    if (f == nullptr) {
      if (path == "-") throw UsageError("writing to standard output needs --format");
      throw UsageError("cannot tell the format of '" + Printable(path) +
                       "': use a known extension or --format");
    }
    for (const Output& earlier : o.outputs)
      if (sameOutput(earlier.path, path)) {
        if (path == "-" || earlier.path == "-")
          throw UsageError("standard output is named as an output twice");
        if (path == earlier.path) throw UsageError("'" + Printable(path) + "' is named as an output twice");
        throw UsageError("'" + Printable(earlier.path) + "' and '" + Printable(path) +
                         "' name the same file");
      }
    // A --format that names the extension's own format still asks for it.
    o.outputs.push_back(
        {path, f->format, !by_extension || (given_format != nullptr && given_format->format == f->format)});
  }
  // A --format that no output takes would be dropped without a word.
  if (given_format != nullptr && std::none_of(o.outputs.begin(), o.outputs.end(), [&](const Output& out) {
        return out.format == given_format->format;
      }))
    throw UsageError(
        "--format " + std::string(given_format->extension) +
        (o.outputs.empty()
             ? std::string(" names the format of an output, and there is none: give -o FILE or -o -")
             : " names the format of no output: each -o names its own by its extension"));
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  const Given given = split(args, o);
  if (o.help || o.version) return o;
  takeInputs(given, o);
  const FormatInfo* given_format = nullptr;
  if (const std::string* f = given.once(OptionId::kFormat)) {
    given_format = formatOf(*f);
    if (given_format == nullptr) throw UsageError("unknown format '" + Printable(*f) + "'");
  }
  takeSizes(given, o);
  if (const std::string* m = given.once(OptionId::kManual)) o.manual = *m;
  if (const std::string* c = given.once(OptionId::kComplete)) o.complete = *c;
  takeBatch(given, o);
  takeSheet(given, o);
  for (const std::string& text : given[OptionId::kSet]) {
    try {
      KeyValue kv = ParseOverride(text);
      // Depth=12.5 is the same shape in every locale, as in --vary and -p.
      kv.value = ValueForModule(kv.key, kv.value);
      o.overrides.push_back(std::move(kv));
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }
  takeOutputs(given, given_format, o);
  if (o.print_name && o.settings_file)
    throw UsageError("--name prints the module's name and reads no settings file: '" +
                     Printable(*o.settings_file) + "'");
  // --name, --describe and --manual do one thing and exit: an output, a
  // batch or a setting beside them would be dropped without a word. The
  // manual page keeps the inputs it must never replace.
  const char* only = o.print_name        ? "--name prints the module's name"
                     : o.describe        ? "--describe prints the module's tables"
                     : !o.manual.empty() ? "--manual writes the manual page"
                                         : nullptr;
  if (only != nullptr) {
    const std::pair<OptionId, const char*> unused[] = {{OptionId::kOutput, "-o"},
                                                       {OptionId::kSheet, "--sheet"},
                                                       {OptionId::kVary, "--vary"},
                                                       {OptionId::kSet, "--set"}};
    for (const auto& [id, name] : unused)
      if (!given[id].empty())
        throw UsageError(std::string(only) + " and exits: " + name + " would do nothing");
    if (o.describe && o.settings_file)
      throw UsageError(std::string(only) + " and exits: the settings file would do nothing");
  }
  return o;
}

}  // namespace lobra::cli
