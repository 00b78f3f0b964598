// The tables as JSON for other front-ends, and text for people.
#include <cstdio>

#include "formats/number_text.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

namespace lobra {

std::string_view KindName(SettingKind kind) noexcept {
  switch (kind) {
    case SettingKind::kInteger:
      return "integer";
    case SettingKind::kNumber:
      return "number";
    case SettingKind::kBoolean:
      return "boolean";
  }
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

namespace {

std::string quoted(std::string_view text) { return formats::JsonString(text); }

}  // namespace

std::string JsonText(std::string_view text) { return formats::JsonString(text); }

std::string ShortestText(double value) { return formats::FormatDouble(value); }

std::string Printable(std::string_view text) {
  // Valid UTF-8 keeps its non-ASCII characters; otherwise every byte outside
  // printable ASCII is shown as \xHH.
  const bool utf8 = IsValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte > 0x7F && !utf8)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DescriptionJson(std::string_view module_name) {
  std::string json =
      "{\"module\":" + quoted(module_name) + ",\"section\":" + quoted(kSettingsSection) + ",\"settings\":[";
  for (const SettingInfo& s : SettingsTable()) {
    if (s.index != SettingIndex::kType) json += ',';
    json += "{\"key\":" + quoted(s.key) + ",\"name\":" + quoted(s.name) +
            ",\"kind\":" + quoted(KindName(s.kind)) + ",\"default\":" + ShortestText(s.default_value) +
            ",\"low\":" + ShortestText(s.low) + ",\"high\":" + ShortestText(s.high) +
            ",\"step\":" + ShortestText(s.step) + ",\"description\":" + quoted(s.description) +
            ",\"unit\":" + quoted(s.unit) + ",\"choices\":[";
    for (std::size_t c = 0; c < s.choices.size(); ++c)
      json += std::string(c ? "," : "") + "{\"value\":" + std::to_string(c) +
              ",\"name\":" + quoted(s.choices[c].name) + ",\"label\":" + quoted(s.choices[c].label) + "}";
    json += "]}";
  }
  json += "],\"formats\":[";
  for (const FormatInfo& f : FormatsTable()) {
    if (f.format != Format::kStl) json += ',';
    json += "{\"extension\":" + quoted(f.extension) + ",\"label\":" + quoted(f.label) +
            ",\"description\":" + quoted(f.description) + ",\"kind\":" + quoted(KindName(f.kind)) +
            ",\"precision\":" + quoted(f.precision == Precision::kFloat ? "float" : "double") +
            ",\"unit\":" + quoted(f.unit) + ",\"mimeType\":" + quoted(f.mime_type) +
            ",\"available\":" + (f.available ? "true" : "false") + "}";
  }
  json += "],\"colour\":[";
  const std::array<double, 3> colour = ShapeColour();
  for (std::size_t k = 0; k < colour.size(); ++k) json += (k ? "," : "") + ShortestText(colour[k]);
  return json + "]}";
}

}  // namespace lobra
