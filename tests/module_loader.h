// Loads a module of the plug-in interface for a test, on either platform.
#pragma once

#include <memory>
#include <string>

#include "platform/utf.h"
#include "plugin/exports.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lobra::test {

struct ModuleExports {
  void* handle = nullptr;
  PluginNameFn name = nullptr;
  PluginExecFn exec = nullptr;
};

inline ModuleExports LoadModuleExports(const std::string& path) {
  ModuleExports m;
#if defined(_WIN32)
  const std::u16string wide = Utf8ToUtf16(path);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (module == nullptr) return m;
  m.handle = module;
  m.name = reinterpret_cast<PluginNameFn>(reinterpret_cast<void*>(GetProcAddress(module, "PluginNameQX7")));
  m.exec = reinterpret_cast<PluginExecFn>(reinterpret_cast<void*>(GetProcAddress(module, "PluginExecQX7")));
#else
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m.handle == nullptr) return m;
  m.name = reinterpret_cast<PluginNameFn>(dlsym(m.handle, "PluginNameQX7"));
  m.exec = reinterpret_cast<PluginExecFn>(dlsym(m.handle, "PluginExecQX7"));
#endif
  return m;
}

inline void UnloadModule(ModuleExports& m) {
  if (m.handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(m.handle));
#else
  dlclose(m.handle);
#endif
  m = {};
}

// Runs the module's exec on a UTF-8 path.
inline void ExecOn(const ModuleExports& m, const std::u16string& path, SurfaceGrid* grid) {
  const PluginChar* p = reinterpret_cast<const PluginChar*>(path.c_str());
  m.exec(&p, grid);
}

inline void ExecOn(const ModuleExports& m, const std::string& path, SurfaceGrid* grid) {
  ExecOn(m, Utf8ToUtf16(path), grid);
}

}  // namespace lobra::test
