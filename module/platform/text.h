// The small rules of text that every reader of names and values follows,
// each written once: ASCII case folding, which never asks the locale (the
// settings file's names match the same way in every locale), and the blanks
// around a name or value, and the quotes around a value. For the UTF-16 texts of the module and the UTF-8
// texts of hosts alike.
#pragma once

#include <algorithm>
#include <cstddef>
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

// Whether a value that begins with `first`, ends with `last` and is `length`
// units long stands in one pair of matching quotes, '"' or '\'', which a
// settings line's reader takes off. The last unit is given apart from the
// first for a reader that holds only the head of a long value.
template <typename Char>
constexpr bool InMatchingQuotes(Char first, Char last, std::size_t length) noexcept {
  return length >= 2 && (first == Char('"') || first == Char('\'')) && last == first;
}

// A settings line's value as it is read: without the blanks at either end,
// then without one pair of matching quotes around it (the blanks inside the
// quotes stay).
template <typename Char>
constexpr std::basic_string_view<Char> ValueAsRead(std::basic_string_view<Char> text) noexcept {
  text = TrimBlanks(text);
  if (!text.empty() && InMatchingQuotes(text.front(), text.back(), text.size()))
    text = text.substr(1, text.size() - 2);
  return text;
}
constexpr std::string_view ValueAsRead(std::string_view text) noexcept { return ValueAsRead<char>(text); }

}  // namespace lobra
