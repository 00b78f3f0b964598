#include "cli/module.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lobra::cli {
namespace {

std::u16string_view viewOf(const PluginChar* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return {reinterpret_cast<const char16_t*>(text), n};
}

std::filesystem::path executableDir() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  if (n == 0 || n >= 32768) return {};
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
#endif
}

}  // namespace

PluginModule::PluginModule(const std::string& path) {
#if defined(_WIN32)
  const std::u16string wide = Utf8ToUtf16(path);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (module == nullptr)
    throw std::runtime_error("cannot load module '" + path + "' (error " + std::to_string(GetLastError()) +
                             ")");
  handle_ = module;
  name_fn_ = reinterpret_cast<PluginNameFn>(reinterpret_cast<void*>(GetProcAddress(module, "PluginNameQX7")));
  exec_fn_ = reinterpret_cast<PluginExecFn>(reinterpret_cast<void*>(GetProcAddress(module, "PluginExecQX7")));
#else
  // A bare file name would make dlopen search the library path instead.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
  name_fn_ = reinterpret_cast<PluginNameFn>(dlsym(handle_, "PluginNameQX7"));
  exec_fn_ = reinterpret_cast<PluginExecFn>(dlsym(handle_, "PluginExecQX7"));
#endif
  const char* missing = name_fn_ == nullptr   ? "PluginNameQX7"
                        : exec_fn_ == nullptr ? "PluginExecQX7"
                                              : nullptr;
  if (missing != nullptr) {
    close();
    throw std::runtime_error("module '" + path + "' does not export " + missing);
  }
}

PluginModule::~PluginModule() { close(); }

void PluginModule::close() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

std::string PluginModule::name() const {
  return Utf16ToUtf8(viewOf(name_fn_())).value_or("(name is not valid UTF-16)");
}

void PluginModule::exec(const std::string& settings_path, SurfaceGrid* grid) const {
  const std::u16string wide = Utf8ToUtf16(settings_path);
  const PluginChar* path = reinterpret_cast<const PluginChar*>(wide.c_str());
  exec_fn_(&path, grid);
}

std::string DefaultModulePath() {
  const std::filesystem::path dir = executableDir();
  if (dir.empty()) return {};
  for (const auto& candidate : {dir / "Lobra.vqp", dir.parent_path() / "lib" / "lobra" / "Lobra.vqp"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      const std::u8string text = candidate.u8string();
      return std::string(text.begin(), text.end());
    }
  }
  return {};
}

}  // namespace lobra::cli
