// Gives the thread that loads the module a locale of its own, before or after
// loading it, and checks which decimal separator the module reads "Depth"
// with: the loading thread's, as it was at load.
//
// Usage: lobra_thread_locale_probe MODULE POINT_FILE COMMA_FILE WHEN LOCALE SEPARATOR
//   POINT_FILE and COMMA_FILE set Depth=12.5 and Depth=12,5.
//   WHEN is one of
//     before        this thread takes LOCALE, then loads the module
//     after         this thread loads the module, then takes LOCALE
//     other-thread  this thread takes LOCALE, another one loads the module
//     global        (not on Windows) the process's numeric locale is set to
//                   LOCALE with setlocale, then the module is loaded
//   LOCALE is a locale name (de_DE.UTF-8), on Windows a locale identifier
//   (1031 for German, 1033 for US English), given with SetThreadLocale.
//   SEPARATOR is the one expected, '.' or ','.
// Exit 0 when the module reads 12.5 from the file of SEPARATOR, and its
// default 20 from the other.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "module_loader.h"

#if !defined(_WIN32)
#include <locale.h>
#endif

namespace {

bool takeLocale(const std::string& name) {
#if defined(_WIN32)
  return SetThreadLocale(static_cast<LCID>(std::strtoul(name.c_str(), nullptr, 0))) != 0;
#else
  const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  return locale != static_cast<locale_t>(0) && uselocale(locale) != static_cast<locale_t>(0);
#endif
}

double valleyRadius(const lobra::test::ModuleExports& module, const std::string& file) {
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  lobra::test::ExecOn(module, file, grid.get());
  return grid->Points[0][4].x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string module_path = argv[1], point_file = argv[2], comma_file = argv[3], when = argv[4],
                    locale = argv[5], separator = argv[6];
  if (separator != "." && separator != ",") return 2;

  lobra::test::ModuleExports module;
  bool taken = true;
  if (when == "before") {
    taken = takeLocale(locale);
    module = lobra::test::LoadModuleExports(module_path);
  } else if (when == "after") {
    module = lobra::test::LoadModuleExports(module_path);
    taken = takeLocale(locale);
  } else if (when == "other-thread") {
    taken = takeLocale(locale);
    std::thread loader([&] { module = lobra::test::LoadModuleExports(module_path); });
    loader.join();
#if !defined(_WIN32)
  } else if (when == "global") {
    taken = setlocale(LC_NUMERIC, locale.c_str()) != nullptr;
    module = lobra::test::LoadModuleExports(module_path);
#endif
  } else {
    return 2;
  }
  if (!taken) {
    std::fprintf(stderr, "cannot take the locale %s\n", locale.c_str());
    return 2;
  }
  if (module.exec == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", module_path.c_str());
    return 2;
  }
  const double read = 1.0 - 12.5 / 127.0, fallback = 1.0 - 20.0 / 127.0;
  const double point = valleyRadius(module, point_file), comma = valleyRadius(module, comma_file);
  const bool comma_expected = separator == ",";
  std::printf("valley radius from Depth=12.5: %.17g, from Depth=12,5: %.17g\n", point, comma);
  return point == (comma_expected ? fallback : read) && comma == (comma_expected ? read : fallback) ? 0 : 1;
}
