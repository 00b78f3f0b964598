// Windows side of the platform layer: the private-profile functions and the
// user's locale.
#include <windows.h>

#include "platform/platform.h"

namespace lobra {
namespace {

/* The user's decimal separator, or '.' when it is not exactly one character. */
char16_t ReadDecimalSeparator() noexcept {
  wchar_t buffer[8] = {};
  const int written = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
  return written == 2 ? static_cast<char16_t>(buffer[0]) : u'.';
}

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

char16_t UserDecimalSeparator() noexcept {
  static const char16_t separator = ReadDecimalSeparator();
  return separator;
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
