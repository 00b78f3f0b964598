// Carrying out a command line: one run, or a batch of them, each shape made,
// written and dropped in turn, all outputs put in place together at the end.
#pragma once

#include "cli/options.h"
#include "cli/output.h"
#include "lobra/lobra.h"

namespace lobra::cli {

// Runs what `options` asks of `module` and says so on standard error unless
// quiet. Throws UsageError for a batch that cannot run as given, and
// std::runtime_error with one line for a failure.
void RunAll(const Options& options, const Module& module);

// Makes `writer` refuse every file lobra reads or runs on as an output: the
// settings file, the parameter-set file (also when either is standard input,
// a file), `module_path` when given, lobra's program and its libraries.
void ProtectInputs(const Options& options, const std::string& module_path, OutputSet& writer);

// Says "lobra: warning: ..." on standard error.
void Warn(const std::string& what);

}  // namespace lobra::cli
