// lobra: runs a shape-generator module on a settings file and writes the grid
// as mesh files, a preview picture or raw data. It translates a command line
// to the library and the library's answers to files and a summary.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cleanup.h"
#include "cli/crash_guard.h"
#include "cli/module.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/settings_input.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#endif

namespace lobra::cli {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/* The command line as UTF-8, whatever the platform's code page. */
std::vector<std::string> argumentsOf(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int n = 1; wide != nullptr && n < count; ++n)
    args.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide[n])).value_or("\xEF\xBF\xBD"));
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

std::string formatSize(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

/* The scale of mesh outputs: --scale, or what makes the shape --height tall. */
double meshScale(const Options& options, const Shape& shape) {
  if (!options.height_units) return options.scale.value_or(1.0);
  double scale = 1.0;
  if (const Status status = shape.scaleForHeight(*options.height_units, scale); !status)
    throw std::runtime_error("--height cannot be met: " + status.detail);
  return scale;
}

/* The summary: the module, the settings it read, the grid, and the facts of
   the shape's own (unscaled) mesh with its size at the outputs' scale. */
std::string summaryOf(const Options& options, const Module& module, const PreparedSettings& settings,
                      const Shape& shape, double scale) {
  std::string summary = "module " + shape.name() + " (" + Printable(module.path()) + ")\nsettings ";
  summary += options.settings_file == "-" ? std::string("from standard input")
             : options.settings_file      ? Printable(*options.settings_file)
                                          : std::string("(none)");
  if (!options.overrides.empty()) summary += " with --set";
  summary += ":";
  const SettingTexts& texts = settings.texts();
  const ParsedSettings parsed = ParseSettings(texts, LocaleDecimalSeparator());
  for (const SettingInfo& s : SettingsTable()) summary += " " + DescribeSetting(parsed, texts, s.index);

  const Facts facts = shape.facts(Precision::kDouble);
  summary += "\ngrid " + std::to_string(facts.rows) + " rows x " + std::to_string(facts.points) +
             " points, ClosedProfile " + std::to_string(facts.closed_profile ? 1 : 0) + "\n";
  const double volume = facts.volume * scale * scale * scale;
  summary += "mesh " + std::to_string(facts.vertices) + " vertices, " + std::to_string(facts.triangles) +
             " triangles, volume " +
             (std::isfinite(volume) ? ShortestText(volume) : std::string("not a finite number")) + "\n";
  std::string box = "bounding box";
  for (int k = 0; k < 3; ++k)
    box += std::string(k ? " x " : " ") + formatSize((facts.high[k] - facts.low[k]) * scale);
  return summary + box + (scale != 1.0 ? " (scaled by " + formatSize(scale) + ")" : std::string()) + "\n";
}

/* What an output holds, for the summary: "binary STL, 1112 triangles". */
std::string describeOutput(const Output& out, const Options& options, const Shape& shape, double scale) {
  const FormatInfo& info = InfoOf(out.format);
  const std::string kind = options.ascii ? "ASCII" : "binary";
  switch (out.format) {
    case Format::kStl:
      return kind + " STL, " + std::to_string(shape.facts(info.precision, scale).triangles) + " triangles";
    case Format::kPly:
      return kind + " PLY";
    case Format::k3mf:
      return "3MF, millimetres";
    case Format::kGlb:
      return "glTF binary";
    case Format::kPng:
      return "PNG " + std::to_string(options.width) + "x" + std::to_string(options.height);
    default:
      return std::string(info.extension);
  }
}

void warn(const std::string& what) { std::cerr << "lobra: warning: " << what << '\n'; }

/* Writes every output, all or none; returns the summary's "wrote" lines. A
   mesh that is not a closed surface is written, and said so: it is what the
   settings make, and it is not what a slicer expects. */
std::string writeOutputs(const Options& options, const Shape& shape, double scale) {
  OutputSet writer(options.settings_file == "-" ? std::nullopt : options.settings_file);
  const WriteOptions write_options{options.ascii, scale, options.width, options.height};
  std::string written;
  for (const Output& out : options.outputs) {
    std::ostringstream bytes;
    if (const Status status = Write(shape, out.format, write_options, bytes); !status)
      throw std::runtime_error("cannot write '" + Printable(out.path) + "': " + status.detail);
    const FormatInfo& info = InfoOf(out.format);
    if (info.kind == FormatKind::kMesh && !shape.facts(info.precision, scale).closed)
      warn("'" + Printable(out.path) +
           "' holds a mesh that is not a closed surface: with these settings the " +
           "shape folds over itself or has a gap, and slicers may reject it");
    // Binary bytes on a terminal are noise that can upset it: only when the
    // format was asked for by --format.
    const bool binary = out.format == Format::k3mf || out.format == Format::kGlb ||
                        out.format == Format::kPng ||
                        ((out.format == Format::kStl || out.format == Format::kPly) && !options.ascii);
    const std::string not_on_terminal = binary && !out.format_given
                                            ? "it is a terminal, where binary " + std::string(info.label) +
                                                  " shows as noise; give --format " +
                                                  std::string(info.extension) + " to write it there anyway"
                                            : "";
    writer.stage(out.path, std::move(bytes).str(), not_on_terminal);
    written += "wrote " + (out.path == "-" ? std::string("standard output") : Printable(out.path)) + " (" +
               describeOutput(out, options, shape, scale) + ")\n";
  }
  writer.commit();
  return written;
}

/* What the user gave that nothing uses: settings the module will not read,
   and options that no output takes. Said unless -q. */
void warnUnused(const Options& options, const PreparedSettings& settings) {
  const std::string file = options.settings_file == "-" ? std::string("standard input")
                           : options.settings_file      ? "'" + Printable(*options.settings_file) + "'"
                                                        : std::string();
  const std::string section = "[" + std::string(kSettingsSection) + "]";
  if (const std::optional<SettingsFileReport>& report = settings.report()) {
    std::string keys;
    for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    if (!report->has_section)
      warn(file + " has no " + section + " section; the module reads its settings from there only");
    else if (report->key_lines == 0)
      warn(file + " sets no key in " + section + "; the module uses its defaults");
    for (const std::string& key : report->unknown_keys)
      warn(file + " sets '" + Printable(key) + "' in " + section +
           ", which the module does not read (its keys: " + keys + ")");
  }
  for (const KeyValue& kv : options.overrides)
    if (const SettingInfo* info = FindSetting(kv.key)) {
      SettingTexts texts;
      texts[static_cast<int>(info->index)] = kv.value;
      if (ParseSettings(texts, LocaleDecimalSeparator()).cut[static_cast<int>(info->index)])
        warn("--set " + std::string(info->key) + " gives a value of " + std::to_string(kv.value.size()) +
             " characters; the module reads only its first 2047");
    }
  bool text_format = false, picture = false, mesh = false;
  for (const Output& out : options.outputs) {
    text_format = text_format || out.format == Format::kStl || out.format == Format::kPly;
    picture = picture || out.format == Format::kPng;
    mesh = mesh || InfoOf(out.format).kind == FormatKind::kMesh;
  }
  if (options.ascii && !text_format) warn("--ascii has no effect: no STL or PLY output");
  if (options.size_given && !picture) warn("--size has no effect: no PNG output");
  if (options.scale && !mesh) warn("--scale has no effect: no mesh output (CSV and JSON are never scaled)");
  if (options.height_units && !mesh)
    warn("--height has no effect: no mesh output (CSV and JSON are never scaled)");
}

int run(int argc, char** argv) {
  RemoveTemporariesOnSignals();
  const Options options = ParseCommandLine(argumentsOf(argc, argv));
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "lobra " LOBRA_VERSION "\n";
    return 0;
  }

  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) throw std::runtime_error("no Lobra.vqp beside lobra: name a module with --module");
  const Module module(module_path);
  if (options.print_name) {
    std::cout << module.name() << '\n';
    return 0;
  }

  for (const KeyValue& kv : options.overrides)
    if (FindSetting(kv.key) == nullptr) warn("the module does not read key '" + Printable(kv.key) + "'");
  const PreparedSettings settings(options.settings_file, options.overrides, !options.quiet);
  if (!options.quiet) warnUnused(options, settings);
  const Shape shape = RunGuarded(module, settings.path());
  for (const std::string& note : shape.notes()) warn(note);
  const double scale = meshScale(options, shape);
  const std::string summary = options.quiet ? "" : summaryOf(options, module, settings, shape, scale);
  const std::string written = writeOutputs(options, shape, scale);
  if (!options.quiet) std::cerr << summary << written;
  return 0;
}

}  // namespace
}  // namespace lobra::cli

int main(int argc, char** argv) {
  try {
    return lobra::cli::run(argc, argv);
  } catch (const lobra::cli::UsageError& e) {
    std::cerr << "lobra: " << e.what() << "\nTry 'lobra --help' for more information.\n";
    return lobra::cli::kExitUsage;
  } catch (const std::filesystem::filesystem_error& e) {
    const std::u8string path = e.path1().u8string();
    std::cerr << "lobra: '" << lobra::Printable(std::string(path.begin(), path.end()))
              << "': " << e.code().message() << '\n';
    return lobra::cli::kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "lobra: " << e.what() << '\n';
    return lobra::cli::kExitFailure;
  }
}
