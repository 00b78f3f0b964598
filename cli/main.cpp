// lobra: runs a shape-generator module on a settings file and writes the grid
// as mesh files, a preview picture or raw data.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/grid_io.h"
#include "mesh/mesh.h"
#include "mesh/mesh_io.h"
#include "cli/module.h"
#include "cli/output.h"
#include "cli/render.h"
#include "cli/settings_input.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace lobra::cli {
namespace {

using namespace lobra::mesh;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = R"(Usage: lobra [OPTIONS] [SETTINGS.ini] [-o OUT]...

Runs a shape-generator module on a settings file (INI, section [Setup]) and
writes the grid it produces. Without -o, prints only the summary.

Options:
  -o, --output FILE     write to FILE; the format follows its extension:
                        .stl (binary; --ascii for text), .obj, .ply (meshes),
                        .png (preview picture), .csv, .json (raw grid).
                        May be repeated. "-" writes to standard output and
                        needs --format.
  -f, --format FMT      format for "-" or for a FILE without a known extension
      --ascii           write STL as text instead of binary
      --size WxH        size of a .png preview in pixels (default 800x600)
      --set KEY=VALUE   override or add a key of section [Setup] (repeatable);
                        works without a settings file too
      --module PATH     load this module instead of the Lobra.vqp beside lobra
      --name            print the module's name string and exit
  -q, --quiet           no summary on standard error
  -h, --help            show this help and exit
      --version         show the version and exit

Settings keys: Type, Aspect rate, Count, Depth, Crystallized.
Exit status: 0 success, 1 failure, 2 wrong usage.
)";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Output {
  std::string path;
  std::string format;
};

struct Options {
  std::optional<std::string> settings_file;
  std::vector<KeyValue> overrides;
  std::vector<std::string> outputs;
  std::string format;
  std::string module_path;
  bool ascii_stl = false;
  int width = 800;
  int height = 600;
  bool print_name = false;
  bool quiet = false;
};

constexpr const char* kFormats[] = {"stl", "obj", "ply", "png", "csv", "json"};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool knownFormat(const std::string& f) {
  for (const char* k : kFormats)
    if (f == k) return true;
  return false;
}

std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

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

