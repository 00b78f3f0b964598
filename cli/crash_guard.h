// A module runs inside lobra's process, so a fault in it ends lobra. The
// guard says so on standard error first, naming the module, and then lets the
// fault end lobra as it would have (the exit status stays the signal's).
#pragma once

#include <string>

#include "lobra/lobra.h"

namespace lobra::cli {

// module.run(settings_path), with the word said should the module crash.
Shape RunGuarded(const Module& module, const std::string& settings_path);

}  // namespace lobra::cli
