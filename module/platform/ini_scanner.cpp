#include "platform/ini_scanner.h"

#include <algorithm>
#include <cassert>

#include "platform/text.h"

namespace lobra {

namespace {

using Encoding = IniScan::Encoding;
constexpr std::size_t kLineCapacity = IniScan::kLineCapacity;

/* Whether every answer is known now. */
void updateSettled(IniScan& scan) {
  scan.settled = scan.section_done;
  if (scan.settled || scan.report != nullptr) return;  // a report sees the whole section
  for (std::size_t k = 0; k < scan.keys.size(); ++k)
    if (!scan.found[k]) return;
  scan.settled = true;
}

/* Reads the line just ended: a section's name, or a key and its value. */
void endLine(IniScan& scan) {
  std::u16string_view line(scan.line, scan.line_size);
  const bool overflow = scan.line_overflow;
  const char16_t tail = scan.overflow_last;
  scan.line_size = 0;
  scan.line_overflow = false;
  scan.overflow_last = 0;

  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  if (line.empty() || scan.settled) return;

  if (line.front() == u'[') {
    std::u16string_view name = line.substr(1);
    name = name.substr(0, name.find(u']'));
    if (scan.in_section) {
      scan.section_done = true;  // only the first section of that name counts
      updateSettled(scan);
    } else if (EqualIgnoringAsciiCase(TrimBlanks(name), scan.section)) {
      scan.in_section = true;
      if (scan.report != nullptr) scan.report->section_found(scan.report->context);
    }
    return;
  }
  if (!scan.in_section) return;

  const std::size_t eq = line.find(u'=');
  const std::u16string_view key = TrimBlanks(line.substr(0, eq));
  if (scan.report != nullptr && line.front() != u';') {
    bool known = false;
    for (const std::u16string_view wanted : scan.keys) known = known || EqualIgnoringAsciiCase(key, wanted);
    scan.report->key_seen(scan.report->context, key, known);
  }
  std::size_t k = 0;
  while (k < scan.keys.size() && (scan.found[k] || !EqualIgnoringAsciiCase(key, scan.keys[k]))) ++k;
  if (k == scan.keys.size()) return;
  scan.found[k] = true;
  updateSettled(scan);
  IniValue& out = scan.values[k];
  out.length = 0;
  if (eq == std::u16string_view::npos) return;  // a key with no '=' has an empty value

  std::u16string_view value = line.substr(eq + 1);
  if (!overflow || tail == 0) {
    value = ValueAsRead(value);
  } else {
    // The value's true last unit lies past the line buffer: only its head
    // and that unit are known, so only the head loses its blanks and quote.
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    if (!value.empty() && InMatchingQuotes(value.front(), tail, value.size() + 1)) value.remove_prefix(1);
  }
  out.length = std::min(value.size(), kIniValueCapacity - 1);
  std::copy_n(value.begin(), out.length, out.text);
  out.text[out.length] = 0;
}

/* Takes one UTF-16 unit of the text: a line break ends the line. */
void putUnit(IniScan& scan, char16_t unit) {
  if (unit == u'\n' && scan.after_cr) {
    scan.after_cr = false;  // second half of a CRLF
    return;
  }
  scan.after_cr = unit == u'\r';
  if (unit == u'\n' || unit == u'\r') {
    endLine(scan);
    return;
  }
  if (scan.line_size < kLineCapacity) {
    scan.line[scan.line_size++] = unit;
  } else {
    scan.line_overflow = true;
    if (!IsBlank(unit)) scan.overflow_last = unit;
  }
}

/* Takes a run of ASCII that holds no line break, at once. */
void putAsciiRun(IniScan& scan, const std::uint8_t* text, std::size_t size) {
  scan.after_cr = false;
  const std::size_t fits = std::min(size, kLineCapacity - scan.line_size);
  std::copy_n(text, fits, scan.line + scan.line_size);
  scan.line_size += fits;
  if (fits == size) return;
  scan.line_overflow = true;
  for (std::size_t n = fits; n < size; ++n)
    if (!IsBlank(text[n])) scan.overflow_last = text[n];
}

/* Takes one byte of the file, in its encoding. */
void decode(IniScan& scan, std::uint8_t byte) {
  if (scan.encoding == Encoding::kUtf16Le || scan.encoding == Encoding::kUtf16Be) {
    if (!scan.has_pending_byte) {
      scan.pending_byte = byte;
      scan.has_pending_byte = true;
      return;
    }
    scan.has_pending_byte = false;
    char16_t unit = scan.encoding == Encoding::kUtf16Le ? char16_t(scan.pending_byte | (byte << 8))
                                                        : char16_t((scan.pending_byte << 8) | byte);
    putUnit(scan, unit);
    return;
  }

  // UTF-8; every malformed sequence becomes one replacement character.
  scan.utf8.add(byte, [&scan](char16_t unit) { putUnit(scan, unit); });
}

}  // namespace

void StartIniScan(IniScan& scan, std::u16string_view section, std::span<const std::u16string_view> keys,
                  std::span<IniValue> values) {
  assert(keys.size() <= IniScan::kMaxKeys && keys.size() == values.size());
  scan.section = section;
  scan.keys = keys;
  scan.values = values;
  for (IniValue& v : scan.values) v.length = 0;
  updateSettled(scan);
}

bool FeedIniScan(IniScan& scan, const std::uint8_t* data, std::size_t size) {
  for (std::size_t n = 0; n < size; ++n) {
    if (scan.encoding == Encoding::kUnknown) {
      scan.head[scan.head_size++] = data[n];
      // Wait for enough bytes to tell a BOM from text.
      if (scan.head_size < 2) continue;
      if (scan.head[0] == 0xFF && scan.head[1] == 0xFE) {
        scan.encoding = Encoding::kUtf16Le;
        scan.head_size = 0;
      } else if (scan.head[0] == 0xFE && scan.head[1] == 0xFF) {
        scan.encoding = Encoding::kUtf16Be;
        scan.head_size = 0;
      } else if (scan.head[0] == 0xEF && scan.head[1] == 0xBB) {
        if (scan.head_size < 3) continue;
        scan.encoding = Encoding::kUtf8;
        if (scan.head[2] == 0xBF) scan.head_size = 0;
      } else {
        scan.encoding = Encoding::kUtf8;
      }
      // Bytes held back for detection that turned out to be text.
      std::size_t held = scan.head_size;
      scan.head_size = 0;
      for (std::size_t h = 0; h < held; ++h) decode(scan, scan.head[h]);
    } else if (data[n] < 0x80 && data[n] != '\n' && data[n] != '\r' && !scan.utf8.inCharacter() &&
               scan.encoding == Encoding::kUtf8) {
      // Plain ASCII inside a line, the common case: the whole run at once.
      std::size_t end = n + 1;
      while (end < size && data[end] < 0x80 && data[end] != '\n' && data[end] != '\r') ++end;
      putAsciiRun(scan, data + n, end - n);
      n = end - 1;
      continue;  // no line ended
    } else {
      decode(scan, data[n]);
    }
    if (scan.settled) return false;
  }
  return !scan.settled;
}

void FinishIniScan(IniScan& scan) {
  if (scan.encoding == Encoding::kUnknown) {
    scan.encoding = Encoding::kUtf8;
    std::size_t held = scan.head_size;
    scan.head_size = 0;
    for (std::size_t h = 0; h < held; ++h) decode(scan, scan.head[h]);
  }
  scan.utf8.finish([&scan](char16_t unit) { putUnit(scan, unit); });
  if (scan.has_pending_byte) {
    scan.has_pending_byte = false;
    putUnit(scan, kReplacementCharacter);
  }
  if (!scan.settled) endLine(scan);
}

}  // namespace lobra
