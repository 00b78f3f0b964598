#include "cli/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "platform/utf.h"

namespace lobra::cli {
namespace {

/* The decimal separator of the user's locale, as the module reads numbers
   with it, in UTF-8. */
const std::string& localeSeparator() {
  static const std::string separator =
      Utf16ToUtf8(std::u16string(1, LocaleDecimalSeparator())).value_or(std::string("."));
  return separator;
}

/* A range's number text with the locale's separator, if it has another, made
   a point. */
std::string withPoint(const std::string& text) {
  std::string t = std::string(TrimBlanks(text));
  const std::string& separator = localeSeparator();
  if (separator != ".")
    for (auto at = t.find(separator); at != std::string::npos; at = t.find(separator, at + 1))
      t.replace(at, separator.size(), ".");
  return t;
}

}  // namespace

std::optional<double> DecimalNumber(const std::string& text) {
  if (!NumberWithSeparator(TrimBlanks(text), LocaleDecimalSeparator())) return std::nullopt;
  std::string t = withPoint(text);
  if (t[0] == '+') t.erase(0, 1);
  double v = 0;
  // A number too small for a double is one the module reads as zero.
  if (std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc::result_out_of_range)
    return t[0] == '-' ? -0.0 : 0.0;
  return v;
}

int DecimalsOf(const std::string& text) {
  const std::string t = withPoint(text);
  const auto e = t.find_first_of("eE");
  const auto point = t.find('.');
  long decimals = point == std::string::npos || point > e ? 0 : long(std::min(e, t.size()) - point - 1);
  if (e != std::string::npos) decimals -= std::strtol(t.c_str() + e + 1, nullptr, 10);
  return int(std::clamp(decimals, 0L, 400L));
}

std::string InLocale(std::string text) {
  if (const auto point = text.find('.'); point != std::string::npos)
    text.replace(point, 1, localeSeparator());
  return text;
}

std::string RangeValue(double value, int decimals) {
  {
    // Rounded as decimal text first: the value read back from it is the
    // nearest double to the rounded value, whatever the decimals. The text
    // of the largest double with the most decimals fits.
    char rounded[800];
    std::snprintf(rounded, sizeof rounded, "%.*f", decimals, value);
    std::from_chars(rounded, rounded + std::strlen(rounded), value);
    if (value == 0) value = 0;  // no "-0"
  }
  std::string text;
  if (decimals <= 17 && std::fabs(value) < 1e15) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    text = buffer;
    if (text.find('.') != std::string::npos) {
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
  } else {
    text = ShortestText(value);
  }
  return InLocale(std::move(text));
}

std::string InLocaleIfNumber(const SettingInfo* setting, const std::string& text) {
  if (setting == nullptr || setting->kind != SettingKind::kNumber) return text;
  return NumberWithSeparator(TrimBlanks(text), LocaleDecimalSeparator()).value_or(text);
}

std::string ValueForModule(const std::string& key, const std::string& text) {
  return InLocaleIfNumber(FindSetting(key), text);
}

}  // namespace lobra::cli
