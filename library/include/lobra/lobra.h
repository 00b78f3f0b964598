// Lobra: lobed solids of revolution, for every host.
//
// This library is what the lobra command, the customizer page, the Python
// package and the Blender add-on stand on: the settings table, reading
// setting values by the module's rules, generating a shape (with the built-in
// generator or by running any module file of the plug-in interface), meshes,
// facts, grid lines, the format table and the writers.
//
// Data model. A shape is a grid of N rows of C points, the vertices of a band
// swept once around the z axis: row i sits at i / (N - 1) of a turn, its
// points run along the profile (the cross-section), and row N - 1 repeats
// row 0. Coordinates are unit-scale doubles (the body is about 2 units tall),
// z up. A mesh joins row i to row i + 1 and point j to j + 1, welds points
// that coincide, and is closed and consistently oriented: front faces wind
// counter-clockwise seen from outside, and the signed volume is positive.
//
// Ownership. A Shape owns its grid and the meshes made from it; views into
// them (GridView, MeshView) stay valid while the Shape lives. Nothing here
// keeps a pointer to the caller's data. The tables are static.
//
// Errors. What can fail for reasons outside the caller's control (files,
// modules, coordinates that a format cannot hold) reports a Status: a code
// and a one-line detail for a person, in the system's own words. Functions
// that return a value instead throw lobra::Error, which carries the Status.
//
// Threads. Every function may be called from several threads at once; one
// Shape may be read from several threads at once.
#pragma once

// The C++ interface is C++20; lobra_c.h serves C and older C++.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) <= 201703L
#error "lobra needs C++20 (-std=c++20); from C or an older C++, include lobra/lobra_c.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lobra/generator_settings.h"
#include "lobra/plain_types.h"

#if defined(LOBRA_STATIC_LIBRARY)
#define LOBRA_API
#elif defined(_WIN32)
#if defined(LOBRA_BUILDING_LIBRARY)
#define LOBRA_API __declspec(dllexport)
#else
#define LOBRA_API __declspec(dllimport)
#endif
#else
#define LOBRA_API __attribute__((visibility("default")))
#endif

namespace lobra {

// ---------------------------------------------------------------------------
// Status

enum class StatusCode {
  kOk = 0,
  kCannotReadSettings,  // the settings file is missing, not a regular file, or unreadable
  kCannotLoadModule,    // the module file does not load
  kNotAModule,          // it lacks PluginNameQX7 or PluginExecQX7
  kUnusableGrid,        // the module returned a grid of a size no shape has
  kNoSurface,           // the grid has no surface: all zero, or not a number
  kUnfitCoordinate,     // the format cannot hold a coordinate
  kFormatUnavailable,   // this build cannot write the format
  kInvalidArgument,     // a scale, height or picture size out of range
  kWriteFailed,         // encoding failed or the stream refused the bytes
};

struct Status {
  StatusCode code = StatusCode::kOk;
  std::string detail;  // one line for a person; empty when all went well

  explicit operator bool() const noexcept { return code == StatusCode::kOk; }
};

// The exception of the functions that return a value.
class LOBRA_API Error : public std::runtime_error {
 public:
  explicit Error(Status status);
  const Status& status() const noexcept { return status_; }

