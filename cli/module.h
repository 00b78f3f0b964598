// Loading a module of the plug-in interface the way the host application
// does: by file name, resolving its two exports by undecorated name.
#pragma once

#include <memory>
#include <string>

#include "plugin/exports.h"

namespace lobra::cli {

class PluginModule {
 public:
  // Throws std::runtime_error with a message for a person when the file
  // cannot be loaded or lacks an export.
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // The module's name string, converted to UTF-8.
  std::string name() const;

  // Runs the module on the settings file `settings_path` (UTF-8; empty for
  // none) and fills `grid`.
  void exec(const std::string& settings_path, SurfaceGrid* grid) const;

 private:
  void close();

  void* handle_ = nullptr;
  PluginNameFn name_fn_ = nullptr;
  PluginExecFn exec_fn_ = nullptr;
};

// The module that sits beside the running executable (or in its installed
// library folder), or "" when there is none.
std::string DefaultModulePath();

}  // namespace lobra::cli
