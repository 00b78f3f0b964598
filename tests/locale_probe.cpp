// Loads a module, runs it on one settings file and prints x of point 4 of
// row 0 (the valley radius), so a test can run the module under a locale of
// its choosing.
#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "plugin/exports.h"
#include "platform/utf.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* module = dlopen(argv[1], RTLD_NOW);
  if (module == nullptr) return 1;
  auto exec = reinterpret_cast<lobra::PluginExecFn>(dlsym(module, "PluginExecQX7"));
  if (exec == nullptr) return 1;
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  const std::u16string path = lobra::Utf8ToUtf16(argv[2]);
  const lobra::PluginChar* p = path.c_str();
  exec(&p, grid.get());
  std::printf("%.17g\n", grid->Points[0][4].x);
  return 0;
}
