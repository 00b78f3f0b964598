#include "plugin/exports.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "generator/surface.h"
#include "platform/platform.h"
#include "settings/settings.h"

#if defined(LOBRA_OWN_CXX_RUN_TIME)
// The C++ run time linked into the module keeps its own reserve for
// exceptions thrown when memory runs out (some 70 KB, taken from the heap at
// load). Unloading runs no function of the run time that gives it back, so a
// host that loads and unloads the module would lose it at every load; the
// run time's release function, the one that memory checkers call at exit,
// is called as the module unloads instead. Weak where the system's linker
// allows it, so that a run time without it keeps the reserve as before.
namespace __gnu_cxx {
#if defined(_WIN32)
void __freeres();
#else
[[gnu::weak]] void __freeres();
#endif
}  // namespace __gnu_cxx

namespace {
[[gnu::destructor]] void releaseRunTimeReserve() {
#if !defined(_WIN32)
  if (&__gnu_cxx::__freeres == nullptr) return;
#endif
  __gnu_cxx::__freeres();
}
}  // namespace
#endif

namespace {

// The decimal separator is fixed while the module loads, by the locale of
// the thread that loads it: a locale the host sets later does not change how
// "Depth" reads.
[[maybe_unused]] const char16_t kSeparatorAtLoad = lobra::UserDecimalSeparator();

// Paths shorter than this many UTF-16 units are copied onto the stack.
constexpr std::size_t kLocalPathUnits = 512;

}  // namespace

const lobra::PluginChar* PluginNameQX7() noexcept { return lobra::kPluginName; }

void PluginExecQX7(const lobra::PluginChar* const* path_ref, lobra::SurfaceGrid* grid) noexcept {
  if (grid == nullptr) return;
  // Nothing here raises an exception, not even when memory runs out: the
  // first one raised in the Windows DLL would take a thread-local storage
  // slot of its run time that unloading never gives back (settings.h).
  // Exhausted memory leaves the grid untouched.
  const lobra::PluginChar* host_path = path_ref != nullptr ? *path_ref : nullptr;
  // The call's own copy of the path; the host's string is only borrowed.
  // A path of the usual length is copied onto the stack, a longer one to
  // the heap.
  std::size_t length = 0;
  while (host_path != nullptr && host_path[length] != 0) ++length;
  char16_t local[kLocalPathUnits];
  struct Free {
    void operator()(char16_t* units) const { std::free(units); }
  };
  std::unique_ptr<char16_t, Free> long_path;
  char16_t* path = local;
  if (length >= kLocalPathUnits) {
    long_path.reset(static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t))));
    if (long_path == nullptr) return;
    path = long_path.get();
  }
  std::copy_n(host_path, length, path);
  path[length] = 0;
  const std::optional<lobra::GeneratorSettings> settings = lobra::TryLoadSettings(path);
  if (!settings) return;
  lobra::GenerateSurface(*settings, grid);
}
