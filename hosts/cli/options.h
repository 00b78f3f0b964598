// The lobra command line: what it asks for, read with CLI11, and the checks
// that make a wrong command line fail before anything is loaded or written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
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

// What lobra does without the option that changes it; --help names them.
inline constexpr int kDefaultPictureWidth = 800;
inline constexpr int kDefaultPictureHeight = 600;
inline constexpr int kDefaultTileSide = 256;
inline constexpr std::size_t kDefaultMaxRuns = 100000;

struct Options {
  std::optional<std::string> settings_file;  // "-" reads the settings from standard input
  std::vector<KeyValue> overrides;
  std::vector<Output> outputs;
  std::string module_path;
  bool ascii = false;                        // text STL and PLY instead of binary
  int picture_width = kDefaultPictureWidth;  // --size: the preview picture's pixels
  int picture_height = kDefaultPictureHeight;
  bool size_given = false;            // --size
  std::optional<double> scale;        // --scale: multiplies mesh coordinates
  std::optional<double> mesh_height;  // --height: scales meshes to this height
  std::optional<double> mesh_fit;     // --fit: scales meshes so that their largest side is this long
  bool print_name = false;
  bool quiet = false;
  bool strict = false;  // --strict: a mesh that is not sound is an error
  bool help = false;
  bool version = false;
  bool describe = false;  // --describe
  std::string manual;     // --manual FILE: write the manual page (for the build)
  std::string complete;   // --complete WHAT: words for the shell's completion

  // Batches.
  std::optional<std::string> parameter_file;  // -p
  std::optional<std::string> parameter_set;   // -P
  std::vector<std::string> variations;        // --vary KEY=LIST, as given
  std::size_t max_runs = kDefaultMaxRuns;
  std::optional<std::string> sheet;  // --sheet FILE.png
  bool sheet_scale_each = false;
  int tile_width = kDefaultTileSide;
  int tile_height = kDefaultTileSide;
  std::optional<int> columns;
  // The options that --sheet-scale, --tile and --columns need.
  bool sheet_options_given = false;
};

// Every option of lobra.
enum class OptionId {
  kOutput,
  kFormat,
  kAscii,
  kScale,
  kHeight,
  kFit,
  kSize,
  kSet,
  kParameters,
  kParameterSet,
  kVary,
  kMaxRuns,
  kSheet,
  kSheetScale,
  kTile,
  kColumns,
  kModule,
  kName,
  kDescribe,
  kQuiet,
  kStrict,
  kHelp,
  kVersion,
  kManual,
  kComplete,
};
inline constexpr int kOptionCount = int(OptionId::kComplete) + 1;

struct OptionRow {
  OptionId id;
  const char* names;     // "-o, --output"
  const char* argument;  // "FILE", or "" for a flag
  // What the shell's completion offers for the argument: "file", "file EXT"
  // (files with that extension), "formats", "keys" (settings keys, each with
  // "="), "sets" (the -p file's set names), "words W..." (these words), or
  // "" (nothing it could know).
  const char* offers;
  const char* text;  // what it does, one paragraph; null for an option listed nowhere
};

// The one table of lobra's options, in the order --help lists them: CLI11
// reads the command line by it, and --help, the manual page and the shell's
// completion words are made from it. Entries without text (--manual,
// --complete) serve the build and the shell.
std::span<const OptionRow> OptionTable();

// Reads the arguments (without the program name, UTF-8). Throws UsageError
// with a one-line message for a person.
Options ParseCommandLine(const std::vector<std::string>& args);

// What a path physically names: its folders resolved as the file system has
// them (links, then ".."), then the links of its last part followed, also to
// a file that does not exist yet. On Windows its full path in upper case
// (Win32PathKey), since its file systems take names without regard to case:
// a key that two names of one file share, not a path to open.
std::filesystem::path PhysicalPath(const std::string& text);

// What tells two outputs' files apart ("-" is standard output): their
// physical paths, and on POSIX the identity (device and inode) of the folder
// with the name in it, so that one folder reached by two paths is one.
std::string OutputKey(const std::string& text);

// The value of a picture size option (--size, --tile): "WIDTHxHEIGHT", blanks
// allowed around it, each side within the picture limits (kMinPictureSide to
// kMaxPictureSide); throws UsageError naming the option otherwise.
void ParsePictureSize(const char* option, const std::string& text, int& width, int& height);

}  // namespace lobra::cli
