// Files that lobra makes for a run and must not leave behind: temporary
// outputs and settings. When SIGINT, SIGTERM, SIGHUP or SIGPIPE ends lobra,
// the files listed at that moment are removed before the signal takes its
// course, so the run ends as the signal would have ended it.
#pragma once

#include <string>

namespace lobra::cli {

// Installs the signal handlers (once; does nothing on Windows, where the
// console's Ctrl+C ends the process without a handler of ours).
void RemoveTemporariesOnSignals();

// Lists `path` for removal should a signal end lobra, until forgotten.
void ListTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

}  // namespace lobra::cli
