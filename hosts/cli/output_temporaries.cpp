/*
 * Connects the library's output set to the signal handlers' list: a temporary file the set reports
 * is listed or forgotten there.
 */
#include <functional>
#include <string>

#include "cli/cleanup.h"
#include "cli/output.h"

namespace lobra::cli {
namespace {

/* The output set's temporary files, listed for the signal handlers. */
class ListedTemporaries final : public files::TemporaryWatch {
 public:
  void listed(const std::string& path) override { ListTemporary(path); }
  void forgotten(const std::string& path) override { ForgetTemporary(path); }
  void held(const std::function<void()>& step) override {
    // Lives until step() returns or throws, so the hold covers the whole step.
    const SignalsHeld holding;
    step();
  }
};

// Has no state of its own, so every OutputSet can share it.
ListedTemporaries g_listed;

}  // namespace

OutputSet::OutputSet(const std::optional<std::string>& settings_path)
    : files::OutputSet(&g_listed, files::Dash::kStandardOutput) {
  if (settings_path) protect(*settings_path, "the settings file");
  sayNoConsole("lobra.exe has no console to write to (it was started without one)");
}

}  // namespace lobra::cli
