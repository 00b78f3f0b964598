/*
 * Tests names against the ones Windows reserves, and rewrites values in an order that matters:
 * single characters first, then dots and blanks at the end, then the device check on what is left.
 */
#include "cli/file_names.h"

#include <string_view>

#include "platform/text.h"

namespace lobra::cli {

bool WindowsDeviceName(const std::string& name) {
  std::string stem = AsciiLowered(name.substr(0, name.find('.')));
  // For a stem of blanks only, npos + 1 wraps to 0 and the whole stem is erased.
  stem.erase(stem.find_last_not_of(' ') + 1);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string number = stem.substr(3);
  // A digit, or the superscript digits that Windows takes for them.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string ForFileName(const std::string& value, bool ends_name) {
  std::string out;
  for (const char c : value)
    out += std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) < 0x20
               ? '_'
               : c;
  if (out == "." || out == "..") return std::string(out.size(), '_');
  if (ends_name)
    for (auto at = out.size(); at > 0 && (out[at - 1] == '.' || out[at - 1] == ' '); --at) out[at - 1] = '_';
  // Checked last, since a step before may have changed the name: "con " at an end is "con_" by
  // now, while "con.txt" still becomes "_con.txt".
  if (WindowsDeviceName(out)) return "_" + out;
  return out;
}

}  // namespace lobra::cli