 private:
  Status status_;
};

// ---------------------------------------------------------------------------
// The settings table
//
// The five settings of lobra/generator_settings.h, described for forms,
// help texts and scripts. Every host reads its labels, ranges and help from
// here; the keys and defaults are the module's own.

enum class SettingKind {
  kInteger,  // decimal or hexadecimal ($1F, 0x1F, x1F) text, signed 32-bit
  kNumber,   // decimal text with the user's decimal separator
  kBoolean,  // an integer: 0 is off, any other number on
};

struct SettingChoice {
  std::string_view name;   // "ring": a word for scripts ("RING" in Blender)
  std::string_view label;  // "Ring with a polygonal bore"
};

struct SettingInfo {
  SettingIndex index;
  std::string_view key;   // as the settings file writes it: Aspect rate
  std::string_view name;  // "aspect_rate": the key in snake case, for keyword arguments
  SettingKind kind;
  double default_value;                    // the module's default (true is 1)
  double low, high, step;                  // the range a control should offer; any value is read
  std::string_view description;            // one line
  std::string_view unit;                   // "" when the value has none
  std::span<const SettingChoice> choices;  // names of the values 0, 1, ...; empty for none
};

// Every setting, in the module's order (index k describes SettingIndex k).
LOBRA_API std::span<const SettingInfo> SettingsTable() noexcept;

// The setting with this key (Aspect rate, in any case), or null.
LOBRA_API const SettingInfo* FindSetting(std::string_view key) noexcept;

// ---------------------------------------------------------------------------
// Reading setting values
//
// Hosts hold values as the text of the settings file's lines, and they are
// read exactly as the module reads them: the same parsers, the same defaults.

// The value texts of the five settings, UTF-8, in table order; "" for none.
// Texts may hold any bytes, NUL included (a NUL makes a number unreadable, as
// it does in the file).
using SettingTexts = std::array<std::string, kSettingCount>;

struct ParsedSettings {
  GeneratorSettings settings;                        // what the generator is given
  std::array<ValueReading, kSettingCount> readings;  // per setting: read, or why the default stayed
  // Per setting: the text was longer than the module reads from a file (its
  // first 2047 UTF-16 units) and was cut there, as the module cuts it.
  std::array<bool, kSettingCount> cut{};
};

// The decimal separator of the user's locale, as the module reads "Depth"
// with it: read once, the first time it is asked for.
LOBRA_API char16_t LocaleDecimalSeparator() noexcept;

// The most UTF-16 units of a value that the module reads from a line of the
// settings file (2047): a longer value is cut there.
LOBRA_API std::size_t ValueUnits() noexcept;

// Reads the texts by the module's rules, with `separator` for "Depth", each
// cut to the length the module reads from a file.
LOBRA_API ParsedSettings ParseSettings(const SettingTexts& texts, char16_t separator);

// The value of one setting as lobra prints it: "3", "32.5", "1".
LOBRA_API std::string SettingValueText(const GeneratorSettings& settings, SettingIndex index);

// How a text was read, in the words hosts hand on to scripts and pages:
// "read", "none", "not an integer", "not a number".
LOBRA_API std::string_view ReadingName(ValueReading reading) noexcept;

// One setting for a person: "Count=3", "Depth=20 (default)", or
// "Depth=20 (default: '2,5' is not a number here)".
LOBRA_API std::string DescribeSetting(const ParsedSettings& parsed, const SettingTexts& texts,
                                      SettingIndex index);

// A value as the module's settings reader hands it over from a line of the
// file: spaces and tabs around it taken off, then one pair of matching
// quotes (" or ') around the rest. For texts typed by a person, so that
// " 5 " reads as the line "Count= 5 " does.
LOBRA_API std::string AsReadFromFile(std::string_view value);

// A number setting's value (Depth) as a host hands it to the module that
// reads numbers with `separator`: a text that the module reads as a number
// once each `separator` in it is a point, with its point as `separator`
// ("2.5" and "2,5" are "2,5" for ','); nothing for any other text, which a
// host hands on as it is. A text with blanks at either end is no number
// here: a host takes them off first where its user's text has them off
// (AsReadFromFile). A value too small for a double is a number (the module
// reads zero), one beyond the doubles is not.
LOBRA_API std::optional<std::string> NumberWithSeparator(std::string_view text, char16_t separator);

// Whether a settings file can be given to a module: a readable regular file
// whose name (UTF-8) the module can take. kCannotReadSettings otherwise.
LOBRA_API Status CheckSettingsFile(const std::string& path);

// The value texts that the module finds in the settings file at `path`
// (UTF-8), read with the module's own reader: section "Setup", names in any
// case, the first key wins, BOMs and UTF-16. Checks the file first
// (CheckSettingsFile) and fills `texts` only when it can be read. A name
// that is not UTF-8, which no module could be given, names the file by its
// bytes on POSIX, and its texts are what the module finds in a copy of it
// (kCannotReadSettings on Windows).
LOBRA_API Status ReadSettingsFile(const std::string& path, SettingTexts& texts);

// The same from a settings file's bytes.
LOBRA_API SettingTexts ReadSettingsBytes(std::span<const std::uint8_t> bytes);

// What a settings file holds that the module will not use, for a host to
// point out: whether it has the section "Setup" at all, how many key lines
// the section has, and the keys in it that are none of the five (UTF-8, as
// written, each once).
struct SettingsFileReport {
  bool has_section = false;
  int key_lines = 0;
  std::vector<std::string> unknown_keys;
};
LOBRA_API Status ReportSettingsFile(const std::string& path, SettingsFileReport& report);

// ---------------------------------------------------------------------------
// Shapes

// The grid as the module wrote it. Point j of row i is the three doubles at
// points + i * row_stride + j * 3.
struct GridView {
  const double* points = nullptr;
  int rows = 0;
  int points_per_row = 0;
  std::ptrdiff_t row_stride = 0;  // in doubles: every row has room for 257 points
  bool closed_profile = false;    // each row's profile is a closed loop
};

// A welded triangle mesh: vertices scaled and rounded to the precision it
// was built in; triangles index the vertices. The view shares the mesh with
// the shape: its spans stay valid while the view, or a copy of it, lives,
// also after the shape is gone or has let the mesh go.
struct MeshView {
  std::span<const std::array<double, 3>> vertices;
  std::span<const std::array<std::uint32_t, 3>> triangles;
  std::shared_ptr<const void> owner;  // keeps the mesh the spans point into
};

// What a mesh holds, as a file written from it holds it.
struct Facts {
  int rows = 0;
  int points = 0;
  bool closed_profile = false;
  std::size_t vertices = 0;
  std::size_t triangles = 0;
  double volume = 0;                    // may be infinite or not a number for a degenerate shape
  std::array<double, 3> low{}, high{};  // bounding box over finite vertices; zeros when none
  bool closed = false;                  // a closed, consistently oriented surface with finite coordinates
  bool flat = true;                     // the bounding box has no volume: a line, a plane or a point
  double scale = 1;                     // the scale the mesh was built at
  // The exact check of the surface (empty from Shape::measures). A mesh is
  // sound when it is closed, 2-manifold and oriented, every triangle has
  // area, and no two cross, overlap or touch away from what they share; a
  // mesh that is not sound may print wrong.
  std::optional<MeshCheck> check;
  bool sound() const noexcept { return check && check->sound(); }
};

// The angle, in degrees, below which faces share their normals (20).
LOBRA_API double CreaseDegrees() noexcept;

// The shape's colour, RGB from 0 to 1, in every picture and file that has one.
LOBRA_API std::array<double, 3> ShapeColour() noexcept;

class LOBRA_API Shape {
 public:
  Shape(Shape&&) noexcept;
  Shape& operator=(Shape&&) noexcept;
  ~Shape();

