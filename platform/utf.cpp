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
  std::size_t n = 0;
  while (n < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[n]);
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    bool ok = extra >= 0 && n + extra < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[n + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (ok) ok = cp >= kMin[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
      out += char16_t(0xFFFD);
      ++n;
      continue;
    }
    n += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const std::optional<std::string> back = Utf16ToUtf8(Utf8ToUtf16(text));
  return back && *back == text;
}

}  // namespace lobra
