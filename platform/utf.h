// Conversions between the module's UTF-16 strings and the UTF-8 that POSIX
// file systems and terminals use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lobra {

// Returns nothing for text with an unpaired surrogate: such a path names no
// file anywhere.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace lobra
