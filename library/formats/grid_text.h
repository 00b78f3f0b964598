// The raw grid as text: every double written in its shortest form that reads
// back to the same bits, so a grid survives a round trip exactly.
//
// CSV:  header "row,point,x,y,z", then one line per point, rows in order.
// JSON: {"name", "closedProfile", "rows", "points",
//        "grid": [[[x, y, z], ...], ...]}  (rows of points)
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "types/uCSType.h"

namespace lobra::formats {

void WriteGridCsv(std::ostream& out, const SurfaceGrid& grid);
// A grid whose coordinates are all finite: JSON has no spelling for others.
void WriteGridJson(std::ostream& out, const SurfaceGrid& grid, const std::string& module_name);

}  // namespace lobra::formats
