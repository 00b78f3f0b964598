#include "cli/runner.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "cli/batch.h"
#include "cli/crash_guard.h"
#include "cli/output.h"
#include "cli/plan.h"
#include "cli/settings_input.h"
#include "cli/sheet.h"
#include "platform/files.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace lobra::cli {
namespace {

/* Throws when standard output takes no bytes (closed, lobra >&-; open to
   read only; on Windows none given, as to a program started detached), so
   that a batch whose sheet or picture goes there is not run for nothing. */
void refuseUnwritableStandardOutput() {
#if defined(_WIN32)
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot write to standard output: lobra.exe was started without one");
#else
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
#if defined(O_PATH)
  writable = writable && !(flags & O_PATH);  // a closed stream's number, held
#endif
  if (!writable)
    throw std::runtime_error("cannot write to standard output: " + std::string(std::strerror(EBADF)));
#endif
}

std::string formatSize(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

/* The scale of mesh outputs: --scale, what makes the shape --height tall, or
   what makes its largest side --fit long. */
double meshScale(const Options& options, const Shape& shape) {
  double scale = 1.0;
  if (options.mesh_height) {
    if (const Status status = shape.scaleForHeight(*options.mesh_height, scale); !status)
      throw std::runtime_error("--height cannot be met: " + status.detail);
    return scale;
  }
  if (options.mesh_fit) {
    if (const Status status = shape.scaleForLargestSide(*options.mesh_fit, scale); !status)
      throw std::runtime_error("--fit cannot be met: " + status.detail);
    return scale;
  }
  return options.scale.value_or(1.0);
}

/* The summary: the module, the settings it read, the grid, and the facts of
   the shape's own (unscaled) mesh with its size at the outputs' scale. */
std::string summaryOf(const Options& options, const Module& module, const PreparedSettings& settings,
                      const Shape& shape, double scale) {
  std::string summary = "module " + shape.name() + " (" + Printable(module.path()) + ")\nsettings ";
  summary += options.settings_file == "-" ? std::string("from standard input")
             : options.settings_file      ? Printable(*options.settings_file)
                                          : std::string("(none)");
  if (!options.overrides.empty()) summary += " with --set";
  summary += ":";
  const SettingTexts& texts = settings.texts();
  const ParsedSettings parsed = ParseSettings(texts, LocaleDecimalSeparator());
  for (const SettingInfo& s : SettingsTable()) summary += " " + DescribeSetting(parsed, texts, s.index);

  const Facts facts = shape.measures(Precision::kDouble);
  summary += "\ngrid " + std::to_string(facts.rows) + " rows x " + std::to_string(facts.points) +
             " points, ClosedProfile " + std::to_string(facts.closed_profile ? 1 : 0) + "\n";
  const double volume = facts.volume * scale * scale * scale;
  summary += "mesh " + std::to_string(facts.vertices) + " vertices, " + std::to_string(facts.triangles) +
             " triangles, volume " +
             (std::isfinite(volume) ? ShortestText(volume) : std::string("not a finite number")) +
             " (the mesh in doubles, as OBJ and PLY hold it)\n";
  std::string box = "bounding box";
  for (int k = 0; k < 3; ++k)
    box += std::string(k ? " x " : " ") + formatSize((facts.high[k] - facts.low[k]) * scale);
  return summary + box + (scale != 1.0 ? " (scaled by " + formatSize(scale) + ")" : std::string()) + "\n";
}

/* What an output holds, for the summary: "binary STL, 1112 triangles". */
std::string describeOutput(const Output& out, const Options& options, const Shape& shape, double scale) {
  const FormatInfo& info = InfoOf(out.format);
  const std::string kind = options.ascii ? "ASCII" : "binary";
  switch (out.format) {
    case Format::kStl:
      return kind + " STL, " + std::to_string(shape.measures(info.precision, scale).triangles) + " triangles";
    case Format::kPly:
      return kind + " PLY";
    case Format::k3mf:
      return "3MF, millimetres";
    case Format::kGlb:
      return "glTF binary";
    case Format::kPng:
      return "PNG " + std::to_string(options.picture_width) + "x" + std::to_string(options.picture_height);
    default:
      return std::string(info.extension);
  }
}

/* What the user gave that nothing uses: settings the module will not read,
   and options that no output takes. Said unless -q. */
void warnUnused(const Options& options, const PreparedSettings& settings) {
  const std::string file = options.settings_file == "-" ? std::string("standard input")
                           : options.settings_file      ? "'" + Printable(*options.settings_file) + "'"
                                                        : std::string();
  const std::string section = "[" + std::string(kSettingsSection) + "]";
  if (const std::optional<SettingsFileReport>& report = settings.report()) {
    std::string keys;
    for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    if (!report->has_section)
      Warn(file + " has no " + section + " section; the module reads its settings from there only");
    else if (report->key_lines == 0)
      Warn(file + " sets no key in " + section + "; the module uses its defaults");
    for (const std::string& key : report->unknown_keys)
      Warn(file + " sets '" + Printable(key) + "' in " + section +
           ", which the module does not read (its keys: " + keys + ")");
  }
  for (const KeyValue& kv : options.overrides)
    if (const SettingInfo* info = FindSetting(kv.key)) {
      SettingTexts texts;
      texts[static_cast<int>(info->index)] = kv.value;
      if (ParseSettings(texts, LocaleDecimalSeparator()).cut[static_cast<int>(info->index)])
        Warn("--set " + std::string(info->key) + " gives a value of " + std::to_string(kv.value.size()) +
             " characters; the module reads only its first 2047");
    }
  bool text_format = false, picture = false, mesh = false;
  for (const Output& out : options.outputs) {
    text_format = text_format || out.format == Format::kStl || out.format == Format::kPly;
    picture = picture || out.format == Format::kPng;
    mesh = mesh || InfoOf(out.format).kind == FormatKind::kMesh;
  }
  if (options.ascii && !text_format) Warn("--ascii has no effect: no STL or PLY output");
  if (options.size_given && !picture) Warn("--size has no effect: no PNG output");
  if (options.scale && !mesh) Warn("--scale has no effect: no mesh output (CSV and JSON are never scaled)");
  if (options.mesh_height && !mesh)
    Warn("--height has no effect: no mesh output (CSV and JSON are never scaled)");
  if (options.mesh_fit && !mesh) Warn("--fit has no effect: no mesh output (CSV and JSON are never scaled)");
}

/* The keys whose values differ between runs: what tells tiles apart. */
std::vector<SettingIndex> differingKeys(const std::vector<PlannedRun>& runs) {
  std::vector<SettingIndex> keys;
  const GeneratorSettings first = runs.front().parsed().settings;
  for (const SettingInfo& s : SettingsTable())
    for (const PlannedRun& r : runs)
      if (SettingValueText(r.parsed().settings, s.index) != SettingValueText(first, s.index)) {
        keys.push_back(s.index);
        break;
      }
  return keys;
}

std::string valuesOf(const GeneratorSettings& used, const std::vector<SettingIndex>& keys) {
  std::string text;
  for (const SettingIndex k : keys)
    text += (text.empty() ? "" : " ") + std::string(kSettingKeys[static_cast<int>(k)]) + "=" +
            SettingValueText(used, k);
  return text;
}

/* Says what is wrong with the meshes of a run's shape that lobra writes or
   shows (its mesh files, its picture, its tile on a sheet, its summary),
   once for each precision and scale of them; with --strict, refuses any
   mesh that is not sound. A mesh that is not sound is the grid's true mesh
   and is written, but said so: a slicer may print it wrong. `settings`,
   when given, are what the run gave a module that reads them as the
   built-in generator does, so the warning can give the fault's cause and
   the Depth at which it begins. */
class MeshWarner {
 public:
  MeshWarner(const Options& options, const Shape& shape, const GeneratorSettings* settings)
      : options_(options), shape_(shape), settings_(settings) {}

  // The warnings about the mesh in `precision` at `scale`: none when sound.
  const std::vector<std::string>& warnings(Precision precision, double scale) {
    for (const Checked& c : checked_)
      if (c.precision == precision && c.scale == scale) return c.warnings;
    checked_.push_back({precision, scale, MeshWarnings(shape_, precision, scale, settings_)});
    return checked_.back().warnings;
  }

  // Says each warning after `said`, or with --strict throws the first after
  // `refused`. Returns whether the mesh is sound.
  bool check(Precision precision, double scale, const std::string& said, const std::string& refused) {
    const std::vector<std::string>& found = warnings(precision, scale);
    if (found.empty()) return true;
    if (options_.strict) throw std::runtime_error(refused + " (--strict): " + found.front());
    for (const std::string& warning : found) Warn(said + warning);
    return false;
  }

  // The same for an output file or standard output: its mesh, or the mesh
  // its picture shows.
  void checkOutput(const std::string& path, const FormatInfo& info, double scale) {
    const std::string file = path == "-" ? std::string("standard output") : "'" + Printable(path) + "'";
    if (info.kind == FormatKind::kMesh)
      check(info.precision, scale, file + ": ", file + " would hold a mesh that is not sound");
    else if (info.kind == FormatKind::kPicture)
      check(kPictureMesh, 1.0, file + ": ", file + " would show a mesh that is not sound");
  }

  // With --strict, where a run shows its shape (the summary, a picture, a
  // sheet's tile) and writes no mesh file, the meshes the user may write of
  // it at `scale`: the doubles of OBJ and PLY and the 32-bit floats of STL,
  // 3MF and glTF, each refused when not sound. `whose` names the shape
  // ("the mesh", "the mesh of run 2 of 6"). Grid files alone show no mesh.
  void checkMeshesToWrite(const std::vector<std::string>& paths, double scale, const std::string& whose) {
    if (!options_.strict) return;
    bool shown = paths.empty() || options_.sheet;
    for (std::size_t n = 0; n < paths.size(); ++n) {
      const FormatKind kind = InfoOf(options_.outputs[n].format).kind;
      if (kind == FormatKind::kMesh) return;
      shown = shown || kind == FormatKind::kPicture;
    }
    if (!shown) return;
    for (const Precision precision : {Precision::kDouble, Precision::kFloat})
      check(precision, scale, "",
            whose + (precision == Precision::kFloat ? " in 32-bit floats (STL, 3MF, glTF)" : " (OBJ, PLY)") +
                " is not sound");
  }

  // The mesh a picture shows: the doubles of the shape as the grid has it.
  static constexpr Precision kPictureMesh = Precision::kDouble;

 private:
  struct Checked {
    Precision precision;
    double scale;
    std::vector<std::string> warnings;
  };
  const Options& options_;
  const Shape& shape_;
  const GeneratorSettings* settings_;
  std::vector<Checked> checked_;
};

// What a terminal is called where lobra runs.
#if defined(_WIN32)
constexpr const char* kTerminal = "it is the console";
#else
constexpr const char* kTerminal = "it is a terminal";
#endif

/* Stages one run's outputs; returns the summary's "wrote" lines. */
std::string stageOutputs(const Options& options, const std::vector<std::string>& paths, const Shape& shape,
                         double scale, MeshWarner& warner, OutputSet& writer) {
  const WriteOptions write_options{options.ascii, scale, options.picture_width, options.picture_height};
  std::string written;
  for (std::size_t n = 0; n < paths.size(); ++n) {
    const Output& out = options.outputs[n];
    const std::string& path = paths[n];
    std::string bytes;
    if (const Status status = Write(shape, out.format, write_options, bytes); !status)
      throw std::runtime_error("cannot write '" + Printable(path) + "': " + status.detail);
    const FormatInfo& info = InfoOf(out.format);
    warner.checkOutput(path, info, scale);
    // Binary bytes on a terminal are noise that can upset it: only when the
    // format was asked for by --format.
    const bool binary = out.format == Format::k3mf || out.format == Format::kGlb ||
                        out.format == Format::kPng ||
                        ((out.format == Format::kStl || out.format == Format::kPly) && !options.ascii);
    const std::string not_on_terminal =
        binary && !out.format_given ? std::string(kTerminal) + ", where binary " + std::string(info.label) +
                                          " shows as noise; give --format " + std::string(info.extension) +
                                          " to write it there anyway"
                                    : "";
    writer.stage(path, std::move(bytes), not_on_terminal);
    written += "wrote " + (path == "-" ? std::string("standard output") : Printable(path)) + " (" +
               describeOutput(out, options, shape, scale) + ")\n";
  }
  return written;
}

}  // namespace

void Warn(const std::string& what) { std::cerr << "lobra: warning: " << what << '\n'; }

namespace {

/* A single run: its shape written, and the summary said, only once every
   output is in place. */
void runSingle(const Options& options, const Module& module, const PreparedSettings& base,
               const PlannedRun& run, OutputSet& writer) {
  const CrashGuard guard(module);
  const Shape shape = guard.run(base.path());
  for (const std::string& note : shape.notes()) Warn(note);
  const double scale = meshScale(options, shape);
  // What the module read: the file (or standard input) with --set over it,
  // as `base` hands it over; the planned run holds those values only when
  // an output's name asks for them.
  const GeneratorSettings settings = ParseSettings(base.texts(), LocaleDecimalSeparator()).settings;
  MeshWarner warner(options, shape, &settings);
  // Without outputs the summary is what shows the shape: of its own mesh.
  if (run.outputs.empty()) warner.check(Precision::kDouble, 1.0, "the mesh: ", "the mesh is not sound");
  const std::string summary = options.quiet ? "" : summaryOf(options, module, base, shape, scale);
  const std::string written = stageOutputs(options, run.outputs, shape, scale, warner, writer);
  warner.checkMeshesToWrite(run.outputs, scale, "the mesh");
  writer.commit();
  if (!options.quiet) std::cerr << summary << written;
}

/* The contact sheet of a batch: a tile a run, drawn as the runs come, each
   labelled with its name and the values that differ between runs. */
class SheetOfRuns {
 public:
  // The sheet `options` asks for, if any. Tiles share the largest run's frame
  // unless each is to fit its own, so every run is made once beforehand.
  SheetOfRuns(const Options& options, const std::vector<PlannedRun>& runs,
              const std::function<Shape(const PlannedRun&)>& shapeOf)
      : options_(options), differing_(differingKeys(runs)) {
    if (!options.sheet) return;
    sheet_ = std::make_unique<ContactSheet>(runs.size(), options.tile_width, options.tile_height,
                                            options.columns.value_or(0));
    if (options.sheet_scale_each) return;
    PictureFrame frame;
    for (const PlannedRun& r : runs) {
      const PictureFrame own = FrameOf(shapeOf(r));
      frame.half_width = std::max(frame.half_width, own.half_width);
      frame.half_height = std::max(frame.half_height, own.half_height);
    }
    shared_frame_ = frame;
  }