  // The grid; valid while the Shape lives.
  GridView grid() const noexcept;

  // The name string of the module that made the shape (UTF-8), "Lobra,5" for
  // the built-in generator.
  const std::string& name() const noexcept;

  // The settings the built-in generator was given; nothing for a shape that a
  // module file made from its settings file.
  const std::optional<GeneratorSettings>& settings() const noexcept;

  // What a host should tell its user about a grid that a module made and
  // that is usable but odd (numbers below the normal doubles, a band left
  // open at the seam), one line each; empty for the built-in generator.
  const std::vector<std::string>& notes() const noexcept;

  // The mesh in `precision` with every coordinate times `scale`, built on
  // first use; the shape keeps the last few it was asked for. Throws Error
  // for a scale that Write refuses, with its status and words: not a
  // positive, finite number (kInvalidArgument), or one at which the format's
  // numbers cannot hold a coordinate (kUnfitCoordinate).
  MeshView mesh(Precision precision, double scale = 1.0) const;

  // The facts of that mesh, with the exact check of its surface (which costs
  // more than building the mesh), made on first use. Throws as mesh() does.
  Facts facts(Precision precision, double scale = 1.0) const;

  // The same facts without the check: sizes at once, for a host that asks
  // for the check later or never.
  Facts measures(Precision precision, double scale = 1.0) const;

  // Whether a file in `precision` can hold every coordinate times `scale`:
  // kUnfitCoordinate names the first that it cannot ("x of point 8 of row 0
  // is 1.5e+39, beyond the 32-bit floats that this format stores").
  Status fits(Precision precision, double scale = 1.0) const;

