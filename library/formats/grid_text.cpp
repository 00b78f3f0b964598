/*
 * Writes a surface grid's raw points as CSV or JSON, row by row, with the coordinates neither
 * scaled nor welded. The CSV goes to the stream as it is made, while the JSON is first built whole
 * in a string through JsonWriter and then written in one call.
 */
#include "formats/grid_text.h"

#include "formats/json_writer.h"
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
  std::string text;
  JsonWriter json(text);
  json.beginObject()
      .key("name")
      .string(module_name)
      .key("closedProfile")
      .integer(grid.ClosedProfile)
      .key("rows")
      .integer(grid.RowCount)
      .key("points")
      .integer(grid.ColumnCount)
      .key("grid")
      .beginArray();
  for (int i = 0; i < grid.RowCount; ++i) {
    // The break lands after the separating comma, so each grid row starts on its own line.
    json.lineBreak().beginArray();
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      json.beginArray().number(p.x).number(p.y).number(p.z).endArray();
    }
    json.endArray();
  }
  json.endArray().endObject();
  text += '\n';
  out.write(text.data(), std::streamsize(text.size()));
}

}  // namespace lobra::formats