  // Draws run `n`'s tile, marked when the mesh it shows is not sound, which
  // is said (or with --strict refused) naming the run.
  void place(std::size_t n, const PlannedRun& run, const ParsedSettings& parsed, const Shape& shape,
             MeshWarner& warner) {
    if (!sheet_) return;
    const std::string values = valuesOf(parsed.settings, differing_);
    std::string which = run.name.empty() ? "" : Printable(run.name);
    if (!values.empty()) which += (which.empty() ? "" : ", ") + values;
    const std::string tile_of =
        "the tile of run " + std::to_string(n + 1) + (which.empty() ? "" : " (" + which + ")");
    const std::string sheet = shownSheet();
    const bool sound = warner.check(MeshWarner::kPictureMesh, 1.0, sheet + " marks " + tile_of + ": ",
                                    sheet + " would show, in " + tile_of + ", a mesh that is not sound");
    const Picture tile = RenderPicture(shape, options_.tile_width, sheet_->pictureHeight(),
                                       shared_frame_ ? &*shared_frame_ : nullptr);
    const std::string title = run.name.empty() ? "#" + std::to_string(n + 1) : run.name;
    sheet_->place(n, tile, {sound ? title : title + " - not sound", values}, !sound);
  }

  // The sheet's PNG file among the outputs.
  void stage(OutputSet& writer) const {
    if (!sheet_) return;
    std::ostringstream png;
    if (const Status status = WritePicture(sheet_->image(), png); !status)
      throw std::runtime_error("cannot write " + shownSheet() + ": " + status.detail);
    // A name that leads to a terminal (CON.png, a link to /dev/tty) does not
    // ask for the picture there as "-" does.
    writer.stage(
        *options_.sheet, std::move(png).str(),
        std::string(kTerminal) +
            ", where a PNG picture shows as noise; --sheet - writes it to standard output, whatever that is");
  }

