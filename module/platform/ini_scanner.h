// A streaming reader for one section of an INI file, for systems that have no
// private-profile functions of their own.
//
// It answers like the Win32 reader: section and key names compare without
// regard to ASCII case and with surrounding blanks (space, tab) ignored; only
// the first section of the wanted name is searched and the first occurrence of
// a key in it wins; a value is trimmed of blanks and loses one matching pair of
// surrounding '"' or '\'' quotes; ';' inside a value is part of it; lines end
// in LF, CRLF or a lone CR; the text is UTF-8 (BOM optional) or UTF-16 LE/BE
// with a BOM. Bytes arrive in chunks of any size and memory stays fixed: a line
// longer than the line buffer keeps its head and its last non-blank unit,
// which is all that a value or its quotes can depend on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "platform/utf.h"

namespace lobra {

// Where a scan tells what a file holds beyond the values asked for: for
// hosts that point out what the module will not read. Plain data, so that
// the module, which sets none, has no class of it; `context` is handed to
// both functions as it is.
struct IniSectionReport {
  void (*section_found)(void* context);                                   // the wanted section begins
  void (*key_seen)(void* context, std::u16string_view key, bool wanted);  // a key line in it
  void* context;
};

// One scan of a file for one section's keys: plain state, set up by
// StartIniScan and moved on by the functions below it; nothing in it is
// for its users to read or change, but the values it was given.
struct IniScan {
  // The most keys one scan looks for.
  static constexpr std::size_t kMaxKeys = 8;
  static constexpr std::size_t kLineCapacity = 4096;
  enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };

  std::u16string_view section;
  std::span<const std::u16string_view> keys;
  std::span<IniValue> values;
  bool found[kMaxKeys] = {};

  // Encoding detection needs the first up to three bytes.
  Encoding encoding = Encoding::kUnknown;
  std::uint8_t head[3] = {};
  std::size_t head_size = 0;

  // Decoder state.
  std::uint8_t pending_byte = 0;  // first byte of a UTF-16 unit
  bool has_pending_byte = false;
  Utf8Decoder utf8;

  // The current line.
  char16_t line[kLineCapacity];
  std::size_t line_size = 0;
  bool line_overflow = false;
  char16_t overflow_last = 0;  // last non-blank unit past the buffer
  bool after_cr = false;

  bool in_section = false;
  bool section_done = false;
  bool settled = false;  // every answer known: the rest of the file can be skipped
  const IniSectionReport* report = nullptr;
};

// Sets `scan` to look for `keys` in `section`; results land in `values`
// (same index), empty until found. All three must outlive the scan.
void StartIniScan(IniScan& scan, std::u16string_view section, std::span<const std::u16string_view> keys,
                  std::span<IniValue> values);

// Takes the next bytes of the file. Returns false once every answer is
// settled (all keys found or the section has ended): the rest of the file
// can be skipped.
bool FeedIniScan(IniScan& scan, const std::uint8_t* data, std::size_t size);

// Ends the file: flushes a last line without a line break.
void FinishIniScan(IniScan& scan);

// Reports the section and its key lines to `report` (not null, and it must
// outlive the scan); the scan then reads to the end of the section. Inline,
// so that it is compiled where a host reports, not into the module.
inline void ReportIniScan(IniScan& scan, const IniSectionReport* report) {
  scan.report = report;
  // With a report only the section's end settles the scan.
  scan.settled = scan.section_done;
}

}  // namespace lobra
