// Conversions between the module's UTF-16 strings and the UTF-8 that POSIX
// file systems and terminals use.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lobra {

// Returns nothing for text with an unpaired surrogate: such a path names no
// file anywhere.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// The same into `out`, without allocating: the number of bytes written, or
// nothing for an unpaired surrogate or when `out` is too small.
std::optional<std::size_t> Utf16ToUtf8(std::u16string_view text, std::span<char> out);

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// True when `text` is well-formed UTF-8 that a UTF-16 name can carry.
bool IsValidUtf8(std::string_view text);

// A file-system path from UTF-8 text, on every platform.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace lobra
