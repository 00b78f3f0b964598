// The per-OS layer: everything the module needs from the operating system.
//
// Two things live here and nowhere else: reading values from the host's INI
// settings file, and the user's decimal separator. On Windows both are the
// real Win32 calls (GetPrivateProfileStringW, GetLocaleInfoEx); on other
// systems a reader of our own that answers the same way.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lobra {

// The value text of one key of an INI file, in the platform reader's buffer
// of 2048 UTF-16 units: a value longer than 2047 units arrives cut to its
// first 2047.
inline constexpr std::size_t kIniValueCapacity = 2048;

struct IniValue {
  char16_t text[kIniValueCapacity];
  std::size_t length;

  std::u16string_view view() const { return {text, length}; }
};

// Looks up every key of `keys` in section `section` of the INI file at `path`
// (NUL-terminated UTF-16, passed to the platform unchanged; an empty path
// names no file) and writes its value text into the slot of the same index in
// `values`. A missing file, section or key yields an empty text. Section and
// key names match without regard to case. Releases the platform's cached
// copy of the file before returning. Writes nothing to the file.
void ReadProfileStrings(const char16_t* path, const char16_t* section, std::span<const char16_t* const> keys,
                        std::span<IniValue> values);

// The decimal separator of the locale in force on the thread of the first
// call, as it was then, or '.' when that locale gives none or more than one
// character. The module makes that first call while it loads, on the thread
// that loads it (plugin/exports.cpp); a program that never reads a number
// never looks the locale up. On Windows the locale is the thread's
// (GetThreadLocale: the user's unless the thread was given another with
// SetThreadLocale); elsewhere it is the one the thread has taken for itself
// (uselocale), else the process's numeric locale when the program has set
// one other than C, else the user's as the environment names it (LC_ALL,
// LC_NUMERIC, LANG). Kept in plain atomic data, not a function-local static:
// the guarded initialisation of one takes a thread-local storage slot of the
// Windows run time that unloading the DLL never gives back.
char16_t UserDecimalSeparator() noexcept;

// The separator as the locale gives it now, read afresh on every call (each
// platform's own; UserDecimalSeparator keeps the first answer).
char16_t ReadDecimalSeparator() noexcept;

}  // namespace lobra
