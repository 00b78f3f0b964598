// Reading the five settings (see generator_settings.h) from the host's INI
// settings file, section "Setup".
//
// Whatever the file does not supply, or supplies in a form that does not
// parse, keeps its default. Values are not range-checked: the generator gives
// every value a meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lobra/generator_settings.h"

namespace lobra {

// Starts from the defaults and overwrites every field that the settings file
// at `path` (NUL-terminated UTF-16; empty names no file) supplies in a form
// that parses. Throws only when memory runs out.
GeneratorSettings LoadSettings(const char16_t* path);

// Integer value: leading spaces, an optional sign, then decimal digits in the
// signed 32-bit range, or hexadecimal digits after "$", "x", "X", "0x" or "0X"
// forming a 32-bit pattern (at most eight significant digits; a '-' negates
// with wrap-around). Nothing may follow the digits. Anything else gives
// `fallback`.
std::int32_t ParseInteger(std::u16string_view text, std::int32_t fallback) noexcept;

// The same two parses, saying that a text does not parse instead of falling
// back: for hosts that show which values took their default, and why.
std::optional<std::int32_t> TryParseInteger(std::u16string_view text) noexcept;
std::optional<double> TryParseFloat(std::u16string_view text, char16_t separator) noexcept;

// Reads `text`, the value of setting `index` in the file, into its field of
// `settings` with that setting's parser (`separator` serves "Depth"). A text
// that does not parse leaves the field as it was. The one place that knows
// which parser reads which key: the module and every host use it.
ValueReading ReadSettingValue(GeneratorSettings& settings, SettingIndex index, std::u16string_view text,
                              char16_t separator) noexcept;

// Boolean value: an integer as above, false when it is 0. Words do not parse.
bool ParseBoolean(std::u16string_view text, bool fallback) noexcept;

// Decimal number with `separator` as the decimal separator: optional spaces
// around it, an optional sign, digits with an optional fraction and an
// optional exponent ("e" or "E", optional sign). A value beyond the double
// range, or any other text, gives `fallback`; a value too small for a double
// becomes zero.
double ParseFloat(std::u16string_view text, double fallback, char16_t separator) noexcept;

}  // namespace lobra
