/* lobra_run_module through lobra.dll, again and again, as a Windows host
 * that runs the module for every job: every run completes, and the working
 * set, the private bytes and the next thread-local storage slot stay where
 * they were after the first runs.
 *
 * Usage: lobra_run_module_cycles MODULE SETTINGS RUNS    exit 0 when all hold */
#include <windows.h>
/* psapi.h takes the types of windows.h. */
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include "lobra/lobra_c.h"

enum { kWarmUpRuns = 100 };
static const SIZE_T kAllowedGrowth = (SIZE_T)1 << 20;

static DWORD nextTlsSlot(void) {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int runs = atoi(argv[3]);
  if (runs <= kWarmUpRuns) return 2;
  PROCESS_MEMORY_COUNTERS before = {0}, after = {0};
  DWORD slot_before = 0;
  for (int n = 0; n < runs; ++n) {
    if (n == kWarmUpRuns) {
      K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
      slot_before = nextTlsSlot();
    }
    LobraShape* shape = NULL;
    if (lobra_run_module(argv[1], argv[2], &shape) != LOBRA_OK) {
      fprintf(stderr, "run %d: %s\n", n + 1, lobra_last_error());
      return 1;
    }
    int rows = 0;
    lobra_shape_grid(shape, NULL, &rows, NULL, NULL, NULL);
    lobra_shape_delete(shape);
    if (rows != 65) {
      fprintf(stderr, "run %d: a grid of %d rows\n", n + 1, rows);
      return 1;
    }
  }
  K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
  const DWORD slot_after = nextTlsSlot();
  printf(
      "%d runs; after %d: working set %zu KB, private %zu KB, next slot %lu; at the end: %zu KB, %zu KB, "
      "%lu\n",
      runs, kWarmUpRuns, before.WorkingSetSize / 1024, before.PagefileUsage / 1024, slot_before,
      after.WorkingSetSize / 1024, after.PagefileUsage / 1024, slot_after);
  int status = 0;
  if (after.WorkingSetSize > before.WorkingSetSize + kAllowedGrowth) {
    fprintf(stderr, "the working set grew by %zu KB\n",
            (after.WorkingSetSize - before.WorkingSetSize) / 1024);
    status = 1;
  }
  if (after.PagefileUsage > before.PagefileUsage + kAllowedGrowth) {
    fprintf(stderr, "the private bytes grew by %zu KB\n",
            (after.PagefileUsage - before.PagefileUsage) / 1024);
    status = 1;
  }
  if (slot_after != slot_before) {
    fprintf(stderr, "the runs kept thread-local storage slots\n");
    status = 1;
  }
  return status;
}
