#include "platform/ini_scanner.h"

#include <algorithm>
#include <cassert>

#include "platform/text.h"

namespace lobra {

IniScanner::IniScanner(std::u16string_view section, std::span<const std::u16string_view> keys,
                       std::span<IniValue> values)
    : section_(section), keys_(keys), values_(values) {
  assert(keys.size() <= kMaxKeys && keys.size() == values.size());
  for (IniValue& v : values_) v.length = 0;
  updateSettled();
}

void IniScanner::updateSettled() {
  settled_ = section_done_;
  if (settled_ || report_ != nullptr) return;  // a report sees the whole section
  for (std::size_t k = 0; k < keys_.size(); ++k)
    if (!found_[k]) return;
  settled_ = true;
}

bool IniScanner::feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t n = 0; n < size; ++n) {
    if (encoding_ == Encoding::kUnknown) {
      head_[head_size_++] = data[n];
      // Wait for enough bytes to tell a BOM from text.
      if (head_size_ < 2) continue;
      if (head_[0] == 0xFF && head_[1] == 0xFE) {
        encoding_ = Encoding::kUtf16Le;
        head_size_ = 0;
      } else if (head_[0] == 0xFE && head_[1] == 0xFF) {
        encoding_ = Encoding::kUtf16Be;
        head_size_ = 0;
      } else if (head_[0] == 0xEF && head_[1] == 0xBB) {
        if (head_size_ < 3) continue;
        encoding_ = Encoding::kUtf8;
        if (head_[2] == 0xBF) head_size_ = 0;
      } else {
        encoding_ = Encoding::kUtf8;
      }
      // Bytes held back for detection that turned out to be text.
      std::size_t held = head_size_;
      head_size_ = 0;
      for (std::size_t h = 0; h < held; ++h) decode(head_[h]);
    } else if (data[n] < 0x80 && data[n] != '\n' && data[n] != '\r' && !utf8_.inCharacter() &&
               encoding_ == Encoding::kUtf8) {
      // Plain ASCII inside a line, the common case: the whole run at once.
      std::size_t end = n + 1;
      while (end < size && data[end] < 0x80 && data[end] != '\n' && data[end] != '\r') ++end;
      putAsciiRun(data + n, end - n);
      n = end - 1;
      continue;  // no line ended
    } else {
      decode(data[n]);
    }
    if (settled_) return false;
  }
  return !settled_;
}

void IniScanner::finish() {
  if (encoding_ == Encoding::kUnknown) {
    encoding_ = Encoding::kUtf8;
    std::size_t held = head_size_;
    head_size_ = 0;
    for (std::size_t h = 0; h < held; ++h) decode(head_[h]);
  }
  utf8_.finish([this](char16_t unit) { putUnit(unit); });
  if (has_pending_byte_) {
    has_pending_byte_ = false;
    putUnit(kReplacementCharacter);
  }
  if (!settled_) endLine();
}

void IniScanner::decode(std::uint8_t byte) {
  if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be) {
    if (!has_pending_byte_) {
      pending_byte_ = byte;
      has_pending_byte_ = true;
      return;
    }
    has_pending_byte_ = false;
    char16_t unit = encoding_ == Encoding::kUtf16Le ? char16_t(pending_byte_ | (byte << 8))
                                                    : char16_t((pending_byte_ << 8) | byte);
    putUnit(unit);
    return;
  }

  // UTF-8; every malformed sequence becomes one replacement character.
  utf8_.add(byte, [this](char16_t unit) { putUnit(unit); });
}

void IniScanner::putUnit(char16_t unit) {
  if (unit == u'\n' && after_cr_) {
    after_cr_ = false;  // second half of a CRLF
    return;
  }
  after_cr_ = unit == u'\r';
  if (unit == u'\n' || unit == u'\r') {
    endLine();
    return;
  }
  if (line_size_ < kLineCapacity) {
    line_[line_size_++] = unit;
  } else {
    line_overflow_ = true;
    if (!IsBlank(unit)) overflow_last_ = unit;
  }
}

void IniScanner::putAsciiRun(const std::uint8_t* text, std::size_t size) {
  after_cr_ = false;
  const std::size_t fits = std::min(size, kLineCapacity - line_size_);
  std::copy_n(text, fits, line_ + line_size_);
  line_size_ += fits;
  if (fits == size) return;
  line_overflow_ = true;
  for (std::size_t n = fits; n < size; ++n)
    if (!IsBlank(text[n])) overflow_last_ = text[n];
}

void IniScanner::endLine() {
  std::u16string_view line(line_, line_size_);
  const bool overflow = line_overflow_;
  const char16_t tail = overflow_last_;
  line_size_ = 0;
  line_overflow_ = false;
  overflow_last_ = 0;

  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  if (line.empty() || settled_) return;

  if (line.front() == u'[') {
    std::u16string_view name = line.substr(1);
    name = name.substr(0, name.find(u']'));
    if (in_section_) {
      section_done_ = true;  // only the first section of that name counts
      updateSettled();
    } else if (EqualIgnoringAsciiCase(TrimBlanks(name), section_)) {
      in_section_ = true;
      if (report_ != nullptr) report_->section_found(report_->context);
    }
    return;
  }
  if (!in_section_) return;

  const std::size_t eq = line.find(u'=');
  const std::u16string_view key = TrimBlanks(line.substr(0, eq));
  if (report_ != nullptr && line.front() != u';') {
    bool known = false;
    for (const std::u16string_view wanted : keys_) known = known || EqualIgnoringAsciiCase(key, wanted);
    report_->key_seen(report_->context, key, known);
  }
  std::size_t k = 0;
  while (k < keys_.size() && (found_[k] || !EqualIgnoringAsciiCase(key, keys_[k]))) ++k;
  if (k == keys_.size()) return;
  found_[k] = true;
  updateSettled();
  IniValue& out = values_[k];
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

}  // namespace lobra
