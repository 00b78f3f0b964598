// The page's bridge to the generator, the settings parsers, the INI scanner
// and the mesh code, compiled to WebAssembly. JavaScript calls these C
// functions; results stay in this module's memory until the next call and
// are read through the pointers and sizes that the getters return.
//
// The page's state is the text of the five "Setup" values. lobra_update
// parses them with the module's own parsers, generates the grid, builds the
// float mesh for the view and remembers both for the downloads.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "generator/surface.h"
#include "mesh/mesh.h"
#include "mesh/mesh_io.h"
#include "platform/ini_scanner.h"
#include "platform/utf.h"
#include "settings/settings.h"

namespace {

using lobra::mesh::Mesh;
using lobra::mesh::Precision;

constexpr int kKeys = 5;
constexpr const char16_t* kKeyNames[kKeys] = {u"Type", u"Aspect rate", u"Count", u"Depth", u"Crystallized"};

struct State {
  lobra::SurfaceGrid grid{};
  lobra::GeneratorSettings settings;
  Mesh float_mesh;
  lobra::mesh::ShadedMesh shaded;
  std::vector<float> grid_lines;  // segments along rows and profiles, 6 floats each, y-up like the view
  std::array<double, 16> facts{};
  std::string bytes;  // the last export
  std::array<std::string, kKeys> ini_values;
};

State& state() {
  static auto* s = new State();
  return *s;
}

std::u16string fromUtf8(const char* text) { return lobra::Utf8ToUtf16(text == nullptr ? "" : text); }

}  // namespace

