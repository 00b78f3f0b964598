#include "mesh/grid_io.h"

#include <charconv>
#include <cmath>

namespace lobra::mesh {
namespace {

/* Quote a string for JSON. */
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatDouble(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void WriteGridCsv(std::ostream& out, const SurfaceGrid& grid) {
  out << "row,point,x,y,z\n";
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      out << i << ',' << j << ',' << FormatDouble(p.x) << ',' << FormatDouble(p.y) << ','
          << FormatDouble(p.z) << '\n';
    }
}

void WriteGridJson(std::ostream& out, const SurfaceGrid& grid, const std::string& module_name) {
  // JSON has no spelling for infinities or NaN; they become null.
  auto number = [](double v) { return std::isfinite(v) ? FormatDouble(v) : std::string("null"); };
  out << "{\"name\":" << jsonString(module_name) << ",\"closedProfile\":" << int(grid.ClosedProfile)
      << ",\"rows\":" << grid.RowCount << ",\"points\":" << grid.ColumnCount << ",\"grid\":[";
  for (int i = 0; i < grid.RowCount; ++i) {
    out << (i ? ",\n[" : "\n[");
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      out << (j ? ",[" : "[") << number(p.x) << ',' << number(p.y) << ',' << number(p.z) << ']';
    }
    out << ']';
  }
  out << "]}\n";
}

}  // namespace lobra::mesh
