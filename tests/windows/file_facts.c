/* A file's Windows facts for the tests: its attributes and the permissions
   of its security descriptor, written as SDDL; or sets those permissions.
   Usage: file_facts PATH            prints "ATTRIBUTES DACL"
          file_facts PATH SDDL       sets the DACL given in SDDL */
#include <windows.h>
// sddl.h needs windows.h before it.
#include <sddl.h>
#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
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
