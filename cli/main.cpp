// lobra: runs a shape-generator module on a settings file and writes the grid
// as mesh files, a preview picture or raw data.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/module.h"
#include "cli/options.h"
#include "cli/output.h"
#include "mesh/preview.h"
#include "cli/settings_input.h"
#include "mesh/grid_io.h"
#include "mesh/mesh.h"
#include "mesh/mesh_io.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace lobra::cli {
namespace {

using namespace lobra::mesh;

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

/* Why a grid gives no surface at all, or "" when it gives one. */
std::string emptyGridReason(const SurfaceGrid& grid) {
  bool all_zero = true;
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
        return "point " + std::to_string(j) + " of row " + std::to_string(i) + " is not a number";
      if (p.x != 0 || p.y != 0 || p.z != 0) all_zero = false;
    }
  return all_zero ? "every point is (0, 0, 0)" : "";
}

#if !defined(_WIN32)
// Said when the module crashes; prepared before the call, since a signal
// handler may only write what is ready.
std::string g_crash_message;

extern "C" void onModuleCrash(int signal) {
  const std::string& m = g_crash_message;
  const char* name = signal == SIGSEGV  ? "SIGSEGV"
                     : signal == SIGBUS ? "SIGBUS"
                     : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL"
                                        : "SIGABRT";
  [[maybe_unused]] auto a = write(2, m.data(), m.size());
  [[maybe_unused]] auto b = write(2, name, std::strlen(name));
  [[maybe_unused]] auto c = write(2, ")\n", 2);
  // The handler is reset to the default by now: the signal, raised again,
  // ends lobra as it would have (a fault would also recur on return).
  std::raise(signal);
}
#endif

/* Runs the module with a word on standard error should it crash. */
void execGuarded(const PluginModule& module, const std::string& module_path, const std::string& settings,
                 SurfaceGrid* grid) {
#if defined(_WIN32)
  static std::string message;
  message = "lobra: module '" + module_path + "' crashed while generating the grid\n";
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), DWORD(message.size()), &written, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
  });
  module.exec(settings, grid);
  SetUnhandledExceptionFilter(nullptr);
#else
  g_crash_message = "lobra: module '" + Printable(module_path) + "' crashed while generating the grid (";
  static char alternate_stack[65536];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {
  }, previous[5];
  action.sa_handler = onModuleCrash;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  const int signals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int k = 0; k < 5; ++k) sigaction(signals[k], &action, &previous[k]);
  module.exec(settings, grid);
  for (int k = 0; k < 5; ++k) sigaction(signals[k], &previous[k], nullptr);
#endif
}

