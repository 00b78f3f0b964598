#include "cli/cleanup.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>

#include <csignal>
#endif

namespace lobra::cli {

#if defined(_WIN32)

void RemoveTemporariesOnSignals() {}
void ListTemporary(const std::string&) {}
void ForgetTemporary(const std::string&) {}

#else

namespace {

// The handler may only touch what is ready: fixed slots of C strings, which
// change only while the signals are blocked.
constexpr int kSlots = 256;
char* g_paths[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onEndingSignal(int signal) {
  for (char* path : g_paths)
    if (path != nullptr) unlink(path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

/* Runs `change` with the ending signals held back. */
template <typename Change>
void withSignalsBlocked(Change&& change) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int s : kSignals) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  change();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    // A signal that the caller ignores (nohup, a shell's background job)
    // stays ignored.
    struct sigaction current {};
    sigaction(s, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
}

void ListTemporary(const std::string& path) {
  char* copy = strdup(path.c_str());
  if (copy == nullptr) return;
  withSignalsBlocked([&] {
    for (char*& slot : g_paths)
      if (slot == nullptr) {
        slot = copy;
        copy = nullptr;
        break;
      }
  });
  std::free(copy);  // no slot was free: the file is removed as usual, just not on a signal
}

void ForgetTemporary(const std::string& path) {
  char* found = nullptr;
  withSignalsBlocked([&] {
    for (char*& slot : g_paths)
      if (slot != nullptr && path == slot) {
        found = slot;
        slot = nullptr;
        break;
      }
  });
  std::free(found);
}

#endif

}  // namespace lobra::cli
