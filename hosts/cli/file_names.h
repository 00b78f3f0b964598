// File names made from values the user chose (a set's name, a setting's
// value in an output name's template): the same name on every system, one
// that Windows takes as well as Linux.
#pragma once

#include <string>

namespace lobra::cli {

// Whether Windows refuses `name` as a file name's part: its device names
// (CON, NUL, COM1, and COM with a superscript digit, ...), also with an
// extension or trailing blanks.
bool WindowsDeviceName(const std::string& name);

// A file name's part made from a value, the same on every system: no folder
// separators, no control characters, none of the characters that Windows
// refuses in names, no "." or ".." and no device name of Windows. A value
// that ends a name (or a folder's name) ends in neither a dot nor a blank,
// which Windows drops from names.
std::string ForFileName(const std::string& value, bool ends_name);

}  // namespace lobra::cli
