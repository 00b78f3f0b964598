#include "plugin/exports.h"

#include <string>

#include "generator/surface.h"
#include "settings/settings.h"

const lobra::PluginChar* PluginNameQX7() noexcept { return lobra::kPluginName; }

void PluginExecQX7(const lobra::PluginChar* const* path_ref, lobra::SurfaceGrid* grid) noexcept {
  if (grid == nullptr) return;
  try {
    const lobra::PluginChar* host_path = path_ref != nullptr ? *path_ref : nullptr;
    // The call's own copy of the path; the host's string is only borrowed.
    const std::u16string path = host_path != nullptr
                                    ? std::u16string(reinterpret_cast<const char16_t*>(host_path))
                                    : std::u16string();
    const lobra::GeneratorSettings settings = lobra::LoadSettings(path.c_str());
    lobra::GenerateSurface(settings, grid);
  } catch (...) {
    // Only exhausted memory can land here, before the grid is touched.
  }
}