  // ", and the sheet NAME (WxH)" for the closing line; "" without a sheet.
  std::string said() const {
    if (!sheet_) return {};
    const std::string name = *options_.sheet == "-" ? "on standard output" : Printable(*options_.sheet);
    return ", and the sheet " + name + " (" + std::to_string(sheet_->image().width) + "x" +
           std::to_string(sheet_->image().height) + ")";
  }

 private:
  // The sheet in messages: 'NAME', or standard output.
  std::string shownSheet() const {
    return *options_.sheet == "-" ? std::string("the sheet on standard output")
                                  : "'" + Printable(*options_.sheet) + "'";
  }

  const Options& options_;
  std::vector<SettingIndex> differing_;
  std::unique_ptr<ContactSheet> sheet_;  // null without --sheet
  std::optional<PictureFrame> shared_frame_;
};

/* "run 2 of 6 (tall): Type=1 ...: 556 vertices, 1112 triangles": the values
   used, and why a default replaced a text that did not parse. */
std::string runLine(std::size_t n, std::size_t runs, const PlannedRun& run, const ParsedSettings& parsed,
                    const Shape& shape) {
  std::string values;
  for (const SettingInfo& s : SettingsTable()) {
    const ValueReading reading = parsed.readings[static_cast<int>(s.index)];
    values += " " + (reading == ValueReading::kNotAnInteger || reading == ValueReading::kNotANumber
                         ? DescribeSetting(parsed, run.texts, s.index)
                         : std::string(s.key) + "=" + SettingValueText(parsed.settings, s.index));
  }
  const Facts f = shape.measures(Precision::kDouble);
  return "run " + std::to_string(n + 1) + " of " + std::to_string(runs) +
         (run.name.empty() ? "" : " (" + Printable(run.name) + ")") + ":" + values + ": " +
         std::to_string(f.vertices) + " vertices, " + std::to_string(f.triangles) + " triangles\n";
}

/* A batch: each run's settings on top of the given ones, its shape made,
   written and dropped before the next; everything put in place at the end. */
void runBatch(const Options& options, const Module& module, const std::vector<PlannedRun>& runs,
              RunSettingsFile& run_settings, OutputSet& writer) {
  const CrashGuard guard(module);
  const std::function<Shape(const PlannedRun&)> shapeOf = [&](const PlannedRun& r) {
    return guard.run(run_settings.write(r.texts));
  };
  SheetOfRuns sheet(options, runs, shapeOf);
  std::size_t files = 0;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    const PlannedRun& r = runs[n];
    const ParsedSettings parsed = r.parsed();
    const Shape shape = shapeOf(r);
    for (const std::string& note : shape.notes()) Warn(note);
    MeshWarner warner(options, shape, &parsed.settings);
    // Without outputs or a sheet, each run's summary line shows the shape.
    if (r.outputs.empty() && !options.sheet) {
      const std::string run = "run " + std::to_string(n + 1) + " of " + std::to_string(runs.size());
      warner.check(Precision::kDouble, 1.0, run + ": ", "the mesh of " + run + " is not sound");
    }
    const double scale = meshScale(options, shape);
    stageOutputs(options, r.outputs, shape, scale, warner, writer);
    files += r.outputs.size();
    sheet.place(n, r, parsed, shape, warner);
    warner.checkMeshesToWrite(
        r.outputs, scale, "the mesh of run " + std::to_string(n + 1) + " of " + std::to_string(runs.size()));
    if (!options.quiet) std::cerr << runLine(n, runs.size(), r, parsed, shape);
  }
  sheet.stage(writer);
  writer.commit();
  if (!options.quiet)
    std::cerr << "wrote " << files << " file" << (files == 1 ? "" : "s") << " for " << runs.size() << " run"
              << (runs.size() == 1 ? "" : "s") << sheet.said() << "\n";
}

}  // namespace

