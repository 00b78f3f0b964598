// The npm package's shapes: each one a lobra::Shape of its own in this
// module's memory, made, asked and let go by its address, so a program may
// hold many at once. Answers (JSON, a mesh, a file's bytes) stay here until
// the next call of their kind and are read through the getters. No call
// here reaches a path of the library that throws: the scale and the
// precision are checked first (lobra_shape_fits).
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lobra/lobra.h"
#include "web/common_bindings.h"

namespace {

struct Answers {
  std::string json;
  std::string bytes;
  std::string status;
  lobra::MeshView mesh;
};

Answers& answers() {
  static auto* a = new Answers();
  return *a;
}

lobra::Precision precisionOf(int code) {
  return code == 0 ? lobra::Precision::kFloat : lobra::Precision::kDouble;
}

lobra::SettingTexts textsOf(const char* bytes, const int* lengths) {
  lobra::SettingTexts texts;
  for (std::string& text : texts) {
    text.assign(bytes, std::size_t(*lengths));
    bytes += *lengths++;
  }
  return texts;
}

}  // namespace

extern "C" {

// Reads the five value texts (as lobra_update takes them) by the module's
// rules with `separator` for "Depth". Returns JSON, per setting in table
// order: {"value": the value used as lobra prints it, "reading", "cut"}.
EMSCRIPTEN_KEEPALIVE const char* lobra_parse(const char* bytes, const int* lengths, int separator) {
  Answers& a = answers();
  const lobra::ParsedSettings parsed = lobra::ParseSettings(textsOf(bytes, lengths), char16_t(separator));
  a.json.clear();
  lobra::JsonWriter json(a.json);
  json.beginArray();
  for (const lobra::SettingInfo& info : lobra::SettingsTable()) {
    const auto k = std::size_t(info.index);
    json.beginObject()
        .key("value")
        .string(lobra::SettingValueText(parsed.settings, info.index))
        .key("reading")
        .string(lobra::ReadingName(parsed.readings[k]))
        .key("cut")
        .boolean(parsed.cut[k])
        .endObject();
  }
  json.endArray();
  return a.json.c_str();
}

// A new shape of the built-in generator from the texts read as lobra_parse
// reads them; lobra_shape_free lets it go.
EMSCRIPTEN_KEEPALIVE lobra::Shape* lobra_shape_make(const char* bytes, const int* lengths, int separator) {
  return new lobra::Shape(
      lobra::Generate(lobra::ParseSettings(textsOf(bytes, lengths), char16_t(separator)).settings));
}

EMSCRIPTEN_KEEPALIVE void lobra_shape_free(lobra::Shape* shape) { delete shape; }

// Why a mesh in `precision` (0 floats, 1 doubles) at `scale` cannot hold
// the shape, in the library's words; "" when it can.
EMSCRIPTEN_KEEPALIVE const char* lobra_shape_fits(const lobra::Shape* shape, int precision, double scale) {
  Answers& a = answers();
  const lobra::Status fits = shape->fits(precisionOf(precision), scale);
  a.status = fits ? "" : (fits.detail.empty() ? std::string("the mesh cannot hold the shape") : fits.detail);
  return a.status.c_str();
}

// The facts of the mesh in `precision` at `scale` with its exact check, and
// what lobra tells its user about a mesh that is not sound. Only for a mesh
// that lobra_shape_fits allows.
EMSCRIPTEN_KEEPALIVE const char* lobra_shape_facts(const lobra::Shape* shape, int precision, double scale) {
  Answers& a = answers();
  const lobra::Facts f = shape->facts(precisionOf(precision), scale);
  a.json.clear();
  lobra::JsonWriter json(a.json);
  json.beginObject();
  lobra_web::countsJson(json, f);
  // JSON has no infinity: such a volume is a text, which the package reads
  // as JavaScript's number.
  if (std::isfinite(f.volume))
    json.key("volume").number(f.volume);
  else
    json.key("volume").string(std::isnan(f.volume) ? "NaN" : (f.volume > 0 ? "Infinity" : "-Infinity"));
  lobra_web::corner(json, "low", f.low);
  lobra_web::corner(json, "high", f.high);
  json.key("closed").boolean(f.closed).key("flat").boolean(f.flat).key("scale").number(f.scale);
  json.key("sound").boolean(f.sound()).key("check");
  lobra_web::checkJson(json, *f.check);
  json.key("warnings").beginArray();
  for (const std::string& warning : lobra::MeshWarnings(*shape, precisionOf(precision), scale))
    json.string(warning);
  json.endArray().endObject();
  return a.json.c_str();
}

// The welded mesh in `precision` at `scale` (one lobra_shape_fits allows),
// held until lobra_mesh_release: its vertex count; the vertices are three
// doubles each at lobra_mesh_vertices, the triangles three indices each at
// lobra_mesh_triangles.
EMSCRIPTEN_KEEPALIVE int lobra_shape_mesh(const lobra::Shape* shape, int precision, double scale) {
  Answers& a = answers();
  a.mesh = shape->mesh(precisionOf(precision), scale);
  return int(a.mesh.vertices.size());
}

EMSCRIPTEN_KEEPALIVE const double* lobra_mesh_vertices() { return answers().mesh.vertices.data()->data(); }
EMSCRIPTEN_KEEPALIVE int lobra_mesh_triangle_count() { return int(answers().mesh.triangles.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint32_t* lobra_mesh_triangles() {
  return answers().mesh.triangles.data()->data();
}
EMSCRIPTEN_KEEPALIVE void lobra_mesh_release() { answers().mesh = {}; }

// The shape as a file of the format at `format` in the format table, as
// lobra writes it: the bytes' address (their size from
// lobra_shape_bytes_size), or null with the reason in lobra_shape_status.
EMSCRIPTEN_KEEPALIVE const char* lobra_shape_write(const lobra::Shape* shape, int format, double scale,
                                                   int ascii, int width, int height) {
  Answers& a = answers();
  return lobra_web::writeShape(*shape, format, scale, ascii, width, height, a.bytes, a.status);
}

EMSCRIPTEN_KEEPALIVE int lobra_shape_bytes_size() { return int(answers().bytes.size()); }
EMSCRIPTEN_KEEPALIVE const char* lobra_shape_status() { return answers().status.c_str(); }

// Lets go of the last file's bytes, which may be large (a big picture).
EMSCRIPTEN_KEEPALIVE void lobra_shape_bytes_release() { std::string().swap(answers().bytes); }

}  // extern "C"
