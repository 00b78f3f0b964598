// Reading the five settings (see generator_settings.h) from the host's INI
// settings file, section "Setup".
//
// Whatever the file does not supply, or supplies in a form that does not
// parse, keeps its default. Values are not range-checked: the generator gives
// every value a meaning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plain/generator_settings.h"

namespace lobra {

// The section and the keys as the module's UTF-16 reader takes them:
// NUL-terminated, widened from plain/generator_settings.h at compile time.
// The one place they are widened: the module and the library's readers both
// use these.
namespace wide_names {
inline constexpr std::size_t kCapacity = 16;
using Name = std::array<char16_t, kCapacity>;
constexpr Name Widen(std::string_view ascii) {
  Name wide{};
  for (std::size_t n = 0; n < ascii.size() && n + 1 < kCapacity; ++n)
    wide[n] = static_cast<char16_t>(ascii[n]);
  return wide;
}
inline constexpr Name kSection = Widen(kSettingsSection);
inline constexpr std::array<Name, kSettingCount> kKeys = [] {
  std::array<Name, kSettingCount> keys{};
  for (int k = 0; k < kSettingCount; ++k) keys[k] = Widen(kSettingKeys[k]);
  return keys;
}();
static_assert(kSettingsSection.size() < kCapacity);
static_assert([] {
  for (std::string_view key : kSettingKeys)
    if (key.size() >= kCapacity) return false;
  return true;
}());
}  // namespace wide_names

inline constexpr std::u16string_view kWideSection{wide_names::kSection.data(), kSettingsSection.size()};
// NUL-terminated, for ReadProfileStrings.
inline constexpr std::array<const char16_t*, kSettingCount> kWideKeys = [] {
  std::array<const char16_t*, kSettingCount> keys{};
  for (int k = 0; k < kSettingCount; ++k) keys[k] = wide_names::kKeys[k].data();
  return keys;
}();
inline constexpr std::array<std::u16string_view, kSettingCount> kWideKeyViews = [] {
  std::array<std::u16string_view, kSettingCount> keys{};
  for (int k = 0; k < kSettingCount; ++k) keys[k] = {wide_names::kKeys[k].data(), kSettingKeys[k].size()};
  return keys;
}();

// Starts from the defaults and overwrites every field that the settings file
// at `path` (NUL-terminated UTF-16; empty names no file) supplies in a form
// that parses. Throws only when memory runs out.
GeneratorSettings LoadSettings(const char16_t* path);

// The same, or nothing when memory runs out, without raising an exception:
// what the module's exec calls. The first exception raised in a Windows DLL
// sets up its run time's per-thread exception state, which takes a
// thread-local storage slot that unloading the DLL never gives back.
std::optional<GeneratorSettings> TryLoadSettings(const char16_t* path) noexcept;

// Reads `text`, the value of setting `index` in the file, into its field of
// `settings` with that setting's parser; a text that does not parse leaves
// the field as it was. The one place that knows which parser reads which
// key: the module and every host use it.
//
// Integer keys (Type, Aspect rate, Count): leading spaces, an optional sign,
// then decimal digits in the signed 32-bit range, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" forming a 32-bit pattern (at most eight
// significant digits; a '-' negates with wrap-around). Nothing may follow the
// digits.
//
// Crystallized: an integer as above, off when it is 0. Words do not parse.
//
// Depth: a decimal number with `separator` as the decimal separator:
// optional spaces around it, an optional sign, digits with an optional
// fraction and an optional exponent ("e" or "E", optional sign). A value
// beyond the double range does not parse; a value too small for a double
// becomes zero.
ValueReading ReadSettingValue(GeneratorSettings& settings, SettingIndex index, std::u16string_view text,
                              char16_t separator) noexcept;

}  // namespace lobra