void ProtectInputs(const Options& options, const std::string& module_path, OutputSet& writer) {
  if (options.settings_file == "-")
    writer.protectStandardInput("the settings file read as standard input");
  else if (options.settings_file)
    writer.protect(*options.settings_file, "the settings file");
  if (options.parameter_file == "-")
    writer.protectStandardInput("the parameter-set file read as standard input");
  else if (options.parameter_file)
    writer.protect(*options.parameter_file, "the parameter-set file");
  if (!module_path.empty()) writer.protect(module_path, "the module");
  writer.protectOwnFiles("lobra's own program", "a library that lobra runs on");
}

void RunAll(const Options& options, const Module& module) {
  if (!options.quiet)
    for (const KeyValue& kv : options.overrides)
      if (FindSetting(kv.key) == nullptr) Warn("the module does not read key '" + Printable(kv.key) + "'");
  if (options.quiet)
    for (const KeyValue& kv : options.overrides) SayIfNotRead("--set", kv.key, kv.value);
  const bool batch = options.parameter_file || !options.variations.empty() || options.sheet;
  if (!batch && options.sheet_options_given)
    throw UsageError("--sheet-scale, --tile and --columns shape a contact sheet: give --sheet FILE.png");

  // The settings as given (a file, standard input, --set), read once.
  const PreparedSettings base(options.settings_file, batch ? std::vector<KeyValue>{} : options.overrides,
                              !options.quiet);
  if (!options.quiet) warnUnused(options, base);
  const std::vector<PlannedRun> runs = Plan(options, base.path(), batch);
  if (options.sheet) {
    const ContactSheet::Size size = ContactSheet::SizeFor(runs.size(), options.tile_width,
                                                          options.tile_height, options.columns.value_or(0));
    if (!size.fits())
      throw UsageError("--sheet " + Printable(*options.sheet) + " would be " + std::to_string(size.width) +
                       "x" + std::to_string(size.height) + " pixels for " + std::to_string(runs.size()) +
                       " runs; a sheet has at most " + std::to_string(ContactSheet::kMaxSide) +
                       " pixels a side and " + std::to_string(ContactSheet::kMaxPixels) +
                       " in all: give a smaller --tile, other --columns or fewer runs");
  }
  OutputSet writer(std::nullopt);
  ProtectInputs(options, module.path(), writer);
  // On Linux the module's settings file is one of lobra's descriptors
  // (/proc/self/fd/N), which an output may name: made before the outputs
  // are checked, so that it is known to them.
  std::optional<RunSettingsFile> run_settings;
  if (batch) run_settings.emplace();
  for (const std::string* temp : {&base.temporaryPath(), run_settings ? &run_settings->path() : nullptr})
    if (temp != nullptr && !temp->empty()) writer.protect(*temp, "lobra's temporary settings file");
  for (const PlannedRun& run : runs)
    for (const std::string& path : run.outputs) writer.check(path);
  if (options.sheet) writer.check(*options.sheet);
  const bool to_standard_output =
      options.sheet == "-" || std::any_of(options.outputs.begin(), options.outputs.end(),
                                          [](const Output& out) { return out.path == "-"; });
  if (to_standard_output) refuseUnwritableStandardOutput();
  if (batch)
    runBatch(options, module, runs, *run_settings, writer);
  else
    runSingle(options, module, base, runs.front(), writer);
}

}  // namespace lobra::cli