int run(int argc, char** argv) {
  const Options options = ParseCommandLine(argumentsOf(argc, argv));
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "lobra " LOBRA_VERSION "\n";
    return 0;
  }

  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) throw std::runtime_error("no Lobra.vqp beside lobra: name a module with --module");
  const PluginModule module(module_path);
  if (options.print_name) {
    std::cout << module.name() << '\n';
    return 0;
  }

  for (const KeyValue& kv : options.overrides)
    if (!IsSettingKey(kv.key))
      std::cerr << "lobra: warning: the module does not read key '" << kv.key << "'\n";
  const PreparedSettings settings(options.settings_file, options.overrides);

  // Calloc leaves untouched pages to the system's zero pages: the module
  // writes a few hundred kilobytes of a record that can hold 800.
  std::unique_ptr<SurfaceGrid, decltype(&std::free)> grid(
      static_cast<SurfaceGrid*>(std::calloc(1, sizeof(SurfaceGrid))), &std::free);
  if (!grid) throw std::bad_alloc();
  execGuarded(module, module_path, settings.path(), grid.get());
  if (grid->RowCount < 2 || grid->RowCount > kGridMaxRows || grid->ColumnCount < 1 ||
      grid->ColumnCount > kGridRowCapacity)
    throw std::runtime_error("module '" + module_path + "' returned a grid of " +
                             std::to_string(grid->RowCount) + " x " + std::to_string(grid->ColumnCount) +
                             " points, which lobra cannot use");
  if (const std::string why = emptyGridReason(*grid); !why.empty())
    throw std::runtime_error("module '" + module_path + "' produced no surface: " + why);

  // The grid's own mesh, for the summary, the preview and --height; built
  // only when one of them needs it.
  std::optional<Mesh> unit_mesh;
  auto unitMesh = [&]() -> const Mesh& {
    if (!unit_mesh) unit_mesh = BuildMesh(*grid, Precision::kDouble);
    return *unit_mesh;
  };
  double scale = options.scale.value_or(1.0);
  if (options.height_units) {
    const Bounds bounds = BoundsOf(unitMesh());
    const double tall = bounds.high[2] - bounds.low[2];
    if (!(tall > 0) || !std::isfinite(tall))
      throw std::runtime_error("--height needs a shape with a height, and this one has none");
    scale = *options.height_units / tall;
  }

  // Meshes are built once per precision, scaled, and only when an output needs them.
  std::optional<Mesh> float_mesh, double_mesh;
  auto meshIn = [&](Precision precision, const Output& out) -> const Mesh& {
    if (const std::string why = UnfitCoordinate(*grid, precision, scale); !why.empty())
      throw std::runtime_error("cannot write '" + Printable(out.path) + "': " + why);
    std::optional<Mesh>& slot = precision == Precision::kFloat ? float_mesh : double_mesh;
    if (!slot)
      slot =
          scale == 1.0 && precision == Precision::kDouble ? unitMesh() : BuildMesh(*grid, precision, scale);
    return *slot;
  };

  std::string summary;
  if (!options.quiet) {
    summary = "module " + module.name() + " (" + Printable(module_path) + ")\nsettings ";
    summary += options.settings_file == "-" ? std::string("from standard input")
               : options.settings_file      ? Printable(*options.settings_file)
                                            : std::string("(none)");
    if (!options.overrides.empty()) summary += " with --set";
    summary += ":";
    for (const KeyValue& kv : settings.values()) summary += " " + DescribeSetting(kv);
    summary += "\ngrid " + std::to_string(grid->RowCount) + " rows x " + std::to_string(grid->ColumnCount) +
               " points, ClosedProfile " + std::to_string(grid->ClosedProfile) + "\n";
    const Mesh& mesh = unitMesh();
    const double volume = SignedVolume(mesh) * scale * scale * scale;
    summary += "mesh " + std::to_string(mesh.vertices.size()) + " vertices, " +
               std::to_string(mesh.triangles.size()) + " triangles, volume " +
               (std::isfinite(volume) ? FormatDouble(volume) : std::string("not a finite number")) + "\n";
    const Bounds bounds = BoundsOf(mesh);
    std::string box = "bounding box";
    for (int k = 0; k < 3; ++k)
      box += std::string(k ? " x " : " ") + formatSize((bounds.high[k] - bounds.low[k]) * scale);
    summary += box + (scale != 1.0 ? " (scaled by " + formatSize(scale) + ")" : std::string()) + "\n";
  }

  OutputSet writer(options.settings_file == "-" ? std::nullopt : options.settings_file);
  std::string written;
  for (const Output& out : options.outputs) {
    std::ostringstream bytes;
    std::string what = out.format;
    if (out.format == "stl") {
      const Mesh& mesh = meshIn(Precision::kFloat, out);
      options.ascii ? WriteStlAscii(bytes, mesh) : WriteStlBinary(bytes, mesh);
      what = std::string(options.ascii ? "ASCII" : "binary") + " STL, " +
             std::to_string(mesh.triangles.size()) + " triangles";
    } else if (out.format == "obj") {
      WriteObj(bytes, meshIn(Precision::kDouble, out));
    } else if (out.format == "ply") {
      const Mesh& mesh = meshIn(Precision::kDouble, out);
      options.ascii ? WritePlyAscii(bytes, mesh) : WritePlyBinary(bytes, mesh);
      what = std::string(options.ascii ? "ASCII" : "binary") + " PLY";
    } else if (out.format == "3mf") {
      Write3mf(bytes, meshIn(Precision::kFloat, out));
      what = "3MF, millimetres";
    } else if (out.format == "glb") {
      WriteGlb(bytes, meshIn(Precision::kFloat, out));
      what = "glTF binary";
    } else if (out.format == "png") {
      const Image image = RenderPreview(*grid, unitMesh(), options.width, options.height);
      WritePng(bytes, image);
      what = "PNG " + std::to_string(options.width) + "x" + std::to_string(options.height);
    } else if (out.format == "csv") {
      WriteGridCsv(bytes, *grid);
    } else if (out.format == "json") {
      WriteGridJson(bytes, *grid, module.name());
    }
    if (!bytes) throw std::runtime_error("cannot write '" + Printable(out.path) + "': out of memory");
    writer.stage(out.path, bytes.str());
    written += "wrote " + (out.path == "-" ? std::string("standard output") : Printable(out.path)) + " (" +
               what + ")\n";
  }
  writer.commit();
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
    std::cerr << "lobra: '" << lobra::cli::Printable(std::string(path.begin(), path.end()))
              << "': " << e.code().message() << '\n';
    return lobra::cli::kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "lobra: " << e.what() << '\n';
    return lobra::cli::kExitFailure;
  }
}
