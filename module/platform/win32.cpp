// Windows side of the platform layer: the private-profile functions and the
// locale of the thread that loads the module.
#include <windows.h>

#include "platform/platform.h"

namespace lobra {
namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

/* The decimal separator of the calling thread's locale (the user's unless
   the thread has been given another with SetThreadLocale), or '.' when it
   is not exactly one character. */
char16_t ReadDecimalSeparator() noexcept {
  wchar_t buffer[8] = {};
  const int written = GetLocaleInfoW(GetThreadLocale(), LOCALE_SDECIMAL, buffer, 8);
  return written == 2 && buffer[0] != 0 ? static_cast<char16_t>(buffer[0]) : u'.';
}

void ReadProfileStrings(const char16_t* path, const char16_t* section, std::span<const char16_t* const> keys,
                        std::span<IniValue> values) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    IniValue& out = values[k];
    const DWORD got =
        GetPrivateProfileStringW(wide(section), wide(keys[k]), L"", reinterpret_cast<wchar_t*>(out.text),
                                 static_cast<DWORD>(kIniValueCapacity), wide(path));
    out.length = got < kIniValueCapacity ? got : kIniValueCapacity - 1;
  }
  // Releases the platform's cached copy of the file; writes nothing.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, wide(path));
}

}  // namespace lobra
