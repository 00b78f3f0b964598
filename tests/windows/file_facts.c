/* A file's Windows facts for the tests: its attributes and the permissions
   of its security descriptor, written as SDDL; or sets those permissions;
   or the system's words for an error code, as lobra is to say them.
   Usage: file_facts PATH            prints "ATTRIBUTES DACL"
          file_facts PATH SDDL       sets the DACL given in SDDL
          file_facts --message CODE  prints the text of error CODE, without
                                     its closing full stop
          file_facts --hold PATH UNTIL  holds PATH open to no one else,
                                     prints "held", and lets go once the
                                     file UNTIL is there (a minute at most) */
#include <windows.h>
// sddl.h needs windows.h before it.
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"--message") == 0) {
    wchar_t* text = NULL;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, NULL,
        (DWORD)_wtoi(argv[2]), 0, (wchar_t*)&text, 0, NULL);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.'))
      text[--length] = 0;
    if (length == 0) return 1;
    wprintf(L"%ls\n", text);
    LocalFree(text);
    return 0;
  }
  if (argc == 4 && wcscmp(argv[1], L"--hold") == 0) {
    const HANDLE h = CreateFileW(argv[2], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return 1;
    wprintf(L"held\n");
    fflush(stdout);
    for (int tenth = 0; tenth < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++tenth)
      Sleep(100);
    CloseHandle(h);
    return 0;
  }
  if (argc == 3) {
    PSECURITY_DESCRIPTOR sd = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[2], SDDL_REVISION_1, &sd, NULL)) return 2;
    const BOOL ok = SetFileSecurityW(argv[1], DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    return ok ? 0 : 1;
  }
  if (argc != 2) return 2;
  const DWORD attributes = GetFileAttributesW(argv[1]);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
  DWORD needed = 0;
  GetFileSecurityW(argv[1], DACL_SECURITY_INFORMATION, NULL, 0, &needed);
  PSECURITY_DESCRIPTOR sd = needed ? LocalAlloc(LMEM_FIXED, needed) : NULL;
  wchar_t* text = NULL;
  if (sd != NULL && GetFileSecurityW(argv[1], DACL_SECURITY_INFORMATION, sd, needed, &needed))
    ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                         &text, NULL);
  wprintf(L"%s%s%s%s %ls\n", attributes & FILE_ATTRIBUTE_READONLY ? L"R" : L"-",
          attributes & FILE_ATTRIBUTE_HIDDEN ? L"H" : L"-", attributes & FILE_ATTRIBUTE_SYSTEM ? L"S" : L"-",
          attributes & FILE_ATTRIBUTE_ARCHIVE ? L"A" : L"-", text != NULL ? text : L"(none)");
  LocalFree(text);
  LocalFree(sd);
  return 0;
}
