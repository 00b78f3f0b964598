// The lobra command line: what it asks for, read with CLI11, and the checks
// that make a wrong command line fail before anything is loaded or written.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/settings_input.h"
#include "lobra/lobra.h"

namespace lobra::cli {

// A command line that cannot be carried out as written (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Output {
  std::string path;  // as given; "-" is standard output
  Format format;
  bool format_given;  // by --format, not by the extension
};

struct Options {
  std::optional<std::string> settings_file;  // "-" reads the settings from standard input
  std::vector<KeyValue> overrides;
  std::vector<Output> outputs;
  std::string module_path;
  bool ascii = false;  // text STL and PLY instead of binary
  int width = 800;
  int height = 600;
  bool size_given = false;             // --size
  std::optional<double> scale;         // multiplies mesh coordinates
  std::optional<double> height_units;  // scales meshes to this height
  bool print_name = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// The usage text that --help prints: the options, then the settings keys
// and the formats from the library's tables.
std::string UsageText();

// Reads the arguments (without the program name, UTF-8). Throws UsageError
// with a one-line message for a person.
Options ParseCommandLine(const std::vector<std::string>& args);

// "WIDTHxHEIGHT", blanks allowed around it, each side within the picture
// limits (kMinPictureSide to kMaxPictureSide); throws UsageError otherwise.
void ParsePreviewSize(const std::string& text, int& width, int& height);

}  // namespace lobra::cli
