/*
 * Appends JSON to the caller's string and works out the commas. Values, keys and opening brackets
 * first pass through beforeValue, which consults a stack with one flag per open container. Begin
 * and end calls must pair up, since closing pops that stack unchecked.
 */
#include "formats/json_writer.h"

#include "formats/number_text.h"

namespace lobra::formats {

void JsonWriter::beforeValue() {
  // The comma was settled at the key: in {"a":1,"b":2} it precedes "b", and the 2 directly follows
  // its colon. A requested line break stays pending here.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
  if (line_break_) out_ += '\n';
  line_break_ = false;
}

JsonWriter& JsonWriter::begin(char bracket) {
  beforeValue();
  out_ += bracket;
  // Pushed after beforeValue, so the bracket counts as a value of its parent.
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end(char bracket) {
  empty_.pop_back();
  out_ += bracket;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  out_ += JsonString(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  out_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  beforeValue();
  out_ += FormatDouble(value);
  return *this;
}

JsonWriter& JsonWriter::integer(long long value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

}  // namespace lobra::formats
