// The least a host can do with the module: load it, run one exec call on a
// settings file into a zeroed record, unload it, and write nothing. Beside an
// empty C program, it shows how much of a short lobra run the module's own
// loading and first call take. Uses nothing of the C++ library, so that the
// program loads no more than the module needs.
//
// Usage: lobra_module_floor MODULE SETTINGS.ini
#include <dlfcn.h>

#include <cstdlib>

#include "plugin/exports.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 1;
  const auto exec = reinterpret_cast<lobra::PluginExecFn>(dlsym(module, "PluginExecQX7"));
  if (exec == nullptr) return 1;
  // The settings path in UTF-16, as the host passes it (ASCII paths only).
  static lobra::PluginChar path[4096];
  for (int n = 0; argv[2][n] != '\0' && n < 4095; ++n) path[n] = static_cast<lobra::PluginChar>(argv[2][n]);
  const lobra::PluginChar* path_ref = path;
  void* record = std::calloc(1, sizeof(lobra::SurfaceGrid));
  if (record == nullptr) return 1;
  exec(&path_ref, static_cast<lobra::SurfaceGrid*>(record));
  std::free(record);
  dlclose(module);
  return 0;
}
