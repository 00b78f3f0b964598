#include "cli/cleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "platform/utf.h"
#else
#include <unistd.h>

#include <csignal>
#endif

namespace lobra::cli {
namespace {

// A path as the system's calls take it: UTF-16 on Windows, bytes elsewhere.
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// The handler may only touch what is ready: a list of slots that only ever
// grows, each slot a C string taken and given back atomically, so that no
// signal needs holding back to read it. A slot given back is used again, so
// the list is as long as the most files listed at one time.
struct Slot {
  std::atomic<NativeChar*> path{nullptr};
  Slot* next = nullptr;  // set before the slot is published, never changed
};
std::atomic<Slot*> g_slots{nullptr};
static_assert(std::atomic<NativeChar*>::is_always_lock_free && std::atomic<Slot*>::is_always_lock_free);

/* `path` (UTF-8) in the system's characters. */
std::basic_string<NativeChar> native(const std::string& path) {
#if defined(_WIN32)
  const std::u16string wide = Utf8ToUtf16(path);
  return std::wstring(wide.begin(), wide.end());
#else
  return path;
#endif
}

#if defined(_WIN32)

/* A file that lobra is still writing or that the module reads at the
   moment cannot be removed (a sharing violation) until it is closed, which
   the rest of lobra does in a moment: tried again for a second. */
void removeFile(const wchar_t* path) noexcept {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (DeleteFileW(path) || GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(20);
  }
}

// What SignalsHeld holds: a console event waits for it, and never gives it
// back, so that nothing is listed or swapped while lobra ends.
struct HeldLock {
  CRITICAL_SECTION section;
  HeldLock() { InitializeCriticalSection(&section); }
};
HeldLock g_held;

/* Ctrl+C, Ctrl+Break, the console window closed, the user logging off:
   each ends a console program. lobra ends as it would have ended without
   this handler, with STATUS_CONTROL_C_EXIT (cmd's %ERRORLEVEL% -1073741510),
   once the outputs being swapped into place are all in place, and without
   the files it was making. The handler runs on a thread of its own. */
BOOL WINAPI onConsoleEvent(DWORD) {
  EnterCriticalSection(&g_held.section);
  RemoveListedTemporaries();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

static_assert(sizeof(sigset_t) <= 128, "SignalsHeld keeps a sigset_t in its bytes");

void removeFile(const char* path) noexcept { unlink(path); }

extern "C" void onEndingSignal(int signal) {
  RemoveListedTemporaries();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

#endif

}  // namespace

void RemoveListedTemporaries() noexcept {
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next)
    if (NativeChar* path = slot->path.load()) removeFile(path);
}

void ListTemporary(const std::string& path) {
  const std::basic_string<NativeChar> text = native(path);
  auto* copy = static_cast<NativeChar*>(std::malloc((text.size() + 1) * sizeof(NativeChar)));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(NativeChar));
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    NativeChar* empty = nullptr;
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
  const std::basic_string<NativeChar> text = native(path);
  for (Slot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    NativeChar* held = slot->path.load();
    if (held != nullptr && text == held && slot->path.compare_exchange_strong(held, nullptr)) {
      std::free(held);
      return;
    }
  }
}

#if defined(_WIN32)

void RemoveTemporariesOnSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

SignalsHeld::SignalsHeld() { EnterCriticalSection(&g_held.section); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&g_held.section); }

#else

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

SignalsHeld::SignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : kSignals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(previous_));
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

#endif

}  // namespace lobra::cli
