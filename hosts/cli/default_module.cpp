/*
 * Turns the running executable's own path into a folder, then probes two paths under it in order;
 * a failed lookup ends in an empty path or string, not an exception.
 */
#include "cli/default_module.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lobra::cli {
namespace {

std::filesystem::path executableDir() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  // A result as large as the buffer means that the path was cut short, so it counts as a failure
  // just as 0 does.
  if (n == 0 || n >= 32768) return {};
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

}  // namespace

std::string DefaultModulePath() {
  const std::filesystem::path dir = executableDir();
  if (dir.empty()) return {};
  for (const auto& candidate :
       {dir / "Lobra.vqp", (dir / LOBRA_MODULE_DIR / "Lobra.vqp").lexically_normal()}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      const std::u8string text = candidate.u8string();
      return std::string(text.begin(), text.end());
    }
  }
  return {};
}

}  // namespace lobra::cli
