// Conversions between the module's UTF-16 strings and the UTF-8 that POSIX
// file systems and terminals use.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lobra {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

// UTF-8 read a byte at a time: every well-formed character becomes its UTF-16
// units, and every malformed sequence one U+FFFD: a byte that starts nothing,
// a sequence cut short (by a byte that does not continue it, or by the end
// of the text), an overlong form, a surrogate, a value beyond U+10FFFF. The
// one UTF-8 decoder of the tree: the module's settings reader and every
// conversion of a host's text use it, so a text reads alike from a file and
// from a host.
class Utf8Decoder {
 public:
  // Takes one byte; `put(char16_t)` is called for each unit it completes.
  template <typename Put>
  void add(unsigned char byte, Put&& put) {
    if (needed_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (byte & 0x3F);
        if (--needed_ == 0) {
          const bool valid = cp_ >= min_ && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
          putCodePoint(valid ? cp_ : char32_t(kReplacementCharacter), put);
        }
        return;
      }
      needed_ = 0;
      put(kReplacementCharacter);
      // This byte starts something new.
    }
    if (byte < 0x80) {
      put(char16_t(byte));
    } else if ((byte & 0xE0) == 0xC0) {
      start(byte & 0x1F, 1, 0x80);
    } else if ((byte & 0xF0) == 0xE0) {
      start(byte & 0x0F, 2, 0x800);
    } else if ((byte & 0xF8) == 0xF0) {
      start(byte & 0x07, 3, 0x10000);
    } else {
      put(kReplacementCharacter);
    }
  }

  // Ends the text: a character cut short becomes U+FFFD.
  template <typename Put>
  void finish(Put&& put) {
    if (needed_ > 0) {
      needed_ = 0;
      put(kReplacementCharacter);
    }
  }

  // Whether the bytes so far end inside a character.
  bool inCharacter() const noexcept { return needed_ > 0; }

 private:
  void start(char32_t bits, int needed, char32_t least) {
    cp_ = bits;
    needed_ = needed;
    min_ = least;
  }
  template <typename Put>
  static void putCodePoint(char32_t cp, Put& put) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(char16_t(0xD800 + (cp >> 10)));
      put(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      put(char16_t(cp));
    }
  }

  char32_t cp_ = 0;   // the code point so far
  int needed_ = 0;    // continuation bytes still expected
  char32_t min_ = 0;  // the least code point of this length: below it the form is overlong
};

// Returns nothing for text with an unpaired surrogate: such a path names no
// file anywhere.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// The same into `out`, without allocating: the number of bytes written, or
// nothing for an unpaired surrogate or when `out` is too small.
std::optional<std::size_t> Utf16ToUtf8(std::u16string_view text, std::span<char> out);

// Each malformed UTF-8 sequence becomes one U+FFFD (Utf8Decoder).
std::u16string Utf8ToUtf16(std::string_view text);

// True when `text` is well-formed UTF-8 that a UTF-16 name can carry.
bool IsValidUtf8(std::string_view text);

// A file-system path from UTF-8 text, on every platform.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace lobra
