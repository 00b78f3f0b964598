#include "platform/utf.h"

#include <algorithm>

namespace lobra {

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');  // at most three bytes a UTF-16 unit
  const std::optional<std::size_t> size = Utf16ToUtf8(text, out);
  if (!size) return std::nullopt;
  out.resize(*size);
  return out;
}

std::optional<std::size_t> Utf16ToUtf8(std::u16string_view text, std::span<char> out) {
  std::size_t used = 0;
  auto put = [&](char32_t byte) {
    if (used == out.size()) return false;
    out[used++] = static_cast<char>(byte);
    return true;
  };
  for (std::size_t n = 0; n < text.size(); ++n) {
    // A run of ASCII, the usual path, byte for unit.
    const std::size_t ascii_end = std::min(text.size(), n + (out.size() - used));
    while (n < ascii_end && text[n] < 0x80) out[used++] = static_cast<char>(text[n++]);
    if (n == text.size()) break;
    char32_t cp = text[n];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (n + 1 == text.size() || text[n + 1] < 0xDC00 || text[n + 1] > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++n] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    bool fits;
    if (cp < 0x80) {
      fits = put(cp);
    } else if (cp < 0x800) {
      fits = put(0xC0 | (cp >> 6)) && put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      fits = put(0xE0 | (cp >> 12)) && put(0x80 | ((cp >> 6) & 0x3F)) && put(0x80 | (cp & 0x3F));
    } else {
      fits = put(0xF0 | (cp >> 18)) && put(0x80 | ((cp >> 12) & 0x3F)) && put(0x80 | ((cp >> 6) & 0x3F)) &&
             put(0x80 | (cp & 0x3F));
    }
    if (!fits) return std::nullopt;
  }
  return used;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  Utf8Decoder decoder;
  const auto put = [&out](char16_t unit) { out += unit; };
  for (const char c : text) decoder.add(static_cast<unsigned char>(c), put);
  decoder.finish(put);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const std::optional<std::string> back = Utf16ToUtf8(Utf8ToUtf16(text));
  return back && *back == text;
}

}  // namespace lobra
