// The page's bridge to the library, compiled to WebAssembly. JavaScript calls
// these C functions; results stay in this module's memory until the next call
// and are read through the pointers and sizes that the getters return. Texts
// travel as UTF-8 with their lengths, so any byte (NUL included) reaches the
// module's parsers as it would from a file.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lobra/lobra.h"
#include "sets/parameter_sets.h"
#include "web/common_bindings.h"

namespace {

using lobra_web::checkJson;
using lobra_web::corner;
using lobra_web::countsJson;

struct State {
  std::optional<lobra::Shape> shape;
  std::string shape_texts;  // what `shape` was made from (textsKey)
  // The shape lobra_check last made for texts other than `shape`'s (a
  // pinned one's), with what it was made from: each of its meshes is
  // checked in a call of its own.
  std::optional<lobra::Shape> checked;
  std::string checked_texts;
  lobra::RenderMesh view;
  std::vector<float> grid_lines;  // segments, 6 floats each, y-up like the view
  std::string result;             // the last answer in JSON
  std::string bytes;              // the last export
  std::string status;             // why the last export failed
  std::string description;
  std::vector<std::uint8_t> thumbnails;  // RGBA, one picture after another
  std::vector<lobra::Shape> variations;  // the shapes of the thumbnails, for their checks
};

State& state() {
  static auto* s = new State();
  return *s;
}

// The value texts of `count` shapes: five texts a shape, their bytes one
// after another in `bytes`, their lengths in `lengths`.
std::vector<lobra::SettingTexts> textsOf(const char* bytes, const int* lengths, int count) {
  std::vector<lobra::SettingTexts> all(std::size_t(std::max(count, 0)));
  const char* at = bytes;
  for (lobra::SettingTexts& texts : all)
    for (std::string& text : texts) {
      text.assign(at, std::size_t(*lengths));
      at += *lengths++;
    }
  return all;
}

lobra::Shape shapeOf(const lobra::SettingTexts& texts, int separator) {
  return lobra::Generate(lobra::ParseSettings(texts, char16_t(separator)).settings);
}

// The texts and the separator a shape is made from, as one string: two
// shapes made from equal ones are the same shape, grid and meshes.
std::string textsKey(const lobra::SettingTexts& texts, int separator) {
  std::string key = std::to_string(separator);
  for (const std::string& text : texts)
    key.append(1, ' ').append(std::to_string(text.size())).append(1, ':') += text;
  return key;
}

// A number, left out where it is not finite (JSON has none for that).
void finiteNumber(lobra::JsonWriter& json, std::string_view key, double value) {
  if (std::isfinite(value)) json.key(key).number(value);
}

void factsJson(lobra::JsonWriter& json, const lobra::Facts& f) {
  json.beginObject();
  countsJson(json, f);
  finiteNumber(json, "volume", f.volume);
  corner(json, "low", f.low);
  corner(json, "high", f.high);
  json.key("closed").boolean(f.closed).key("flat").boolean(f.flat).endObject();
}

// Whether a shape's mesh in `precision` is sound; false where it has none.
bool soundIn(const lobra::Shape& shape, lobra::Precision precision) {
  if (!shape.fits(precision)) return false;
  return shape.facts(precision).sound();
}

}  // namespace

