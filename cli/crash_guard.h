// A module runs inside lobra's process, so a fault in it ends lobra. While a
// guard lives, such a fault is said on standard error first, naming the
// module, and then ends lobra as it would have (the exit status stays the
// signal's). A batch keeps one guard for all its runs.
#pragma once

#include <string>

#include "lobra/lobra.h"

namespace lobra::cli {

class CrashGuard {
 public:
  explicit CrashGuard(const Module& module);
  ~CrashGuard();
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;
};

}  // namespace lobra::cli
