// The one JSON writer of the library: compact JSON as every JSON text that
// lobra writes spells it, strings by JsonString and numbers by FormatDouble
// (number_text.h), so that every double reads back bit for bit.
//
// Why not nlohmann/json, which the tree already has: its text differs from
// these files' bytes, which must not change. It writes a whole number held
// in a double as "20.0" where these write "20", it chooses between fixed and
// scientific notation by its own rule where these take the shorter of the two
// ("1e-04" against "0.0001"), and it escapes control characters as "\n"
// where these write "\u000a".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lobra::formats {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  // An object or array begins or ends; values and keys inside get their
  // commas from the writer.
  JsonWriter& beginObject() { return begin('{'); }
  JsonWriter& endObject() { return end('}'); }
  JsonWriter& beginArray() { return begin('['); }
  JsonWriter& endArray() { return end(']'); }

  // The key of the next value in an object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& number(double value);
  JsonWriter& integer(long long value);
  JsonWriter& boolean(bool value);

  // The next value starts on a new line (after its comma).
  JsonWriter& lineBreak() {
    line_break_ = true;
    return *this;
  }

 private:
  JsonWriter& begin(char bracket);
  JsonWriter& end(char bracket);
  void beforeValue();

  std::string& out_;
  std::vector<bool> empty_;  // per open object or array: nothing in it yet
  bool after_key_ = false;
  bool line_break_ = false;
};

}  // namespace lobra::formats
