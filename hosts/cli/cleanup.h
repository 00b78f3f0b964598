// Files that lobra makes for a run and must not leave behind: temporary
// outputs and settings. When SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGQUIT
// ends lobra (on Windows: Ctrl+C, Ctrl+Break, the console closed), or a
// module crashes it, the files listed at that moment are removed before the
// signal takes its course, so the run ends as the signal would have ended
// it. There is no limit to how many files may be listed. SIGXFSZ is
// ignored: a file beyond the size limit is a write that fails.
#pragma once

#include <string>

namespace lobra::cli {

// Installs the signal handlers (once; on Windows the console's handler).
void RemoveTemporariesOnSignals();

// Lists `path` (UTF-8) for removal should a signal end lobra, until
// forgotten.
void ListTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

// Removes every listed file; safe to call from a signal handler.
void RemoveListedTemporaries() noexcept;

// Holds back the ending signals while it lives, so that a file is never
// made without being listed (or removed without being forgotten). On
// Windows, where a console event runs its handler on a thread of its own,
// the handler waits until none is held.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  alignas(16) [[maybe_unused]] unsigned char previous_[128];  // the signal mask before (a sigset_t; POSIX)
};

}  // namespace lobra::cli
