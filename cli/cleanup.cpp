#include "cli/cleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <unistd.h>

#include <csignal>
#endif

namespace lobra::cli {

#if defined(_WIN32)

void RemoveTemporariesOnSignals() {}
void ListTemporary(const std::string&) {}
void ForgetTemporary(const std::string&) {}
void RemoveListedTemporaries() noexcept {}
SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

#else

namespace {

// The handler may only touch what is ready: a list of slots that only ever
// grows, each slot a C string taken and given back atomically, so that no
// signal needs holding back to read it. A slot given back is used again, so
// the list is as long as the most files listed at one time.
struct Slot {
  std::atomic<char*> path{nullptr};
  Slot* next = nullptr;  // set before the slot is published, never changed
};
std::atomic<Slot*> g_slots{nullptr};
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<Slot*>::is_always_lock_free);
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

static_assert(sizeof(sigset_t) <= 128, "SignalsHeld keeps a sigset_t in its bytes");

extern "C" void onEndingSignal(int signal) {
  RemoveListedTemporaries();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void RemoveListedTemporaries() noexcept {
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next)
    if (char* path = slot->path.load()) unlink(path);
}

void RemoveTemporariesOnSignals() {
  // A file beyond the size limit (ulimit -f) is a write that fails, with
  // EFBIG, and is said and cleaned up as any failed write; by default the
  // signal would end lobra in the middle of it.
  signal(SIGXFSZ, SIG_IGN);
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
  if (copy == nullptr) throw std::bad_alloc();
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    char* empty = nullptr;
    if (slot->path.compare_exchange_strong(empty, copy)) return;
  }
  // Every slot is taken: a new one, filled before it is published.
  Slot* fresh = new Slot;
  fresh->path.store(copy);
  fresh->next = g_slots.load();
  while (!g_slots.compare_exchange_weak(fresh->next, fresh)) {
  }
}

void ForgetTemporary(const std::string& path) {
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    char* held = slot->path.load();
    if (held != nullptr && path == held && slot->path.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : kSignals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(previous_));
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

#endif

}  // namespace lobra::cli
