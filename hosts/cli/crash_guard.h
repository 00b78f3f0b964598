// A module runs inside lobra's process, so a fault in it ends lobra. A guard
// runs the module: while the module's call is under way, and only then, such
// a fault is said on standard error first, naming the module, the files that
// lobra was making are removed, and lobra then ends as it would have (the
// exit status stays the signal's). A fault in lobra's own code, outside the
// call, is not blamed on the module. A module that calls exit() during the
// call is said the same way, and lobra ends with status 1. A batch keeps one
// guard for all its runs.
#pragma once

#include <string>

#include "lobra/lobra.h"

namespace lobra::cli {

class CrashGuard {
 public:
  explicit CrashGuard(const Module& module);
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

  // The module's run on `settings_path`, with the guard armed for it alone.
  Shape run(const std::string& settings_path) const;

 private:
  const Module& module_;
};

}  // namespace lobra::cli
