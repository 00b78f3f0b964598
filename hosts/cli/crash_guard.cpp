#include "cli/crash_guard.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/cleanup.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/utf.h"
#else
#include <unistd.h>
#endif

namespace lobra::cli {
namespace {

// Said when the module crashes, or ends the process; prepared before, since
// a handler may only write what is ready.
std::string g_crash_message;
std::string g_exit_message;

#if defined(_WIN32)
// The same in UTF-16, for the console, which shows UTF-8 bytes in its code
// page.
std::u16string g_crash_wide;
std::u16string g_exit_wide;

/* `text` on standard error: in the console's own characters when it is the
   console, UTF-8 bytes when redirected. */
void sayOnStandardError(const std::string& text, const std::u16string& wide) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(h, &mode))
    WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
  else
    WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
}
#endif

// Whether the module's call is under way: a module that calls exit() there
// ends lobra through the exit handlers, which must not let it pass for
// lobra's own success.
std::atomic<bool> g_in_module{false};

/* Run by exit() (atexit): while the module's call is under way, says that
   the module ended the process, removes what lobra was making, and ends
   with the failure status instead of the module's. */
extern "C" void onExitInModule() {
  if (!g_in_module.load()) return;
#if defined(_WIN32)
  sayOnStandardError(g_exit_message, g_exit_wide);
#else
  [[maybe_unused]] auto a = write(2, g_exit_message.data(), g_exit_message.size());
#endif
  RemoveListedTemporaries();
  _exit(1);
}

#if defined(_WIN32)

/* Says which module crashed, removes what lobra was making, and lets the
   exception end lobra as it would have (its code the exit status). */
LONG WINAPI onModuleCrash(EXCEPTION_POINTERS*) {
  sayOnStandardError(g_crash_message, g_crash_wide);
  RemoveListedTemporaries();
  return EXCEPTION_CONTINUE_SEARCH;
}

/* The filter set for the call, and the one before it put back after. */
class Armed {
 public:
  Armed() : previous_(SetUnhandledExceptionFilter(onModuleCrash)) {}
  ~Armed() { SetUnhandledExceptionFilter(previous_); }

 private:
  LPTOP_LEVEL_EXCEPTION_FILTER previous_;
};

#else

constexpr int kSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

extern "C" void onModuleCrash(int signal) {
  const std::string& m = g_crash_message;
  const char* name = signal == SIGSEGV ? "SIGSEGV"
                     : signal == SIGBUS ? "SIGBUS"
                     : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL"
                                        : "SIGABRT";
  [[maybe_unused]] auto a = write(2, m.data(), m.size());
  [[maybe_unused]] auto b = write(2, name, std::strlen(name));
  [[maybe_unused]] auto c = write(2, ")\n", 2);
  RemoveListedTemporaries();
  // The handler is reset to the default by now: the signal, raised again,
  // ends lobra as it would have (a fault would also recur on return).
  std::raise(signal);
}

/* The handlers set for the call, and the ones before them put back after. */
class Armed {
 public:
  Armed() {
    struct sigaction action {};
    action.sa_handler = onModuleCrash;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int k = 0; k < 5; ++k) sigaction(kSignals[k], &action, &previous_[k]);
  }
  ~Armed() {
    for (int k = 0; k < 5; ++k) sigaction(kSignals[k], &previous_[k], nullptr);
  }

 private:
  struct sigaction previous_[5];
};

#endif

}  // namespace

CrashGuard::CrashGuard(const Module& module) : module_(module) {
  g_exit_message = "lobra: module '" + Printable(module.path()) +
                   "' ended the process while generating the grid; nothing was written\n";
  static const bool exit_handled = std::atexit(onExitInModule) == 0;
  (void)exit_handled;
#if defined(_WIN32)
  g_crash_message = "lobra: module '" + Printable(module.path()) + "' crashed while generating the grid\n";
  g_crash_wide = Utf8ToUtf16(g_crash_message);
  g_exit_wide = Utf8ToUtf16(g_exit_message);
#else
  g_crash_message = "lobra: module '" + Printable(module.path()) + "' crashed while generating the grid (";
  // A stack of its own, so that a module that overflows its stack is still
  // named.
  static char alternate_stack[65536];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
#endif
}

Shape CrashGuard::run(const std::string& settings_path) const {
  const Armed armed;
  g_in_module.store(true);
  struct Done {
    ~Done() { g_in_module.store(false); }
  } done;
  return module_.run(settings_path);
}

}  // namespace lobra::cli
