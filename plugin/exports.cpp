#include "plugin/exports.h"

#include <string>

#include "generator/surface.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// The user's decimal separator is fixed while the module loads: a locale
// the host sets later does not change how "Depth" reads.
[[maybe_unused]] const char16_t kSeparatorAtLoad = lobra::UserDecimalSeparator();

}  // namespace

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
