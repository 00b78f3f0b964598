#include "cli/cleanup.h"

#include <atomic>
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

// The handler may only touch what is ready: fixed slots of C strings, each
// taken and given back atomically, so that no signal needs holding back.
constexpr int kSlots = 256;
std::atomic<char*> g_paths[kSlots];
static_assert(std::atomic<char*>::is_always_lock_free);
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onEndingSignal(int signal) {
  for (std::atomic<char*>& slot : g_paths)
    if (char* path = slot.load()) unlink(path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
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
  for (std::atomic<char*>& slot : g_paths) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return;
  }
  std::free(copy);  // no slot was free: the file is removed as usual, just not on a signal
}

void ForgetTemporary(const std::string& path) {
  for (std::atomic<char*>& slot : g_paths) {
    char* held = slot.load();
    if (held != nullptr && path == held && slot.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

#endif

}  // namespace lobra::cli