Options parseArguments(int argc, char** argv, bool& done) {
  Options o;
  const std::vector<std::string> args = argumentsOf(argc, argv);
  bool only_positionals = false;
  for (std::size_t n = 0; n < args.size(); ++n) {
    std::string arg = args[n];
    std::optional<std::string> attached;
    if (!only_positionals && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      attached = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (n + 1 >= args.size()) throw UsageError("option '" + arg + "' needs a value");
      return args[++n];
    };
    if (only_positionals || arg == "-" || arg.empty() || arg[0] != '-') {
      if (o.settings_file) throw UsageError("more than one settings file: '" + *o.settings_file + "' and '" + arg + "'");
      o.settings_file = arg;
    } else if (arg == "--") {
      only_positionals = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      done = true;
      return o;
    } else if (arg == "--version") {
      std::cout << "lobra " LOBRA_VERSION "\n";
      done = true;
      return o;
    } else if (arg == "-o" || arg == "--output") {
      o.outputs.push_back(value());
    } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2 && arg[1] == 'o') {
      o.outputs.push_back(arg.substr(2));
    } else if (arg == "-f" || arg == "--format") {
      o.format = lower(value());
      if (!knownFormat(o.format)) throw UsageError("unknown format '" + o.format + "'");
    } else if (arg == "--set") {
      try {
        o.overrides.push_back(ParseOverride(value()));
      } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
      }
    } else if (arg == "--ascii") {
      o.ascii_stl = true;
    } else if (arg == "--size") {
      const std::string size = value();
      int w = 0, h = 0;
      char extra = 0;
      if (std::sscanf(size.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
        throw UsageError("--size takes WIDTHxHEIGHT between 16 and 8192, got '" + size + "'");
      o.width = w;
      o.height = h;
    } else if (arg == "--module") {
      o.module_path = value();
    } else if (arg == "--name") {
      o.print_name = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
    if (attached && (arg == "--help" || arg == "--name" || arg == "--quiet" || arg == "--ascii"))
      throw UsageError("option '" + arg + "' takes no value");
  }
  return o;
}

std::vector<Output> resolveOutputs(const Options& o) {
  std::vector<Output> outputs;
  for (const std::string& path : o.outputs) {
    std::string format = path == "-" ? "" : extensionOf(path);
    if (!knownFormat(format)) format = o.format;
    if (format.empty()) {
      if (path == "-") throw UsageError("writing to standard output needs --format");
      throw UsageError("cannot tell the format of '" + path + "': use a known extension or --format");
    }
    outputs.push_back({path, format});
  }
  return outputs;
}

int run(int argc, char** argv) {
  bool done = false;
  const Options options = parseArguments(argc, argv, done);
  if (done) return 0;
  const std::vector<Output> outputs = resolveOutputs(options);

  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) throw std::runtime_error("no Lobra.vqp beside lobra: name a module with --module");
  const PluginModule module(module_path);
  if (options.print_name) {
    std::cout << module.name() << '\n';
    return 0;
  }

  for (const KeyValue& kv : options.overrides)
    if (!IsSettingKey(kv.key)) std::cerr << "lobra: warning: the module does not read key '" << kv.key << "'\n";
  const PreparedSettings settings(options.settings_file, options.overrides);

  auto grid = std::make_unique<SurfaceGrid>();
  module.exec(settings.path(), grid.get());
  if (grid->RowCount < 2 || grid->RowCount > kGridMaxRows || grid->ColumnCount < 1 ||
      grid->ColumnCount > kGridRowCapacity)
    throw std::runtime_error("the module returned a grid of " + std::to_string(grid->RowCount) + " x " +
                             std::to_string(grid->ColumnCount) + " points, which lobra cannot use");

  std::string summary = "module " + module.name() + " (" + module_path + ")\nsettings " +
                        (options.settings_file ? *options.settings_file : std::string("(none)"));
  if (!options.overrides.empty()) summary += " with --set";
  summary += ":";
  for (const KeyValue& kv : settings.values())
    summary += " " + kv.key + "=" + (kv.value.empty() ? std::string("(default)") : kv.value);
  summary += "\ngrid " + std::to_string(grid->RowCount) + " rows x " + std::to_string(grid->ColumnCount) +
             " points, ClosedProfile " + std::to_string(grid->ClosedProfile) + "\n";

  // Meshes are built once per precision and only when an output needs them.
  std::optional<Mesh> float_mesh, double_mesh;
  auto meshIn = [&](Precision precision) -> const Mesh& {
    std::optional<Mesh>& slot = precision == Precision::kFloat ? float_mesh : double_mesh;
    if (!slot) slot = BuildMesh(*grid, precision);
    return *slot;
  };
  const Mesh& summary_mesh = meshIn(Precision::kDouble);
  summary += "mesh " + std::to_string(summary_mesh.vertices.size()) + " vertices, " +
             std::to_string(summary_mesh.triangles.size()) + " triangles, volume " +
             FormatDouble(SignedVolume(summary_mesh)) + "\n";

  for (const Output& out : outputs) {
    std::string what = out.format;
    if (out.format == "stl") {
      const Mesh& mesh = meshIn(Precision::kFloat);
      WriteOutput(out.path, [&](std::ostream& s) {
        options.ascii_stl ? WriteStlAscii(s, mesh) : WriteStlBinary(s, mesh);
      });
      what = std::string(options.ascii_stl ? "ASCII" : "binary") + " STL, " +
             std::to_string(mesh.triangles.size()) + " triangles";
    } else if (out.format == "obj") {
      WriteOutput(out.path, [&](std::ostream& s) { WriteObj(s, meshIn(Precision::kDouble)); });
    } else if (out.format == "ply") {
      WriteOutput(out.path, [&](std::ostream& s) { WritePly(s, meshIn(Precision::kDouble)); });
    } else if (out.format == "png") {
      const Image image = RenderPreview(*grid, meshIn(Precision::kDouble), options.width, options.height);
      WriteOutput(out.path, [&](std::ostream& s) { WritePng(s, image); });
      what = "PNG " + std::to_string(options.width) + "x" + std::to_string(options.height);
    } else if (out.format == "csv") {
      WriteOutput(out.path, [&](std::ostream& s) { WriteGridCsv(s, *grid); });
    } else if (out.format == "json") {
      WriteOutput(out.path, [&](std::ostream& s) { WriteGridJson(s, *grid, module.name()); });
    }
    summary += "wrote " + (out.path == "-" ? std::string("standard output") : out.path) + " (" + what + ")\n";
  }
  if (!options.quiet) std::cerr << summary;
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
  } catch (const std::exception& e) {
    std::cerr << "lobra: " << e.what() << '\n';
    return lobra::cli::kExitFailure;
  }
}
