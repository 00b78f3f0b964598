#include "cli/crash_guard.h"

#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lobra::cli {

#if defined(_WIN32)

Shape RunGuarded(const Module& module, const std::string& settings_path) {
  static std::string message;
  message = "lobra: module '" + Printable(module.path()) + "' crashed while generating the grid\n";
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), DWORD(message.size()), &written, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
  });
  struct Restore {
    ~Restore() { SetUnhandledExceptionFilter(nullptr); }
  } restore;
  return module.run(settings_path);
}

#else

namespace {

// Said when the module crashes; prepared before the call, since a signal
// handler may only write what is ready.
std::string g_crash_message;

extern "C" void onModuleCrash(int signal) {
  const std::string& m = g_crash_message;
  const char* name = signal == SIGSEGV  ? "SIGSEGV"
                     : signal == SIGBUS ? "SIGBUS"
                     : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGILL ? "SIGILL"
                                        : "SIGABRT";
  [[maybe_unused]] auto a = write(2, m.data(), m.size());
  [[maybe_unused]] auto b = write(2, name, std::strlen(name));
  [[maybe_unused]] auto c = write(2, ")\n", 2);
  // The handler is reset to the default by now: the signal, raised again,
  // ends lobra as it would have (a fault would also recur on return).
  std::raise(signal);
}

}  // namespace

Shape RunGuarded(const Module& module, const std::string& settings_path) {
  g_crash_message = "lobra: module '" + Printable(module.path()) + "' crashed while generating the grid (";
  static char alternate_stack[65536];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  struct sigaction previous[5];
  action.sa_handler = onModuleCrash;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  const int signals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int k = 0; k < 5; ++k) sigaction(signals[k], &action, &previous[k]);
  struct Restore {
    const int* signals;
    const struct sigaction* previous;
    ~Restore() {
      for (int k = 0; k < 5; ++k) sigaction(signals[k], &previous[k], nullptr);
    }
  } restore{signals, previous};
  return module.run(settings_path);
}

#endif

}  // namespace lobra::cli
