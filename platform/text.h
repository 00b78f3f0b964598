// The small rules of text that every reader of names and values follows,
// each written once: ASCII case folding, which never asks the locale (the
// settings file's names match the same way in every locale), and the blanks
// around a name or value. For the UTF-16 texts of the module and the UTF-8
// texts of hosts alike.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace lobra {

// 'A' to 'Z' as 'a' to 'z'; every other unit as it is.
template <typename Char>
constexpr Char AsciiLower(Char c) noexcept {
  return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

// Whether two texts are equal once ASCII letters are folded.
template <typename Char>
constexpr bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a,
                                      std::basic_string_view<Char> b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](Char x, Char y) { return AsciiLower(x) == AsciiLower(y); });
}
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  return EqualIgnoringAsciiCase<char>(a, b);
}

// `text` with ASCII letters folded.
inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The blanks that surround names and values in a settings line: space and tab.
template <typename Char>
constexpr bool IsBlank(Char c) noexcept {
  return c == Char(' ') || c == Char('\t');
}

// `text` without the blanks at either end.
template <typename Char>
constexpr std::basic_string_view<Char> TrimBlanks(std::basic_string_view<Char> text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view TrimBlanks(std::string_view text) noexcept { return TrimBlanks<char>(text); }

}  // namespace lobra