  // The scale that makes the shape `height` tall; kInvalidArgument when
  // `height` is not a positive number or the shape has no height.
  Status scaleForHeight(double height, double& scale) const;

  // The scale that makes the shape's largest side (of its bounding box)
  // `side` long, so that it fits a cube of that side; kInvalidArgument when
  // `side` is not a positive number or the shape has no size. A flat shape
  // has one too: its width.
  Status scaleForLargestSide(double side, double& scale) const;

  // The float mesh at `scale` for a renderer.
  RenderMesh renderMesh(double scale = 1.0) const;

  // The grid's lines: along each row's profile and around the axis, six
  // doubles (both ends) a segment; segments with a point that is not finite
  // are left out.
  std::vector<double> gridLines(Axes axes) const;

 private:
  struct Impl;
  explicit Shape(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class ShapeFactory;
};

// A shape from the built-in generator: the same grid as the module makes
// from a settings file holding these settings.
LOBRA_API Shape Generate(const GeneratorSettings& settings);

// A shape holding a copy of `grid`, made by the module named `name`: a
// module's grid made again where the module is not (a shape sent to another
// process, or kept). The grid is checked as a module's is: throws Error
// (kUnusableGrid, kNoSurface) for one that makes no shape. `notes` are what
// was said of the grid when it was made. Its meshes, facts and files are
// those of the shape the grid came from, bit for bit.
LOBRA_API Shape ShapeFromGrid(const GridView& grid, std::string name, std::vector<std::string> notes = {});

// How much a warning about a crossing mesh of known settings says: its
// cause, or also a sound Depth beside a faulty one on the way towards 0,
// found by trying Depths there, which takes some milliseconds.
enum class WarningDetail { kCause, kCauseAndSoundDepth };

// What a host should tell its user about the mesh that facts(precision,
// scale) describes, one plain sentence each; nothing for a sound mesh. Each
// names the fault and, where the settings are known, its cause, and with
// kCauseAndSoundDepth the nearest sound Depth that tries towards 0 found,
// beside a faulty one ("With Count 3 the shell's inner and outer walls
// cross at Depth 120 (sound at 117, not at 117.1): ..."). Soundness can come
// and go along the Depths; the tables of docs/mesh-check.md give the whole range for the
// built-in generator. The settings are the shape's own for the built-in
// generator; for a module file, `settings` may give what it was run with
// when its name string is the built-in generator's (the same grids).
LOBRA_API std::vector<std::string> MeshWarnings(const Shape& shape, Precision precision, double scale = 1.0,
                                                const GeneratorSettings* settings = nullptr,
                                                WarningDetail detail = WarningDetail::kCauseAndSoundDepth);

// A module file of the plug-in interface (Lobra.vqp or any other), loaded as
// a host application loads it.
class LOBRA_API Module {
 public:
  // Throws Error (kCannotLoadModule, kNotAModule).
  explicit Module(const std::string& path);
  Module(Module&&) noexcept;
  Module& operator=(Module&&) noexcept;
  ~Module();

  const std::string& path() const noexcept;

  // The module's name string, UTF-8.
  std::string name() const;

  // Runs the module on the settings file at `settings_path` (UTF-8; "" for
  // none, which gives the module's defaults) and returns its grid. Throws
  // Error: kUnusableGrid or kNoSurface for a grid that makes no shape. A
  // module that crashes takes the process with it, as in any host.
  Shape run(const std::string& settings_path) const;

