#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/utf.h"

namespace lobra::cli {

namespace {

const char* const kUsageHead = R"(Usage: lobra [OPTIONS] [SETTINGS.ini | -] [-o OUT]...

Runs a shape-generator module on a settings file (INI, section [Setup]) and
writes the grid it produces. Without -o, prints only the summary. "-" reads
the settings from standard input.

Options:
  -o, --output FILE     write to FILE; the format follows its extension (see
                        below). May be repeated; all outputs are written or
                        none. "-" writes to standard output and needs --format.
  -f, --format FMT      format for "-" or for a FILE without a known extension
      --ascii           write STL and PLY as text instead of binary
      --scale S         multiply every mesh coordinate by S (default 1);
                        slicers read STL, OBJ and PLY as millimetres
      --height H        scale meshes so that the shape is H tall
                        (not together with --scale)
      --size WxH        size of a .png preview in pixels (default 800x600,
                        16 to 8192 a side)
      --set KEY=VALUE   override or add a key of section [Setup] (repeatable);
                        works without a settings file too
      --module PATH     load this module instead of the Lobra.vqp beside lobra
      --name            print the module's name string and exit
  -q, --quiet           no summary on standard error
  -h, --help            show this help and exit
      --version         show the version and exit
)";

const char* const kUsageTail = R"(
Exit status: 0 success, 1 failure, 2 wrong usage.
)";

/* `text` broken into lines of at most `width` characters, each after
   `indent` spaces but the first. */
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first_column,
                    std::size_t width = 78) {
  std::string out;
  std::size_t column = first_column;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (column > indent && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    at = end + 1;
  }
  return out;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

std::string UsageText() {
  std::string text = kUsageHead;
  text += "\nSettings keys (section [Setup]; a value that does not parse keeps the default):\n";
  for (const SettingInfo& s : SettingsTable()) {
    std::string line = "  " + padded(std::string(s.key), 16);
    std::string about = std::string(s.description) + ". Default " + ShortestText(s.default_value);
    if (!s.unit.empty()) about += ", in " + std::string(s.unit);
    text += line + wrapped(about + ".", 18, 18) + "\n";
  }
  text += "\nFormats (by the output's extension, or --format):\n";
  for (const FormatInfo& f : FormatsTable()) {
    if (!f.available) continue;
    std::string about = std::string(f.description) + "; ";
    if (f.kind == FormatKind::kPicture)
      about += "--size sets its size";
    else if (f.kind == FormatKind::kGrid)
      about += f.unit;
    else
      about += (f.precision == Precision::kFloat ? "32-bit floats; unit: " : "doubles; unit: ") +
               std::string(f.unit);
    text += "  " + padded(std::string(f.extension), 16) + wrapped(about + ".", 18, 18) + "\n";
  }
  return text + kUsageTail;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

/* The format that writes files with this extension, if this build has it. */
const FormatInfo* formatOf(const std::string& extension) {
  const FormatInfo* info = FindFormat(extension);
  return info != nullptr && info->available ? info : nullptr;
}

std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

std::string trimBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

/* A positive, finite decimal number, or nothing. */
std::optional<double> positiveNumber(const std::string& text) {
  const std::string t = trimBlanks(text);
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
    if (!arg.empty() && arg[0] == '-' && arg != "-") return "unknown option '" + arg + "'";
    return "more than one settings file: '" + arg + "' is one too many";
  }
  if (const auto missing = what.find(" required ");
      missing != std::string::npos && what.find("missing") != std::string::npos)
    return "option '" + what.substr(0, what.find(':')) + "' needs a value";
  std::replace(what.begin(), what.end(), '\n', ' ');
  return what;
}

/* Two outputs name the same file: the same text once made absolute and
   normal, or, for files that exist, the same file by device and inode. */
bool sameOutput(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path pa = fs::absolute(PathFromUtf8(a), ec).lexically_normal();
  const fs::path pb = fs::absolute(PathFromUtf8(b), ec).lexically_normal();
  if (pa == pb) return true;
  const bool same = fs::equivalent(pa, pb, ec);
  return !ec && same;
}

}  // namespace

void ParsePreviewSize(const std::string& text, int& width, int& height) {
  const std::string t = trimBlanks(text);
  auto fail = [&]() {
    return UsageError("--size takes WIDTHxHEIGHT, each from " + std::to_string(kMinPictureSide) + " to " +
                      std::to_string(kMaxPictureSide) + ", got '" + text + "'");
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

Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  CLI::App app{"lobra"};
  app.set_help_flag();  // our own help text, below
  std::string format, size, scale, height;
  std::vector<std::string> outputs, sets, positionals;
  app.add_flag("-h,--help", o.help);
  app.add_flag("--version", o.version);
  app.add_option("-o,--output", outputs)->allow_extra_args(false)->take_all();
  app.add_option("-f,--format", format);
  app.add_flag("--ascii", o.ascii);
  app.add_option("--size", size);
  auto* scale_option = app.add_option("--scale", scale);
  auto* height_option = app.add_option("--height", height);
  scale_option->excludes(height_option);
  app.add_option("--set", sets)->allow_extra_args(false)->take_all();
  app.add_option("--module", o.module_path);
  app.add_flag("--name", o.print_name);
  app.add_flag("-q,--quiet", o.quiet);
  app.add_option("settings", positionals)->allow_extra_args(false);

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (o.help || o.version) return o;
    throw UsageError(describe(e));
  }
  if (o.help || o.version) return o;

  if (positionals.size() > 1)
    throw UsageError("more than one settings file: '" + positionals[0] + "' and '" + positionals[1] + "'");
  if (!positionals.empty()) o.settings_file = positionals[0];

  const FormatInfo* given_format = nullptr;
  if (!format.empty()) {
    given_format = formatOf(format);
    if (given_format == nullptr) throw UsageError("unknown format '" + format + "'");
  }
  if (app.count("--size") > 0) ParsePreviewSize(size, o.width, o.height);
  if (app.count("--scale") > 0) {
    o.scale = positiveNumber(scale);
    if (!o.scale) throw UsageError("--scale takes a positive number, got '" + scale + "'");
  }
  if (app.count("--height") > 0) {
    o.height_units = positiveNumber(height);
    if (!o.height_units) throw UsageError("--height takes a positive number, got '" + height + "'");
  }
  for (const std::string& s : sets) {
    try {
      o.overrides.push_back(ParseOverride(s));
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }

  for (const std::string& path : outputs) {
    const FormatInfo* f = path == "-" ? nullptr : formatOf(extensionOf(path));
    if (f == nullptr) f = given_format;
    if (f == nullptr) {
      if (path == "-") throw UsageError("writing to standard output needs --format");
      throw UsageError("cannot tell the format of '" + path + "': use a known extension or --format");
    }
    for (const Output& earlier : o.outputs)
      if (sameOutput(earlier.path, path))
        throw UsageError(path == "-" ? std::string("standard output is named as an output twice")
                                     : "'" + path + "' is named as an output twice");
    o.outputs.push_back({path, f->format});
  }
  return o;
}

}  // namespace lobra::cli
