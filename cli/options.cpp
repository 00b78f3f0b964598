#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/text.h"
#include "platform/utf.h"

namespace lobra::cli {

namespace {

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
}

namespace {

/* Two outputs name the same file: the same file by what the paths
   physically name, or, for files that exist, by device and inode. */
bool sameOutput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Standard output by its name is standard output.
  const std::filesystem::path pa = PhysicalPath(a == "-" ? "/dev/stdout" : a);
  const std::filesystem::path pb = PhysicalPath(b == "-" ? "/dev/stdout" : b);
  if (pa == pb) return true;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(pa, pb, ec);
  return !ec && same;
}

}  // namespace

void ParsePreviewSize(const std::string& text, int& width, int& height) {
  const std::string t(TrimBlanks(text));
  auto fail = [&]() {
    return UsageError("--size takes WIDTHxHEIGHT, each from " + std::to_string(kMinPictureSide) + " to " +
                      std::to_string(kMaxPictureSide) + ", got '" + Printable(text) + "'");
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
  app.set_help_flag();  // our own help text
  // Options that take one value collect every time they are given, so that
  // a second one is said in our words.
  std::vector<std::string> format, size, scale, height, module, outputs, sets, positionals;
  std::vector<std::string> parameters, parameter_set, max_runs, sheet, sheet_scale, tile, columns, manual,
      complete;
  app.add_flag("-h,--help", o.help);
  app.add_flag("--version", o.version);
  app.add_flag("--describe", o.describe);
  app.add_option("-p,--parameters", parameters)->allow_extra_args(false)->take_all();
  app.add_option("-P,--parameter-set", parameter_set)->allow_extra_args(false)->take_all();
  app.add_option("--vary", o.variations)->allow_extra_args(false)->take_all();
  app.add_option("--max-runs", max_runs)->allow_extra_args(false)->take_all();
  app.add_option("--sheet", sheet)->allow_extra_args(false)->take_all();
  app.add_option("--sheet-scale", sheet_scale)->allow_extra_args(false)->take_all();
  app.add_option("--tile", tile)->allow_extra_args(false)->take_all();
  app.add_option("--columns", columns)->allow_extra_args(false)->take_all();
  // For the build and the shell: not in --help.
  app.add_option("--manual", manual)->allow_extra_args(false)->take_all();
  app.add_option("--complete", complete)->allow_extra_args(false)->take_all();
  app.add_option("-o,--output", outputs)->allow_extra_args(false)->take_all();
  app.add_option("-f,--format", format)->allow_extra_args(false)->take_all();
  app.add_flag("--ascii", o.ascii);
  app.add_option("--size", size)->allow_extra_args(false)->take_all();
  app.add_option("--scale", scale)->allow_extra_args(false)->take_all();
  app.add_option("--height", height)->allow_extra_args(false)->take_all();
  app.add_option("--set", sets)->allow_extra_args(false)->take_all();
  app.add_option("--module", module)->allow_extra_args(false)->take_all();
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

  auto once = [](const std::vector<std::string>& given, const char* option) -> const std::string* {
    if (given.size() > 1)
      throw UsageError(std::string(option) + " is given twice ('" + Printable(given[0]) + "' and '" +
                       Printable(given[1]) + "'); give it once");
    return given.empty() ? nullptr : &given[0];
  };
  if (positionals.size() > 1)
    throw UsageError("more than one settings file: '" + Printable(positionals[0]) + "' and '" +
                     Printable(positionals[1]) + "'");
  if (!positionals.empty()) o.settings_file = positionals[0];
  if (const std::string* m = once(module, "--module")) o.module_path = *m;

  const FormatInfo* given_format = nullptr;
  if (const std::string* f = once(format, "--format")) {
    given_format = formatOf(*f);
    if (given_format == nullptr) throw UsageError("unknown format '" + Printable(*f) + "'");
  }
  if (const std::string* text = once(size, "--size")) ParsePreviewSize(*text, o.width, o.height);
  const std::string* scale_text = once(scale, "--scale");
  const std::string* height_text = once(height, "--height");
  if (scale_text != nullptr && height_text != nullptr)
    throw UsageError("--scale and --height cannot be given together: each sets the size");
  if (scale_text != nullptr) {
    o.scale = positiveNumber(*scale_text);
    if (!o.scale) throw UsageError("--scale takes a positive number, got '" + Printable(*scale_text) + "'");
  }
  if (height_text != nullptr) {
    o.height_units = positiveNumber(*height_text);
    if (!o.height_units)
      throw UsageError("--height takes a positive number, got '" + Printable(*height_text) + "'");
  }
  o.size_given = !size.empty();
  if (const std::string* m = once(manual, "--manual")) o.manual = *m;
  if (const std::string* c = once(complete, "--complete")) o.complete = *c;
  if (const std::string* p = once(parameters, "--parameters")) o.parameter_file = *p;
  if (const std::string* p = once(parameter_set, "--parameter-set")) {
    if (!o.parameter_file) throw UsageError("-P names a parameter set, and needs -p to name their file");
    o.parameter_set = *p;
  }
  if (const std::string* n = once(max_runs, "--max-runs")) {
    std::size_t v = 0;
    const auto r = std::from_chars(n->data(), n->data() + n->size(), v);
    if (n->empty() || r.ec != std::errc() || r.ptr != n->data() + n->size() || v == 0)
      throw UsageError("--max-runs takes a positive whole number, got '" + Printable(*n) + "'");
    o.max_runs = v;
  }
  if (const std::string* s = once(sheet, "--sheet")) {
    const FormatInfo* f = formatOf(extensionOf(*s));
    if (f == nullptr || f->format != Format::kPng)
      throw UsageError("--sheet writes a PNG picture: name it FILE.png, got '" + Printable(*s) + "'");
    o.sheet = *s;
  }
  if (const std::string* s = once(sheet_scale, "--sheet-scale")) {
    if (*s != "shared" && *s != "each")
      throw UsageError("--sheet-scale takes shared or each, got '" + Printable(*s) + "'");
    o.sheet_scale_each = *s == "each";
  }
  if (const std::string* t = once(tile, "--tile")) {
    try {
      ParsePreviewSize(*t, o.tile_width, o.tile_height);
    } catch (const UsageError&) {
      throw UsageError("--tile takes WIDTHxHEIGHT, each from " + std::to_string(kMinPictureSide) + " to " +
                       std::to_string(kMaxPictureSide) + ", got '" + Printable(*t) + "'");
    }
  }
  if (const std::string* c = once(columns, "--columns")) {
    int v = 0;
    const auto r = std::from_chars(c->data(), c->data() + c->size(), v);
    if (c->empty() || r.ec != std::errc() || r.ptr != c->data() + c->size() || v < 1 || v > 4096)
      throw UsageError("--columns takes a whole number from 1 to 4096, got '" + Printable(*c) + "'");
    o.columns = v;
  }
  o.sheet_options_given = !sheet_scale.empty() || !tile.empty() || !columns.empty();
  for (const std::string& text : sets) {
    try {
      o.overrides.push_back(ParseOverride(text));
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }

  for (const std::string& path : outputs) {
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
    o.outputs.push_back({path, f->format, !by_extension});
  }
  return o;
}

}  // namespace lobra::cli
