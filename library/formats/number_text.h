// Numbers and strings as text that reads back exactly: every format that
// writes text (OBJ, ASCII STL and PLY, 3MF, the grid's CSV and JSON, the
// description) spells its numbers here.
#pragma once

#include <string>
#include <string_view>

namespace lobra::formats {

// Shortest decimal form of `value` that parses back to the same double.
std::string FormatDouble(double value);

// `value` rounded to a float, in the shortest decimal form that reads back as
// that float.
std::string FormatFloat(double value);

// `text` as a JSON string, quotes included: '"' and '\\' escaped, control
// characters as \u00XX, every other byte as it is.
std::string JsonString(std::string_view text);

}  // namespace lobra::formats
