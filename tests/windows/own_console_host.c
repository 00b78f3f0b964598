/* Starts lobra.exe as Explorer and cmd start it and reports whether it waits
   for a key:
     own_console_host LOBRA_EXE waits             a console of its own, no
                                                  arguments: says how it is
                                                  used, waits, ends on a key;
     own_console_host LOBRA_EXE ends ARGS...      a console of its own with
                                                  arguments: ends by itself;
     own_console_host LOBRA_EXE ends-shared       the host's console, as cmd
                                                  shares its own: ends by itself;
     own_console_host LOBRA_EXE ends-input-file   a console of its own, standard
                                                  input a file: ends by itself.
   Exit 0 when lobra.exe behaved so. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static const wchar_t kPrompt[] = L"Press any key to close this window.";

static int fail(const char* what) {
  fprintf(stderr, "FAIL %s (error %lu)\n", what, (unsigned long)GetLastError());
  return 1;
}

/* Whether the attached console's screen shows kPrompt. */
static int promptShown(void) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
  if (out == INVALID_HANDLE_VALUE) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  int shown = 0;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    const DWORD cells = (DWORD)info.dwSize.X * (DWORD)(info.dwCursorPosition.Y + 1);
    wchar_t* text = (wchar_t*)calloc(cells + 1, sizeof(wchar_t));
    COORD origin = {0, 0};
    DWORD read = 0;
    if (text != NULL && ReadConsoleOutputCharacterW(out, text, cells, origin, &read)) {
      text[read] = 0;
      shown = wcsstr(text, kPrompt) != NULL;
    }
    free(text);
  }
  CloseHandle(out);
  return shown;
}

static int pressAKey(void) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, 0, NULL);
  if (in == INVALID_HANDLE_VALUE) return 0;
  INPUT_RECORD keys[2];
  memset(keys, 0, sizeof keys);
  for (int n = 0; n < 2; ++n) {
    keys[n].EventType = KEY_EVENT;
    keys[n].Event.KeyEvent.bKeyDown = n == 0;
    keys[n].Event.KeyEvent.wRepeatCount = 1;
    keys[n].Event.KeyEvent.wVirtualKeyCode = 'X';
    keys[n].Event.KeyEvent.uChar.UnicodeChar = L'x';
  }
  DWORD written = 0;
  const BOOL ok = WriteConsoleInputW(in, keys, 2, &written);
  CloseHandle(in);
  return ok && written == 2;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3)
    return fail("usage: own_console_host LOBRA_EXE waits|ends|ends-shared|ends-input-file [ARGS...]");
  const wchar_t* mode = argv[2];
  wchar_t line[4096];
  swprintf(line, 4096, L"\"%ls\"", argv[1]);
  for (int n = 3; n < argc; ++n) {
    wcscat(line, L" ");
    wcscat(line, argv[n]);
  }
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  DWORD flags = CREATE_NEW_CONSOLE;
  HANDLE input_file = INVALID_HANDLE_VALUE;
  if (wcscmp(mode, L"ends-shared") == 0) {
    /* A console of the host's, which lobra.exe shares as it shares cmd's. */
    FreeConsole();
    if (!AllocConsole()) return fail("AllocConsole");
    flags = 0;
  } else if (wcscmp(mode, L"ends-input-file") == 0) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    input_file = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, NULL);
    if (input_file == INVALID_HANDLE_VALUE) return fail("opening NUL");
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input_file;
    start.hStdOutput = input_file;
    start.hStdError = input_file;
  }
  PROCESS_INFORMATION process;
  const int waits = wcscmp(mode, L"waits") == 0;
  int shown = 0;
  /* lobra.exe counts the processes on its console as it starts: a host
     attached before that is counted as cmd would be, and lobra rightly does
     not wait. So the host attaches a while after the start, and where it was
     early (lobra printed the summary and ended) it starts lobra again and
     waits longer. Without the prompt, every attempt fails alike. */
  for (int attempt = 0; attempt < (waits ? 6 : 1) && !shown; ++attempt) {
    if (!CreateProcessW(NULL, line, NULL, NULL, input_file != INVALID_HANDLE_VALUE, flags, NULL, NULL, &start,
                        &process))
      return fail("starting lobra.exe");
    if (!waits) break;
    Sleep(250u << attempt);
    FreeConsole();
    if (AttachConsole(process.dwProcessId)) {
      for (int tries = 0; tries < 400 && !shown; ++tries) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
        shown = promptShown();
        if (!shown) Sleep(50);
      }
    }
    if (!shown) {
      FreeConsole();
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 60000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  DWORD status = 0;
  if (waits) {
    if (!shown) return fail("lobra.exe did not show the prompt on a console of its own");
    /* It waits: still running once the prompt is shown, until a key. */
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT)
      return fail("lobra.exe ended without a key");
    if (!pressAKey()) {
      TerminateProcess(process.hProcess, 99);
      return fail("pressing a key");
    }
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    return fail("lobra.exe did not end");
  }
  GetExitCodeProcess(process.hProcess, &status);
  if (status != 0) {
    fprintf(stderr, "FAIL lobra.exe ended with %lu\n", (unsigned long)status);
    return 1;
  }
  printf("ok   %ls\n", mode);
  return 0;
}