extern "C" {

// The settings table and the format table, as JSON.
EMSCRIPTEN_KEEPALIVE const char* lobra_describe() {
  State& s = state();
  if (s.description.empty()) s.description = lobra::DescriptionJson(lobra::Generate({}).name());
  return s.description.c_str();
}

// Reads the five value texts (`bytes`, one after another, `lengths` bytes
// each) with the module's rules and `separator` for "Depth", and generates.
// Returns JSON: per key how its text was read and the value used, and the
// facts of the float mesh that the view shows.
EMSCRIPTEN_KEEPALIVE const char* lobra_update(const char* bytes, const int* lengths, int separator) {
  State& s = state();
  const lobra::SettingTexts texts = textsOf(bytes, lengths, 1)[0];
  const lobra::ParsedSettings parsed = lobra::ParseSettings(texts, char16_t(separator));
  s.shape = lobra::Generate(parsed.settings);
  s.shape_texts = textsKey(texts, separator);
  // Floats that cannot hold the shape draw nothing, rather than a line.
  s.view = s.shape->fits(lobra::Precision::kFloat) ? s.shape->renderMesh() : lobra::RenderMesh{};
  const std::vector<double> lines = s.shape->gridLines(lobra::Axes::kYUp);
  s.grid_lines.assign(lines.begin(), lines.end());

  s.result.clear();
  lobra::JsonWriter json(s.result);
  json.beginObject().key("settings").beginArray();
  for (const lobra::SettingInfo& info : lobra::SettingsTable()) {
    const int k = static_cast<int>(info.index);
    json.beginObject()
        .key("key")
        .string(info.key)
        .key("value")
        .string(lobra::SettingValueText(parsed.settings, info.index))
        .key("reading")
        .string(lobra::ReadingName(parsed.readings[k]))
        .endObject();
  }
  json.endArray();
  // The facts of what a download holds: the float mesh of STL, 3MF and glTF
  // when floats can hold the shape, else the double mesh of OBJ and PLY,
  // with why floats cannot.
  // The check of the surface, which costs more than all of this, is left
  // to lobra_check, which the page calls once the shape is drawn.
  const lobra::Status fits = s.shape->fits(lobra::Precision::kFloat);
  const lobra::Status doubles_fit = s.shape->fits(lobra::Precision::kDouble);
  const lobra::Precision precision = fits ? lobra::Precision::kFloat : lobra::Precision::kDouble;
  // The unscaled height that a real height scales, as lobra --height takes it.
  const lobra::Facts unscaled = doubles_fit ? s.shape->measures(lobra::Precision::kDouble) : lobra::Facts{};
  json.key("facts");
  factsJson(json, fits || doubles_fit ? s.shape->measures(precision) : lobra::Facts{});
  json.key("factsOf")
      .string(fits ? "float" : "double")
      .key("floatsCannot")
      .string(fits ? "" : fits.detail)
      .key("doublesCannot")
      .string(doubles_fit.detail);
  finiteNumber(json, "height", unscaled.high[2] - unscaled.low[2]);
  json.endObject();
  return s.result.c_str();
}

// The scale at which the shape of the last lobra_update has its largest
// side `side` long, as lobra --fit makes it; 0 where it has no size, or
// where doubles cannot hold it.
EMSCRIPTEN_KEEPALIVE double lobra_fit_scale(double side) {
  const State& s = state();
  double scale = 0;
  if (!s.shape->fits(lobra::Precision::kDouble)) return 0;
  return s.shape->scaleForLargestSide(side, scale) ? scale : 0;
}

// The exact check of one mesh of the shape of these texts (taken as
// lobra_update takes them): in `precision` (0 floats, 1 doubles) at
// `scale`, the mesh of the downloads that hold it. Returns what to tell the
// user about it, with the Depth at which a fault begins: {"sound", "check",
// "warnings"}, or {"cannot": why} where that mesh cannot hold the shape.
// Asked by the texts, since other shapes (the pinned ones) are generated
// in between: the shape of the last lobra_update where they are its texts,
// whose meshes the view and the measures built already, else the one made
// for the last other texts checked, else one made now. The page checks
// each download's mesh in a call of its own, so one shape serves them all.
EMSCRIPTEN_KEEPALIVE const char* lobra_check(const char* bytes, const int* lengths, int separator,
                                             int precision_code, double scale) {
  State& s = state();
  const lobra::SettingTexts texts = textsOf(bytes, lengths, 1)[0];
  const std::string key = textsKey(texts, separator);
  if (!(s.shape && key == s.shape_texts) && !(s.checked && key == s.checked_texts)) {
    s.checked = shapeOf(texts, separator);
    s.checked_texts = key;
  }
  const lobra::Shape& shape = s.shape && key == s.shape_texts ? *s.shape : *s.checked;
  const lobra::Precision precision =
      precision_code == 0 ? lobra::Precision::kFloat : lobra::Precision::kDouble;
  s.result.clear();
  lobra::JsonWriter json(s.result);
  json.beginObject();
  if (const lobra::Status fits = shape.fits(precision, scale); !fits) {
    json.key("cannot").string(fits.detail).endObject();
    return s.result.c_str();
  }
  const lobra::Facts facts = shape.facts(precision, scale);
  json.key("sound").boolean(facts.sound()).key("check");
  checkJson(json, *facts.check);
  json.key("warnings").beginArray();
  for (const std::string& warning : lobra::MeshWarnings(shape, precision, scale)) json.string(warning);
  json.endArray().endObject();
  return s.result.c_str();
}

// Whether the mesh of the thumbnail `n` of the last strip is sound, as a
// download would hold it (floats where they can): 1, or 0.
EMSCRIPTEN_KEEPALIVE int lobra_variation_sound(int n) {
  const State& s = state();
  if (n < 0 || std::size_t(n) >= s.variations.size()) return 0;
  const lobra::Shape& shape = s.variations[std::size_t(n)];
  return soundIn(shape,
                 shape.fits(lobra::Precision::kFloat) ? lobra::Precision::kFloat : lobra::Precision::kDouble)
             ? 1
             : 0;
}

EMSCRIPTEN_KEEPALIVE const float* lobra_positions() { return state().view.positions.data(); }
EMSCRIPTEN_KEEPALIVE const float* lobra_normals() { return state().view.normals.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_vertex_count() { return int(state().view.positions.size() / 3); }
EMSCRIPTEN_KEEPALIVE const std::uint32_t* lobra_indices() { return state().view.indices.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_index_count() { return int(state().view.indices.size()); }
EMSCRIPTEN_KEEPALIVE const float* lobra_grid_lines() { return state().grid_lines.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_grid_line_floats() { return int(state().grid_lines.size()); }
EMSCRIPTEN_KEEPALIVE int lobra_grid_rows() { return state().shape->grid().rows; }
EMSCRIPTEN_KEEPALIVE int lobra_grid_columns() { return state().shape->grid().points_per_row; }

// The grid's doubles x, y, z of one point (for the agreement test).
EMSCRIPTEN_KEEPALIVE const double* lobra_grid_point(int row, int point) {
  const lobra::GridView g = state().shape->grid();
  return g.points + row * g.row_stride + point * 3;
}

// Writes the current shape in the format at `format` in the format table;
// returns the bytes' address (their size from lobra_export_size), or null
// with the reason in lobra_export_status.
EMSCRIPTEN_KEEPALIVE const char* lobra_export(int format, double scale, int ascii, int width, int height) {
  State& s = state();
  return lobra_web::writeShape(*s.shape, format, scale, ascii, width, height, s.bytes, s.status);
}

// Pictures of `count` shapes side by side in one strip: their texts as
// lobra_update takes them, five per shape. All are drawn at one scale, the
// frame that holds the largest, so that a change of size shows. Returns
// their RGBA pixels, `width` x `height` each, one picture after another.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* lobra_variations(const char* bytes, const int* lengths, int count,
                                                          int separator, int width, int height) {
  State& s = state();
  std::vector<lobra::Shape>& shapes = s.variations;
  shapes.clear();
  for (const lobra::SettingTexts& texts : textsOf(bytes, lengths, count))
    shapes.push_back(shapeOf(texts, separator));
  lobra::PictureFrame frame;
  for (const lobra::Shape& shape : shapes) {
    const lobra::PictureFrame own = lobra::FrameOf(shape);
    if (std::isfinite(own.half_width) && std::isfinite(own.half_height)) {
      frame.half_width = std::max(frame.half_width, own.half_width);
      frame.half_height = std::max(frame.half_height, own.half_height);
    }
  }
  const bool framed = frame.half_width > 0 && frame.half_height > 0;
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  s.thumbnails.assign(pixels * 4 * shapes.size(), 255);
  for (std::size_t n = 0; n < shapes.size(); ++n) {
    const lobra::Picture picture = lobra::RenderPicture(shapes[n], width, height, framed ? &frame : nullptr);
    std::uint8_t* out = s.thumbnails.data() + n * pixels * 4;
    for (std::size_t p = 0; p < pixels; ++p) {
      out[p * 4] = picture.rgb[p * 3];
      out[p * 4 + 1] = picture.rgb[p * 3 + 1];
      out[p * 4 + 2] = picture.rgb[p * 3 + 2];
    }
  }
  return s.thumbnails.data();
}

EMSCRIPTEN_KEEPALIVE int lobra_export_size() { return int(state().bytes.size()); }
EMSCRIPTEN_KEEPALIVE const char* lobra_export_status() { return state().status.c_str(); }

// A typed value as the module's reader would hand it over from a line of a
// file (blanks and one pair of quotes taken off), as a JSON string.
EMSCRIPTEN_KEEPALIVE const char* lobra_as_read(const char* bytes, int size) {
  State& s = state();
  s.result.clear();
  lobra::JsonWriter(s.result).string(lobra::AsReadFromFile({bytes, std::size_t(size)}));
  return s.result.c_str();
}

// A number setting's value written with a point or with `separator`, as
// the module reading numbers with `separator` is to be handed it
// (lobra::NumberWithSeparator), as a JSON string; null for any other text.
EMSCRIPTEN_KEEPALIVE const char* lobra_number_with_separator(const char* bytes, int size, int separator) {
  State& s = state();
  s.result.clear();
  if (const std::optional<std::string> number =
          lobra::NumberWithSeparator({bytes, std::size_t(size)}, char16_t(separator)))
    lobra::JsonWriter(s.result).string(*number);
  else
    s.result = "null";
  return s.result.c_str();
}

// Reads an INI file's bytes as the module does; returns the five value texts
// as a JSON array of strings.
EMSCRIPTEN_KEEPALIVE const char* lobra_read_ini(const std::uint8_t* bytes, int size) {
  State& s = state();
  const lobra::SettingTexts texts = lobra::ReadSettingsBytes({bytes, std::size_t(size)});
  s.result.clear();
  lobra::JsonWriter json(s.result);
  json.beginArray();
  for (const std::string& text : texts) json.string(text);
  json.endArray();
  return s.result.c_str();
}

// A file of parameter sets read by the rules lobra -p reads it by
// (sets/parameter_sets.h), as JSON: {"fault": "" or why it is no file of
// sets ("notText", "notJson", "tooDeep", "tooLarge", "noLayout", "noSet"),
// "sets": [{"name", "object", "again": named more than once, "values":
// [[key, text, "text" | "number" | "boolean" | "other"], ...]}, ...]}.
EMSCRIPTEN_KEEPALIVE const char* lobra_read_sets(const char* bytes, int size) {
  static constexpr const char* kFaults[] = {"",         "notText",  "notJson", "tooDeep",
                                            "tooLarge", "noLayout", "noSet"};
  static constexpr const char* kKinds[] = {"text", "number", "boolean", "other"};
  State& s = state();
  const lobra::sets::SetsFile file = lobra::sets::ReadSets(std::string(bytes, std::size_t(size)), "");
  s.result.clear();
  lobra::JsonWriter json(s.result);
  json.beginObject().key("fault").string(kFaults[int(file.fault)]).key("sets").beginArray();
  for (const lobra::sets::Set& set : file.sets) {
    json.beginObject().key("name").string(set.name).key("object").boolean(set.object);
    json.key("again").boolean(set.named_again).key("values").beginArray();
    for (const lobra::sets::Value& value : set.values)
      json.beginArray().string(value.key).string(value.text).string(kKinds[int(value.kind)]).endArray();
    json.endArray().endObject();
  }
  json.endArray().endObject();
  return s.result.c_str();
}

// The most bytes of a file of parameter sets that lobra -p reads: the page
// reads no more of one.
EMSCRIPTEN_KEEPALIVE int lobra_sets_max_bytes() { return int(lobra::sets::kMaxFileBytes); }

// Which of `names` (NUL-separated, `names_size` bytes) the key `bytes` names
// by the module's rule (ASCII case folded; with `trim`, spaces and tabs
// around it taken off first): its index, or -1.
EMSCRIPTEN_KEEPALIVE int lobra_key_of(const char* bytes, int size, const char* names, int names_size,
                                      int trim) {
  const std::string_view key(bytes, std::size_t(size));
  std::string_view rest(names, std::size_t(names_size));
  for (int n = 0;; ++n) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (lobra::KeyNames(key, rest.substr(0, end), trim != 0)) return n;
    if (end == rest.size()) return -1;
    rest.remove_prefix(end + 1);
  }
}

// The shortest text that reads back as `value`, as lobra writes numbers
// ("12.5", "1e+21").
EMSCRIPTEN_KEEPALIVE const char* lobra_shortest_text(double value) {
  State& s = state();
  s.result = lobra::ShortestText(value);
  return s.result.c_str();
}

// The most UTF-16 units of a value that the module reads from a line of
// the settings file: the page holds no more of any text.
EMSCRIPTEN_KEEPALIVE int lobra_value_units() { return int(lobra::ValueUnits()); }

}  // extern "C"
