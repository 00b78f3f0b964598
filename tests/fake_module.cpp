// Modules of the plug-in interface that misbehave, for lobra's error paths.
// LOBRA_FAKE_KIND picks how:
//   0  fills a 33 x 33 grid with zeros
//   1  fills a 33 x 33 grid with NaN
//   2  crashes inside exec
#include <cmath>
#include <csignal>

#include "plugin/exports.h"

extern "C" {

__attribute__((visibility("default"))) const lobra::PluginChar* PluginNameQX7() noexcept { return u"Fake,1"; }

__attribute__((visibility("default"))) void PluginExecQX7(const lobra::PluginChar* const*,
                                                          lobra::SurfaceGrid* grid) noexcept {
  grid->RowCount = 33;
  grid->ColumnCount = 33;
  for (int i = 0; i < 33; ++i)
    for (int j = 0; j < 33; ++j) {
      const double v = LOBRA_FAKE_KIND == 1 ? std::nan("") : 0.0;
      grid->Points[i][j] = {v, v, v};
    }
  if (LOBRA_FAKE_KIND == 2) std::raise(SIGSEGV);
}
}
