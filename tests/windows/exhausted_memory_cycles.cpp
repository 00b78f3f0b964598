// A Windows host whose memory has run out while the module runs: the
// module's calls to the C run time's malloc are answered with nothing for
// every block of a kilobyte or more (the host rewrites the module's
// import of malloc after loading it). Load, exec and unload, CYCLES times:
// every exec must leave the grid as it was, and the thread-local storage
// slot that the next TlsAlloc gives must stay where it was. A C++ exception
// raised inside the module takes a slot of its run time the first time on
// each load, which unloading never gives back: a host would end after about
// a thousand such loads.
//
// Usage: lobra_exhausted_memory_cycles MODULE SETTINGS CYCLES    exit 0 when all hold
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "module_loader.h"

namespace {

// The smallest block refused: below what reading the settings file and
// copying a long path take, above what the run time takes for an exception
// object.
constexpr std::size_t kRefusedFrom = 1024;
constexpr int kWarmUpCycles = 20;

using MallocFn = void* (*)(std::size_t);
MallocFn g_real_malloc = nullptr;

void* refusingMalloc(std::size_t size) { return size >= kRefusedFrom ? nullptr : g_real_malloc(size); }

// Points the module's import of msvcrt's malloc at refusingMalloc. False
// when the module imports no such function.
bool refuseLargeBlocks(HMODULE module) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
       ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "malloc") != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      g_real_malloc = reinterpret_cast<MallocFn>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&refusingMalloc);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

DWORD nextTlsSlot() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string module_path = argv[1], settings = argv[2];
  const int cycles = std::atoi(argv[3]);
  if (cycles <= kWarmUpCycles) return 2;
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  const std::u16string long_path(600, u'a');
  DWORD slot_before = 0;
  for (int n = 0; n < cycles; ++n) {
    if (n == kWarmUpCycles) slot_before = nextTlsSlot();
    lobra::test::ModuleExports module = lobra::test::LoadModuleExports(module_path);
    if (module.exec == nullptr) {
      std::fprintf(stderr, "load %d of %s failed\n", n + 1, module_path.c_str());
      return 1;
    }
    if (!refuseLargeBlocks(static_cast<HMODULE>(module.handle))) {
      std::fprintf(stderr, "the module imports no malloc of msvcrt.dll\n");
      return 1;
    }
    // The settings file, and a path too long to be copied onto the stack.
    for (const std::u16string& path : {lobra::Utf8ToUtf16(settings), long_path}) {
      std::memset(static_cast<void*>(grid.get()), 0x5A, sizeof *grid);
      lobra::test::ExecOn(module, path, grid.get());
      if (grid->RowCount != 0x5A5A5A5A || grid->ColumnCount != 0x5A5A5A5A) {
        std::fprintf(stderr, "exec %d without memory changed the grid (%d x %d)\n", n + 1, grid->RowCount,
                     grid->ColumnCount);
        return 1;
      }
    }
    lobra::test::UnloadModule(module);
  }
  const DWORD slot_after = nextTlsSlot();
  std::printf("%d cycles without memory; next thread-local storage slot: %lu after %d, %lu at the end\n",
              cycles, static_cast<unsigned long>(slot_before), kWarmUpCycles,
              static_cast<unsigned long>(slot_after));
  if (slot_after != slot_before) {
    std::fprintf(stderr, "the cycles kept thread-local storage slots\n");
    return 1;
  }
  return 0;
}
