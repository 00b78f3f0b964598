// What hosts share of the library's text rules: how a key names a setting,
// and the JSON writer that the library's own JSON texts come from.
#include "formats/json_writer.h"
#include "lobra/lobra.h"
#include "platform/text.h"

namespace lobra {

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