extern "C" {

// Parses the five value texts (UTF-8) with the module's rules, using
// `separator` as the decimal separator, and generates. Returns a bit for each
// key (Type = 1, Aspect rate = 2, Count = 4, Depth = 8, Crystallized = 16)
// whose text did not parse, so that its default was used.
EMSCRIPTEN_KEEPALIVE int lobra_update(const char* type, const char* aspect, const char* count,
                                      const char* depth, const char* crystallized, int separator) {
  State& s = state();
  const char* texts[kKeys] = {type, aspect, count, depth, crystallized};
  int defaulted = 0;
  lobra::GeneratorSettings g;
  for (int k = 0; k < kKeys; ++k) {
    const std::u16string text = fromUtf8(texts[k]);
    if (text.empty()) continue;  // no value: the default, and nothing to say
    bool parsed = true;
    if (k == 3) {
      const std::optional<double> value = lobra::TryParseFloat(text, char16_t(separator));
      parsed = value.has_value();
      g.Depth = value.value_or(g.Depth);
    } else {
      const std::optional<std::int32_t> value = lobra::TryParseInteger(text);
      parsed = value.has_value();
      if (value) {
        if (k == 4)
          g.Crystallized = *value != 0;
        else
          (k == 0 ? g.Type : k == 1 ? g.AspectRate : g.Count) = *value;
      }
    }
    if (!parsed) defaulted |= 1 << k;
  }
  s.settings = g;
  lobra::GenerateSurface(g, &s.grid);

  s.float_mesh = lobra::mesh::BuildMesh(s.grid, Precision::kFloat);
  s.shaded = lobra::mesh::ShadeMesh(s.float_mesh);
  // The faint lines: each row's profile, and each point around the axis.
  s.grid_lines.clear();
  auto put = [&](int i, int j) {
    const lobra::Dbl3D& p = s.grid.Points[i][j];
    s.grid_lines.insert(s.grid_lines.end(), {float(p.x), float(p.z), float(-p.y)});
  };
  for (int i = 0; i < s.grid.RowCount; ++i)
    for (int j = 0; j < s.grid.ColumnCount; ++j) {
      if (j + 1 < s.grid.ColumnCount) {
        put(i, j);
        put(i, j + 1);
      }
      if (i + 1 < s.grid.RowCount) {
        put(i, j);
        put(i + 1, j);
      }
    }

  // Facts: rows, points, vertices, triangles, volume, closed, bounds (grid
  // axes: z up), then the settings used.
  const lobra::mesh::Bounds b = lobra::mesh::BoundsOf(s.float_mesh);
  const bool closed = lobra::mesh::IsClosedSurface(s.float_mesh) && lobra::mesh::AllFinite(s.float_mesh);
  s.facts = {double(s.grid.RowCount),
             double(s.grid.ColumnCount),
             double(s.float_mesh.vertices.size()),
             double(s.float_mesh.triangles.size()),
             lobra::mesh::SignedVolume(s.float_mesh),
             closed ? 1.0 : 0.0,
             b.low[0],
             b.low[1],
             b.low[2],
             b.high[0],
             b.high[1],
             b.high[2],
             double(g.Type),
             double(g.AspectRate),
             double(g.Count),
             g.Depth};
  return defaulted;
}

EMSCRIPTEN_KEEPALIVE const double* lobra_facts() { return state().facts.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_crystallized() { return state().settings.Crystallized ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const float* lobra_positions() { return state().shaded.positions.data(); }
EMSCRIPTEN_KEEPALIVE const float* lobra_normals() { return state().shaded.normals.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_vertex_count() { return int(state().shaded.positions.size() / 3); }
EMSCRIPTEN_KEEPALIVE const std::uint32_t* lobra_indices() { return state().shaded.indices.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_index_count() { return int(state().shaded.indices.size()); }
EMSCRIPTEN_KEEPALIVE const float* lobra_grid_lines() { return state().grid_lines.data(); }
EMSCRIPTEN_KEEPALIVE int lobra_grid_line_floats() { return int(state().grid_lines.size()); }
EMSCRIPTEN_KEEPALIVE int lobra_grid_rows() { return state().grid.RowCount; }
EMSCRIPTEN_KEEPALIVE int lobra_grid_columns() { return state().grid.ColumnCount; }

// The grid's doubles, x, y, z a point, rows in order (for the agreement test).
EMSCRIPTEN_KEEPALIVE const double* lobra_grid_point(int row, int point) {
  return &state().grid.Points[row][point].x;
}

// Writes the current shape as 0 binary STL, 1 OBJ, 2 binary PLY, 3 glTF
// binary; returns the bytes' address (their size from lobra_export_size), or
// null when the format cannot hold a coordinate.
EMSCRIPTEN_KEEPALIVE const char* lobra_export(int format) {
  State& s = state();
  std::ostringstream out;
  const Precision precision = format == 1 || format == 2 ? Precision::kDouble : Precision::kFloat;
  if (!lobra::mesh::UnfitCoordinate(s.grid, precision).empty()) return nullptr;
  const Mesh mesh = precision == Precision::kFloat ? s.float_mesh : lobra::mesh::BuildMesh(s.grid, precision);
  switch (format) {
    case 0:
      lobra::mesh::WriteStlBinary(out, mesh);
      break;
    case 1:
      lobra::mesh::WriteObj(out, mesh);
      break;
    case 2:
      lobra::mesh::WritePlyBinary(out, mesh);
      break;
    case 3:
      lobra::mesh::WriteGlb(out, mesh);
      break;
    default:
      return nullptr;
  }
  s.bytes = out.str();
  return s.bytes.data();
}

EMSCRIPTEN_KEEPALIVE int lobra_export_size() { return int(state().bytes.size()); }

// Reads an INI file's bytes as the module does (section "Setup", the same
// key, case, quote, BOM and first-key rules) and keeps the five value texts
// for lobra_ini_value. Returns how many of the keys the file supplies.
EMSCRIPTEN_KEEPALIVE int lobra_read_ini(const std::uint8_t* bytes, int size) {
  State& s = state();
  std::u16string_view keys[kKeys];
  for (int k = 0; k < kKeys; ++k) keys[k] = kKeyNames[k];
  auto values = std::make_unique<lobra::IniValue[]>(kKeys);
  lobra::IniScanner scanner(u"Setup", std::span(keys, kKeys), std::span(values.get(), kKeys));
  if (scanner.feed(bytes, std::size_t(size))) scanner.finish();
  int found = 0;
  for (int k = 0; k < kKeys; ++k) {
    s.ini_values[k] = lobra::Utf16ToUtf8(values[k].view()).value_or("\xEF\xBF\xBD");
    if (!s.ini_values[k].empty()) ++found;
  }
  return found;
}

EMSCRIPTEN_KEEPALIVE const char* lobra_ini_value(int key) { return state().ini_values[key].c_str(); }

}  // extern "C"
