// What hosts share of the library's text rules: how a key names a setting,
// how a number reaches the module in its separator, and the JSON writer that
// the library's own JSON texts come from.
#include "formats/json_writer.h"
#include "lobra/lobra.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "settings/settings.h"

namespace lobra {

std::optional<std::string> NumberWithSeparator(std::string_view text, char16_t separator) {
  // A separator that UTF-8 cannot write (half of a surrogate pair) is in no
  // text: a point is all that stands for it.
  const std::string mark = Utf16ToUtf8(std::u16string_view(&separator, 1)).value_or(std::string("."));
  std::string point(text);
  if (mark != ".")
    for (auto at = point.find(mark); at != std::string::npos; at = point.find(mark, at + 1))
      point.replace(at, mark.size(), ".");
  // The module's reader takes spaces around a number; a text with them is
  // handed on as it is, blanks and points alike.
  if (point.empty() || IsBlank(point.front()) || IsBlank(point.back())) return std::nullopt;
  GeneratorSettings read;
  if (ReadSettingValue(read, SettingIndex::kDepth, Utf8ToUtf16(point), u'.') != ValueReading::kRead)
    return std::nullopt;
  if (const auto at = point.find('.'); at != std::string::npos) point.replace(at, 1, mark);
  return point;
}

bool KeyNames(std::string_view key, std::string_view name, bool trim) noexcept {
  return EqualIgnoringAsciiCase(trim ? TrimBlanks(key) : key, name);
}

struct JsonWriter::Impl {
  explicit Impl(std::string& out) : writer(out) {}
  formats::JsonWriter writer;
};

JsonWriter::JsonWriter(std::string& out) : impl_(std::make_unique<Impl>(out)) {}
JsonWriter::~JsonWriter() = default;

JsonWriter& JsonWriter::beginObject() {
  impl_->writer.beginObject();
  return *this;
}
JsonWriter& JsonWriter::endObject() {
  impl_->writer.endObject();
  return *this;
}
JsonWriter& JsonWriter::beginArray() {
  impl_->writer.beginArray();
  return *this;
}
JsonWriter& JsonWriter::endArray() {
  impl_->writer.endArray();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view name) {
  impl_->writer.key(name);
  return *this;
}
JsonWriter& JsonWriter::string(std::string_view text) {
  impl_->writer.string(text);
  return *this;
}
JsonWriter& JsonWriter::number(double value) {
  impl_->writer.number(value);
  return *this;
}
JsonWriter& JsonWriter::integer(long long value) {
  impl_->writer.integer(value);
  return *this;
}
JsonWriter& JsonWriter::boolean(bool value) {
  impl_->writer.boolean(value);
  return *this;
}

}  // namespace lobra
