// Loads a module, runs it on one settings file and checks that the valley
// radius (x of point 4 of row 0) is the one for DEPTH, so that a test can run
// the module under a locale of its choosing.
//
// Usage: lobra_locale_probe MODULE SETTINGS DEPTH     exit 0 when it matches
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "module_loader.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const lobra::test::ModuleExports module = lobra::test::LoadModuleExports(argv[1]);
  if (module.exec == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  lobra::test::ExecOn(module, argv[2], grid.get());
  const double expected = 1.0 - (std::strtod(argv[3], nullptr) / 127.0);
  const double got = grid->Points[0][4].x;
  std::printf("valley radius %.17g, expected %.17g\n", got, expected);
  return got == expected ? 0 : 1;
}
