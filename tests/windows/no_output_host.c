/* Starts lobra.exe as a service or a scheduled task may: without a console
   and without standard output (standard error is this program's, so that
   what lobra.exe says can be read). Prints lobra.exe's exit status.
   Usage: no_output_host LOBRA_EXE [ARGS...] */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: no_output_host LOBRA_EXE [ARGS...]\n");
    return 2;
  }
  wchar_t line[4096];
  swprintf(line, 4096, L"\"%ls\"", argv[1]);
  for (int n = 2; n < argc; ++n) {
    wcscat(line, L" ");
    wcscat(line, argv[n]);
  }
  HANDLE error = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error, 0,
                       TRUE, DUPLICATE_SAME_ACCESS)) {
    fprintf(stderr, "FAIL cannot pass standard error on\n");
    return 2;
  }
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = NULL;
  start.hStdOutput = NULL;
  start.hStdError = error;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, DETACHED_PROCESS, NULL, NULL, &start, &process)) {
    fprintf(stderr, "FAIL starting lobra.exe\n");
    return 2;
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    fprintf(stderr, "FAIL lobra.exe did not end\n");
    return 2;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  printf("status %lu\n", (unsigned long)status);
  return 0;
}
