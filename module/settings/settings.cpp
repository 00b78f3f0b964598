#include "settings/settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.h"

namespace lobra {
namespace {

// Significant digits handed to the decimal converter. Correct rounding of a
// double never needs more than 767; a truncated tail is represented by one
// sticky non-zero digit.
constexpr std::size_t kMaxSignificantDigits = 800;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hexValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

/* Parse a whole text as a signed 32-bit integer, or nothing. */
std::optional<std::int32_t> tryParseInteger(std::u16string_view s) {
  std::size_t pos = 0;
  while (pos < s.size() && s[pos] == u' ') ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) negative = s[pos++] == u'-';

  bool hex = false;
  if (pos < s.size() && (s[pos] == u'$' || s[pos] == u'x' || s[pos] == u'X')) {
    hex = true;
    pos += 1;
  } else if (pos + 1 < s.size() && s[pos] == u'0' && (s[pos + 1] == u'x' || s[pos + 1] == u'X')) {
    hex = true;
    pos += 2;
  }
  if (pos == s.size()) return std::nullopt;

  if (hex) {
    std::uint32_t pattern = 0;
    int significant = 0;
    for (; pos < s.size(); ++pos) {
      const int digit = hexValue(s[pos]);
      if (digit < 0) return std::nullopt;
      if (significant == 0 && digit == 0) continue;  // leading zeros are free
      if (++significant > 8) return std::nullopt;
      pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  std::uint64_t magnitude = 0;
  for (; pos < s.size(); ++pos) {
    if (!isDigit(s[pos])) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[pos] - u'0');
    if (magnitude > 2147483648u) return std::nullopt;
  }
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  if (magnitude > 2147483647u) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

/* A decimal number's parts as the text writes them. */
struct DecimalText {
  bool negative = false;
  std::u16string_view integer, fraction;  // digits
  std::int64_t exponent = 0;              // saturated far beyond any double's range
};

/* The grammar of a decimal number: blanks, a sign, digits with `separator`
   and a fraction, an exponent, blanks; nothing else. */
std::optional<DecimalText> scanDecimal(std::u16string_view s, char16_t separator) {
  DecimalText d;
  std::size_t pos = 0;
  while (pos < s.size() && s[pos] == u' ') ++pos;
  if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) d.negative = s[pos++] == u'-';
  auto digits = [&] {
    const std::size_t begin = pos;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
    return s.substr(begin, pos - begin);
  };
  d.integer = digits();
  if (pos < s.size() && s[pos] == separator) {
    ++pos;
    d.fraction = digits();
  }
  if (d.integer.empty() && d.fraction.empty()) return std::nullopt;
  if (pos < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
    ++pos;
    bool exp_negative = false;
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) exp_negative = s[pos++] == u'-';
    const std::u16string_view exponent = digits();
    if (exponent.empty()) return std::nullopt;
    for (const char16_t c : exponent)
      if (d.exponent < 1000000000) d.exponent = d.exponent * 10 + (c - u'0');
    if (exp_negative) d.exponent = -d.exponent;
  }
  while (pos < s.size() && s[pos] == u' ') ++pos;
  if (pos != s.size()) return std::nullopt;
  return d;
}

/* The double nearest to `d`, correctly rounded: its significant digits
   (leading zeros dropped, at most kMaxSignificantDigits and a sticky digit
   for a non-zero tail) as scientific text for the converter. Beyond the
   doubles' range it is nothing; below it, a zero of its sign. */
std::optional<double> nearestDouble(const DecimalText& d) {
  char buffer[kMaxSignificantDigits + 32];
  std::size_t used = 0;
  if (d.negative) buffer[used++] = '-';
  std::int64_t lead_exponent = static_cast<std::int64_t>(d.integer.size()) - 1;
  std::size_t kept = 0;
  bool sticky = false;
  auto take = [&](char16_t c) {
    if (kept == 0 && c == u'0') {
      --lead_exponent;
      return;
    }
    if (kept < kMaxSignificantDigits) {
      if (kept == 1) buffer[used++] = '.';
      buffer[used++] = static_cast<char>(c);
      ++kept;
    } else if (c != u'0') {
      sticky = true;
    }
  };
  for (const char16_t c : d.integer) take(c);
  for (const char16_t c : d.fraction) take(c);
  const double zero = d.negative ? -0.0 : 0.0;
  if (kept == 0) return zero;
  if (sticky) buffer[used++] = '1';
  lead_exponent += d.exponent;

  if (lead_exponent > 400) return std::nullopt;
  if (lead_exponent < -400) return zero;
  buffer[used++] = 'e';
  const auto [end, ec] = std::to_chars(buffer + used, buffer + sizeof buffer, lead_exponent);
  (void)ec;
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
  // This C++ library (the WebAssembly build's) has no floating-point
  // from_chars; strtod reads the same plain scientific text correctly
  // rounded, and the "C" locale is the only one there.
  *end = '\0';
  char* stop = nullptr;
  const double value = std::strtod(buffer, &stop);
  if (stop != end || std::isinf(value)) return std::nullopt;
  return value;  // an underflow is a zero of the right sign, as below
#else
  double value = 0.0;
  const auto result = std::from_chars(buffer, end, value, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    if (lead_exponent > 0) return std::nullopt;
    return zero;
  }
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
#endif
}

/* Parse a whole text as a decimal double, or nothing. */
std::optional<double> tryParseFloat(std::u16string_view s, char16_t separator) {
  const std::optional<DecimalText> d = scanDecimal(s, separator);
  if (!d) return std::nullopt;
  return nearestDouble(*d);
}

}  // namespace

ValueReading ReadSettingValue(GeneratorSettings& settings, SettingIndex index, std::u16string_view text,
                              char16_t separator) noexcept {
  if (text.empty()) return ValueReading::kNoText;
  if (index == SettingIndex::kDepth) {
    const std::optional<double> depth = tryParseFloat(text, separator);
    if (!depth) return ValueReading::kNotANumber;
    settings.Depth = *depth;
    return ValueReading::kRead;
  }
  const std::optional<std::int32_t> value = tryParseInteger(text);
  if (!value) return ValueReading::kNotAnInteger;
  switch (index) {
    case SettingIndex::kType:
      settings.Type = *value;
      break;
    case SettingIndex::kAspectRate:
      settings.AspectRate = *value;
      break;
    case SettingIndex::kCount:
      settings.Count = *value;
      break;
    default:
      settings.Crystallized = *value != 0;
      break;
  }
  return ValueReading::kRead;
}

std::optional<GeneratorSettings> TryLoadSettings(const char16_t* path) noexcept {
  GeneratorSettings settings;
  // From malloc, not new: new reports exhausted memory with an exception.
  struct Free {
    void operator()(IniValue* values) const { std::free(values); }
  };
  const std::unique_ptr<IniValue, Free> texts(
      static_cast<IniValue*>(std::malloc(kSettingCount * sizeof(IniValue))));  // filled by the reader
  if (texts == nullptr) return std::nullopt;
  const std::span<IniValue> values(texts.get(), kSettingCount);
  ReadProfileStrings(path, kWideSection.data(), kWideKeys, values);
  const char16_t separator = UserDecimalSeparator();
  for (int k = 0; k < kSettingCount; ++k)
    ReadSettingValue(settings, static_cast<SettingIndex>(k), values[k].view(), separator);
  return settings;
}

GeneratorSettings LoadSettings(const char16_t* path) {
  const std::optional<GeneratorSettings> settings = TryLoadSettings(path);
  if (!settings) throw std::bad_alloc();
  return *settings;
}

}  // namespace lobra
