// The tables as JSON for other front-ends, and text for people.
#include <cstdio>

#include "formats/json_writer.h"
#include "formats/number_text.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

namespace lobra {

// Builds one JSON object from the library's settings and formats tables, and holds the small text
// helpers beside it. DescriptionJson opens the object and walks each table in its own order,
// handing one row at a time to writeSetting or writeFormat. These go on with the same writer, so a
// row must close each object and array that it opens. Enum fields pass through the KindName
// overloads, whose words thereby become part of the JSON. JsonText, ShortestText and Printable
// take no part in that path and keep no state.
std::string_view KindName(SettingKind kind) noexcept {
  switch (kind) {
    case SettingKind::kInteger:
      return "integer";
    case SettingKind::kNumber:
      return "number";
    case SettingKind::kBoolean:
      return "boolean";
  }
  // Reached when a value matches no case. The switch has no default, so a compiler that checks
  // enum switches can point out a new kind without a word.
  return "";
}

std::string_view KindName(FormatKind kind) noexcept {
  switch (kind) {
    case FormatKind::kMesh:
      return "mesh";
    case FormatKind::kPicture:
      return "picture";
    case FormatKind::kGrid:
      return "grid";
  }
  return "";
}

std::string JsonText(std::string_view text) { return formats::JsonString(text); }

std::string ShortestText(double value) { return formats::FormatDouble(value); }

std::string Printable(std::string_view text) {
  // Valid UTF-8 keeps its non-ASCII characters; otherwise every byte outside
  // printable ASCII is shown as \xHH.
  const bool utf8 = IsValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed: byte 0xE9 would then be -23, count as below 0x20, and be escaped
    // even in valid UTF-8.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte > 0x7F && !utf8)) {
      // An escape takes four characters and the NUL: byte 0x1B becomes \x1B.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

/* One row of the settings table, its choices with it. */
void writeSetting(formats::JsonWriter& json, const SettingInfo& s) {
  json.beginObject()
      .key("key")
      .string(s.key)
      .key("name")
      .string(s.name)
      .key("kind")
      .string(KindName(s.kind))
      .key("default")
      .number(s.default_value)
      .key("low")
      .number(s.low)
      .key("high")
      .number(s.high)
      .key("step")
      .number(s.step)
      .key("description")
      .string(s.description)
      .key("unit")
      .string(s.unit)
      .key("choices")
      .beginArray();
  // A choice's value is its position in the list, counted from 0, so reordering the choices
  // changes what a stored value means.
  for (std::size_t c = 0; c < s.choices.size(); ++c)
    json.beginObject()
        .key("value")
        .integer(static_cast<long long>(c))
        .key("name")
        .string(s.choices[c].name)
        .key("label")
        .string(s.choices[c].label)
        .endObject();
  json.endArray().endObject();
}

/* One row of the formats table. */
void writeFormat(formats::JsonWriter& json, const FormatInfo& f) {
  json.beginObject()
      .key("extension")
      .string(f.extension)
      .key("label")
      .string(f.label)
      .key("description")
      .string(f.description)
      .key("kind")
      .string(KindName(f.kind))
      .key("precision")
      .string(f.precision == Precision::kFloat ? "float" : "double")
      .key("unit")
      .string(f.unit)
      .key("mimeType")
      .string(f.mime_type)
      .key("available")
      .boolean(f.available)
      .endObject();
}

}  // namespace

std::string DescriptionJson(std::string_view module_name) {
  std::string text;
  formats::JsonWriter json(text);
  json.beginObject().key("module").string(module_name).key("section").string(kSettingsSection);
  json.key("settings").beginArray();
  for (const SettingInfo& s : SettingsTable()) writeSetting(json, s);
  json.endArray().key("formats").beginArray();
  for (const FormatInfo& f : FormatsTable()) writeFormat(json, f);
  json.endArray().key("colour").beginArray();
  for (const double c : ShapeColour()) json.number(c);
  json.endArray().endObject();
  return text;
}

}  // namespace lobra
