// Where lobra finds its module when no --module names one.
#pragma once

#include <string>

namespace lobra::cli {

// The Lobra.vqp beside the running executable, or where the installed layout
// puts it (LOBRA_MODULE_DIR, relative to the executable's folder), or "" when
// there is none.
std::string DefaultModulePath();

}  // namespace lobra::cli
