// A module that faults as a Windows DLL does (an access violation, caught
// by no handler of its own) on the Nth run of the process, N from
// LOBRA_CRASH_RUN (1 when unset); the other runs give the default shape.
#include <cstdlib>

#include "generator/surface.h"
#include "plugin/exports.h"

extern "C" {

LOBRA_PLUGIN_EXPORT const lobra::PluginChar* PluginNameQX7() noexcept { return L"Crash,1"; }

LOBRA_PLUGIN_EXPORT void PluginExecQX7(const lobra::PluginChar* const*, lobra::SurfaceGrid* grid) noexcept {
  static int runs = 0;
  const char* crash_run = std::getenv("LOBRA_CRASH_RUN");
  if (++runs == (crash_run != nullptr ? std::atoi(crash_run) : 1)) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  lobra::GenerateSurface(lobra::GeneratorSettings{}, grid);
}
}