 private:
  void close() noexcept;
  std::string path_;
  void* handle_ = nullptr;
  void* name_function_ = nullptr;
  void* exec_function_ = nullptr;
};

// ---------------------------------------------------------------------------
// Formats and writing

enum class Format { kStl, kObj, kPly, k3mf, kGlb, kPng, kCsv, kJson };

enum class FormatKind {
  kMesh,     // triangles: scaled by WriteOptions::scale
  kPicture,  // the preview picture
  kGrid,     // the module's grid as it is: never scaled
};

struct FormatInfo {
  Format format;
  std::string_view extension;    // "stl", as a file name ends
  std::string_view label;        // "STL"
  std::string_view description;  // "mesh, binary (or text)"
  FormatKind kind;
  Precision precision;         // what the file stores (the grid's doubles for kGrid and the picture)
  std::string_view unit;       // what its numbers mean
  std::string_view mime_type;  // for downloads
  bool available;              // this build can write it
};

// The word for a kind in descriptions and scripts: "integer", "number",
// "boolean"; "mesh", "picture", "grid".
LOBRA_API std::string_view KindName(SettingKind kind) noexcept;
LOBRA_API std::string_view KindName(FormatKind kind) noexcept;

// Every format, in a fixed order.
LOBRA_API std::span<const FormatInfo> FormatsTable() noexcept;

// The format of this extension (any case, without the dot), or null.
LOBRA_API const FormatInfo* FindFormat(std::string_view extension) noexcept;
LOBRA_API const FormatInfo& InfoOf(Format format) noexcept;

// Every format refuses a scale that is not a positive finite number, also
// those that never scale (the picture, CSV and JSON).
struct WriteOptions {
  bool ascii = false;  // STL and PLY as text instead of binary
  double scale = 1.0;  // multiplies every mesh coordinate
  int width = 800;     // preview picture, pixels
  int height = 600;
};

// Writes the shape in `format` to `out`. Nothing is written when the status
// is not kOk, unless the stream itself fails part way (kWriteFailed).
LOBRA_API Status Write(const Shape& shape, Format format, const WriteOptions& options, std::ostream& out);

// The same into `bytes`, which is emptied first: a whole file in one string,
// made without a stream's growing copies of it (what a host that writes the
// file at once, or hands it on, wants). Holds nothing useful unless kOk.
LOBRA_API Status Write(const Shape& shape, Format format, const WriteOptions& options, std::string& bytes);

// ---------------------------------------------------------------------------
// Pictures

// The least frame that holds the shape as the preview sees it.
LOBRA_API PictureFrame FrameOf(const Shape& shape);

// The preview picture of the shape: from above the horizon at an angle, lit,
// with the grid's lines faint over it. The shape fills the picture, or, with
// `frame`, is drawn at the scale that fits that frame. Throws Error
// (kInvalidArgument) for a size out of range.
LOBRA_API Picture RenderPicture(const Shape& shape, int width, int height,
                                const PictureFrame* frame = nullptr);

// `picture` as a PNG file. kFormatUnavailable where the build has no deflate.
LOBRA_API Status WritePicture(const Picture& picture, std::ostream& out);

// ---------------------------------------------------------------------------
// Description

// The settings table and the format table as JSON, with the name of the
// module that reads the settings and the shape's colour: what front-ends
// build their forms from.
LOBRA_API std::string DescriptionJson(std::string_view module_name);

// The shortest decimal text that reads back as `value`: "32.5", "1e+100".
LOBRA_API std::string ShortestText(double value);

// `text` as a JSON string, quotes included, as every JSON text of the
// library writes strings: '"' and '\' escaped, control characters as
// \u00XX, every other byte as it is.
LOBRA_API std::string JsonText(std::string_view text);

// Whether `key` names `name` as a settings file's line names a setting:
// equal once ASCII letters are folded, the same in every locale; with `trim`,
// after the blanks around `key` (spaces and tabs, no other character) are
// taken off, as the settings reader and lobra's --set take them off. A
// parameter-set file's keys are matched untrimmed ("Count\t" names no
// setting there). FindSetting matches so, untrimmed.
LOBRA_API bool KeyNames(std::string_view key, std::string_view name, bool trim = false) noexcept;

// Compact JSON as every JSON text of the library spells it, for a host that
// answers in JSON: strings as JsonText writes them, numbers as ShortestText,
// the commas between values placed by the writer. Appends to `out`.
class LOBRA_API JsonWriter {
 public:
  explicit JsonWriter(std::string& out);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter();

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The key of the next value in an object.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  // A finite number; JSON has none for infinity and NaN, which a caller
  // leaves out or writes as something else.
  JsonWriter& number(double value);
  JsonWriter& integer(long long value);
  JsonWriter& boolean(bool value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `text` for a message: bytes that are not printable UTF-8 (control
// characters, malformed sequences) shown as \xHH, so nothing from outside
// reaches a terminal raw.
LOBRA_API std::string Printable(std::string_view text);

}  // namespace lobra
