// Modules of the plug-in interface that misbehave, for the error paths of
// lobra and the library. LOBRA_FAKE_KIND picks how:
//   0  fills a 33 x 33 grid with zeros
//   1  fills a 33 x 33 grid with NaN
//   2  crashes inside exec: on every run, or, with LOBRA_FAKE_CRASH_RUN=N
//      in the environment, on the Nth run of the process only (the others
//      give the default shape)
//   3  fills a 33 x 33 grid with one point that is not zero
//   4  writes a 2 x 1 grid
//   5  the default shape with a coordinate below the normal doubles
//   6  the default shape with its last row moved off row 0
//   7  the default shape with an infinite point
//   8  the default shape, but PluginNameQX7 returns a null pointer
//   9  ends the process with exit(0) inside exec
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "generator/surface.h"
#include "plugin/exports.h"

extern "C" {

__attribute__((visibility("default"))) const lobra::PluginChar* PluginNameQX7() noexcept {
  return LOBRA_FAKE_KIND == 8 ? nullptr : u"Fake,1";
}

__attribute__((visibility("default"))) void PluginExecQX7(const lobra::PluginChar* const*,
                                                          lobra::SurfaceGrid* grid) noexcept {
  static int runs = 0;
  ++runs;
  if (LOBRA_FAKE_KIND == 9) std::exit(0);
  const char* crash_run = std::getenv("LOBRA_FAKE_CRASH_RUN");
  const bool not_the_crash_run = LOBRA_FAKE_KIND == 2 && crash_run != nullptr && std::atoi(crash_run) != runs;
  if (LOBRA_FAKE_KIND >= 5 || not_the_crash_run) {
    lobra::GenerateSurface(lobra::GeneratorSettings{}, grid);
    if (LOBRA_FAKE_KIND == 5) grid->Points[0][0].y = grid->Points[32][0].y = 4.9e-324;
    if (LOBRA_FAKE_KIND == 6) grid->Points[32][8].z += 0.25;
    if (LOBRA_FAKE_KIND == 7) grid->Points[2][4].y = HUGE_VAL;
    return;
  }
  grid->RowCount = LOBRA_FAKE_KIND == 4 ? 2 : 33;
  grid->ColumnCount = LOBRA_FAKE_KIND == 4 ? 1 : 33;
  for (int i = 0; i < 33; ++i)
    for (int j = 0; j < 33; ++j) {
      const double v = LOBRA_FAKE_KIND == 1 ? std::nan("") : LOBRA_FAKE_KIND == 3 ? 0.5 : 0.0;
      grid->Points[i][j] = {v, v, v};
    }
  if (LOBRA_FAKE_KIND == 4) grid->Points[1][0] = {1.0, 0.0, 0.0};
  if (LOBRA_FAKE_KIND == 2) std::raise(SIGSEGV);
}
}
