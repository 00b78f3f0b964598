#include "formats/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lobra::formats {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
// This C++ library (the WebAssembly build's) has no floating-point to_chars:
// the same text is made from printf's shortest round-tripping digits, laid
// out as to_chars lays them out (fixed or scientific, whichever is shorter,
// fixed on a tie; an exponent of at least two digits).
namespace {

template <typename Real>
std::string shortestText(Real value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char scientific[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(scientific, sizeof scientific, "%.*e", precision, double(value));
    const Real back = sizeof(Real) == sizeof(float) ? Real(std::strtof(scientific, nullptr))
                                                    : Real(std::strtod(scientific, nullptr));
    if (back == value) break;
  }
  // Digits and decimal exponent of d.ddd e±x.
  const std::string text = scientific;
  const bool negative = text[0] == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t n = negative ? 1 : 0; n < e; ++n)
    if (text[n] != '.') digits += text[n];
  const int exponent = std::atoi(text.c_str() + e + 1);
  const std::string sign = negative ? "-" : "";

  std::string exp_text = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exp_text.size() < 2) exp_text = "0" + exp_text;
  const std::string sci = sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") +
                          "e" + (exponent < 0 ? "-" : "+") + exp_text;
  std::string fixed;
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    fixed = sign + "0." + std::string(std::size_t(-point), '0') + digits;
  } else if (std::size_t(point) >= digits.size()) {
    fixed = sign + digits + std::string(std::size_t(point) - digits.size(), '0');
  } else {
    fixed = sign + digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  }
  return fixed.size() <= sci.size() ? fixed : sci;
}

}  // namespace

std::string FormatDouble(double value) { return shortestText(value); }
std::string FormatFloat(double value) { return shortestText(static_cast<float>(value)); }
#else
std::string FormatDouble(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FormatFloat(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
  return std::string(buffer, result.ptr);
}
#endif

}  // namespace lobra::formats
