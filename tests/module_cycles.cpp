// A host that loads the module for every job and unloads it afterwards, as
// some host applications do: load, name, one exec, unload, CYCLES times in
// one process. Every cycle must complete and give the same grid, and the
// process's memory must stay where it was after the first cycles: the
// resident set on Linux; the working set and the private bytes on Windows,
// where also a thread-local storage slot taken now must be the one taken
// before the cycles (a module that kept a slot at every load would end the
// process after about a thousand loads).
//
// Usage: lobra_module_cycles MODULE SETTINGS CYCLES    exit 0 when all hold
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "module_loader.h"

#if defined(_WIN32)
#include <psapi.h>
#endif

namespace {

// Memory that a leak of even a few hundred bytes a load would pass within
// the cycles counted after the warm-up.
constexpr std::size_t kAllowedGrowth = 1u << 20;
constexpr int kWarmUpCycles = 100;

struct Memory {
  std::size_t resident = 0;  // bytes
  std::size_t committed = 0;
};

Memory memoryInUse() {
  Memory m;
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS_EX counters{};
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
    m.resident = counters.WorkingSetSize;
    m.committed = counters.PagefileUsage;
  }
#else
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long size = 0, resident = 0;
    if (std::fscanf(f, "%lu %lu", &size, &resident) == 2) {
      m.resident = resident * 4096;
      m.committed = size * 4096;
    }
    std::fclose(f);
  }
#endif
  return m;
}

#if defined(_WIN32)
// The slot that the next TlsAlloc would give: it climbs when slots are kept.
DWORD nextTlsSlot() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string module_path = argv[1];
  const std::string settings = argv[2];
  const int cycles = std::atoi(argv[3]);
  if (cycles <= kWarmUpCycles) return 2;

  auto grid = std::make_unique<lobra::SurfaceGrid>();
  auto first = std::make_unique<lobra::SurfaceGrid>();
  const std::u16string expected_name = u"Lobra,5";
  Memory before{};
#if defined(_WIN32)
  DWORD slot_before = 0;
#endif
  for (int n = 0; n < cycles; ++n) {
    if (n == kWarmUpCycles) {
      before = memoryInUse();
#if defined(_WIN32)
      slot_before = nextTlsSlot();
#endif
    }
    lobra::test::ModuleExports module = lobra::test::LoadModuleExports(module_path);
    if (module.exec == nullptr || module.name == nullptr) {
      std::fprintf(stderr, "load %d of %s failed\n", n + 1, module_path.c_str());
      return 1;
    }
    const auto* name = reinterpret_cast<const char16_t*>(module.name());
    if (name == nullptr || expected_name != name) {
      std::fprintf(stderr, "load %d: the module gives another name\n", n + 1);
      return 1;
    }
    std::memset(static_cast<void*>(grid.get()), 0, sizeof *grid);
    lobra::test::ExecOn(module, settings, grid.get());
    lobra::test::UnloadModule(module);
    if (n == 0) {
      std::memcpy(static_cast<void*>(first.get()), grid.get(), sizeof *grid);
      if (grid->RowCount != 65 || grid->ColumnCount != 17) {
        std::fprintf(stderr, "the settings file was not read: a grid of %d x %d\n", grid->RowCount,
                     grid->ColumnCount);
        return 1;
      }
    } else if (std::memcmp(grid.get(), first.get(), sizeof *grid) != 0) {
      std::fprintf(stderr, "load %d gave another grid than the first\n", n + 1);
      return 1;
    }
  }
  const Memory after = memoryInUse();
  std::printf("%d cycles; after %d: resident %zu KB, committed %zu KB; at the end: %zu KB, %zu KB\n", cycles,
              kWarmUpCycles, before.resident / 1024, before.committed / 1024, after.resident / 1024,
              after.committed / 1024);
  int status = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's own bookkeeping grows with every load: only that every
  // cycle completed with the same grid is judged.
  std::printf("memory is not judged in a sanitizer's build\n");
  return status;
#endif
  if (after.resident > before.resident + kAllowedGrowth) {
    std::fprintf(stderr, "the resident memory grew by %zu KB\n", (after.resident - before.resident) / 1024);
    status = 1;
  }
  if (after.committed > before.committed + kAllowedGrowth) {
    std::fprintf(stderr, "the committed memory grew by %zu KB\n",
                 (after.committed - before.committed) / 1024);
    status = 1;
  }
#if defined(_WIN32)
  const DWORD slot_after = nextTlsSlot();
  std::printf("next thread-local storage slot: %lu before, %lu after\n",
              static_cast<unsigned long>(slot_before), static_cast<unsigned long>(slot_after));
  if (slot_after != slot_before) {
    std::fprintf(stderr, "the cycles kept thread-local storage slots\n");
    status = 1;
  }
#endif
  return status;
}
