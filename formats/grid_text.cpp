#include "formats/grid_text.h"

#include "formats/number_text.h"

namespace lobra::formats {

void WriteGridCsv(std::ostream& out, const SurfaceGrid& grid) {
  out << "row,point,x,y,z\n";
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      out << i << ',' << j << ',' << FormatDouble(p.x) << ',' << FormatDouble(p.y) << ',' << FormatDouble(p.z)
          << '\n';
    }
}

void WriteGridJson(std::ostream& out, const SurfaceGrid& grid, const std::string& module_name) {
  out << "{\"name\":" << JsonString(module_name) << ",\"closedProfile\":" << int(grid.ClosedProfile)
      << ",\"rows\":" << grid.RowCount << ",\"points\":" << grid.ColumnCount << ",\"grid\":[";
  for (int i = 0; i < grid.RowCount; ++i) {
    out << (i ? ",\n[" : "\n[");
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      out << (j ? ",[" : "[") << FormatDouble(p.x) << ',' << FormatDouble(p.y) << ',' << FormatDouble(p.z)
          << ']';
    }
    out << ']';
  }
  out << "]}\n";
}

}  // namespace lobra::formats
