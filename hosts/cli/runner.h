// Carrying out a command line: one run, or a batch of them, each shape made,
// written and dropped in turn, all outputs put in place together at the end.
#pragma once

#include "cli/options.h"
#include "lobra/lobra.h"

namespace lobra::cli {

// Runs what `options` asks of `module` and says so on standard error unless
// quiet. Throws UsageError for a batch that cannot run as given, and
// std::runtime_error with one line for a failure.
void RunAll(const Options& options, const Module& module);

// Says "lobra: warning: ..." on standard error.
void Warn(const std::string& what);

}  // namespace lobra::cli
