// The C interface: translates to and from the C++ library, and never lets an
// exception cross into C.
#include "lobra/lobra_c.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sstream>
#include <string>

#include "lobra/lobra.h"

// Gives C callers handles for shapes, byte strings and meshes, and runs the library's calls behind
// status codes. Entry points that return a status test their arguments first, then work inside
// guarded(), which clears the thread's error text and turns an exception into a status with its
// detail. Results leave through pointer arguments. A handle made here must go back to the delete
// function of its own type. After a failure, lobra_last_error gives the text that fail() stored on
// the same thread.
struct LobraShape {
  lobra::Shape shape;
};

// Holds a written file or the lines of warnings. A file's bytes may include NULs, so the length
// comes from lobra_bytes_size and not from a search for the end.
struct LobraBytes {
  std::string data;
};

// lobra_mesh_vertices and lobra_mesh_triangles hand out pointers into the arrays of this view, to
// be used only while the handle lives.
struct LobraMesh {
  lobra::MeshView view;  // shares the mesh with the shape
};

namespace {

// One text for each thread, so a failure on one cannot overwrite the detail that another is about
// to read.
thread_local std::string t_last_error;

// Hands the status back so that a caller can store the detail and leave in one return statement.
LobraStatus fail(LobraStatus status, std::string detail) {
  t_last_error = std::move(detail);
  return status;
}

LobraStatus fromStatus(const lobra::Status& status) {
  if (status) return LOBRA_OK;
  // The code crosses by its number alone, so both enums must number their codes alike; a
  // static_assert below compares kWriteFailed.
  return fail(static_cast<LobraStatus>(status.code), status.detail);
}

/* Runs `body`, turning what it throws into a status. */
template <typename Body>
LobraStatus guarded(Body&& body) noexcept {
  try {
    // Cleared before the body runs, so a success leaves an empty text, while a fail() inside the
    // body comes later and stays.
    t_last_error.clear();
    return body();
  } catch (const lobra::Error& e) {
    // Keeps the library's own code and detail; the clauses below have only a general code to give.
    return fromStatus(e.status());
  } catch (const std::bad_alloc&) {
    return fail(LOBRA_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return fail(LOBRA_WRITE_FAILED, e.what());
  } catch (...) {
    // This function is noexcept: an exception that got past the last clause would end the program.
    return fail(LOBRA_WRITE_FAILED, "unexpected failure");
  }
}

lobra::GeneratorSettings toSettings(const LobraSettings& s) {
  // Values meet members by position, so a change to the order of either struct must be followed
  // here and in fromSettings. checkSettings has already refused a flag other than 0 and 1 when
  // lobra_generate comes here.
  return {s.type, s.aspect_rate, s.count, s.depth, s.crystallized != 0};
}

LobraSettings fromSettings(const lobra::GeneratorSettings& s) {
  return {s.Type, s.AspectRate, s.Count, s.Depth, s.Crystallized ? 1 : 0};
}

/* A precision the header names; any other value of the enum (a C caller
   may pass any int) is refused, not taken for one of them. */
LobraStatus toPrecision(LobraPrecision p, lobra::Precision& precision) {
  switch (p) {
    case LOBRA_FLOAT:
      precision = lobra::Precision::kFloat;
      return LOBRA_OK;
    case LOBRA_DOUBLE:
      precision = lobra::Precision::kDouble;
      return LOBRA_OK;
  }
  // `precision` has not been set on this path, so callers must test the status before they use it.
  return fail(LOBRA_INVALID_ARGUMENT, "a precision is LOBRA_FLOAT (0) or LOBRA_DOUBLE (1), not " +
                                          std::to_string(static_cast<int>(p)));
}

void putReadings(const lobra::ParsedSettings& parsed, int* readings) {
  if (readings == nullptr) return;
  // The caller's array needs room for kSettingCount ints, one for each setting in index order. A
  // null array means that the readings are not wanted.
  for (int k = 0; k < lobra::kSettingCount; ++k) readings[k] = static_cast<int>(parsed.readings[k]);
}

LobraStatus nullArgument(const char* name) {
  return fail(LOBRA_INVALID_ARGUMENT, std::string(name) + " is a null pointer");
}

/* Refuses settings that make no shape: a depth that is no finite number
   (the grid would be all NaN) and a crystallized flag other than 0 and 1. */
LobraStatus checkSettings(const LobraSettings& s) {
  // The message tests for NaN first: NaN > 0 is false, so without that test it would be reported
  // as "-inf".
  if (!std::isfinite(s.depth))
    return fail(LOBRA_INVALID_ARGUMENT, std::string("settings->depth is ") +
                                            (std::isnan(s.depth) ? "nan"
                                             : s.depth > 0       ? "inf"
                                                                 : "-inf") +
                                            ": a depth is a finite number");
  if (s.crystallized != 0 && s.crystallized != 1)
    return fail(LOBRA_INVALID_ARGUMENT,
                "settings->crystallized is " + std::to_string(s.crystallized) + ": it is 0 or 1");
  return LOBRA_OK;
}

/* Why `separator` cannot separate a number's fraction, or null when it can:
   a character that the number's own grammar gives a meaning (a digit, a
   sign, the exponent's letter, the blanks around it) would read one text two
   ways, and a unit that is no character (half of a surrogate pair, or the
   replacement character that bytes which are not UTF-8 become) would take
   malformed text for a number. */
const char* separatorRefusal(std::uint32_t separator) {
  if (separator >= 0xD800 && separator <= 0xDFFF) return "it is half of a surrogate pair, not a character";
  if (separator == 0xFFFD) return "it stands for bytes that are not UTF-8";
  if (separator >= '0' && separator <= '9') return "it is a digit";
  if (separator == '+' || separator == '-') return "it is a number's sign";
  if (separator == 'e' || separator == 'E') return "it marks a number's exponent";
  if (separator == ' ') return "it is the blank that may stand around a number";
  // Zero gets this far too: lobra_parse_settings takes it as a request for the locale's separator.
  return nullptr;
}

std::string unitName(std::uint32_t unit) {
  // Room for "U+", the eight digits that a 32-bit value can need, and the NUL: 11 characters at
  // most.
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(unit));
  std::string name = hex;
  // Printable ASCII is shown as itself as well: 0x35 gives U+0035 '5', while 0xFFFD gives U+FFFD
  // alone.
  if (unit >= 0x20 && unit < 0x7F) name += std::string(" '") + static_cast<char>(unit) + "'";
  return name;
}

}  // namespace

// The C and C++ enums are converted by plain casts. These lines stop the build when the numbers
// they compare drift apart.
static_assert(int(lobra::StatusCode::kWriteFailed) == LOBRA_WRITE_FAILED);
static_assert(int(lobra::ValueReading::kNotANumber) == LOBRA_NOT_A_NUMBER);
static_assert(int(lobra::SettingKind::kBoolean) == LOBRA_BOOLEAN);

extern "C" {

// Not null, and empty when the last guarded call on this thread succeeded. The pointer leads into
// the thread's own string, which a later call may change, so a caller who wants to keep the text
// must copy it.
const char* lobra_last_error(void) { return t_last_error.c_str(); }

int lobra_setting_count(void) { return lobra::kSettingCount; }

LobraStatus lobra_setting_info(int index, LobraSettingInfo* info) {
  if (info == nullptr) return nullArgument("info");
  // Tested here because indexing the table does no check of its own.
  if (index < 0 || index >= lobra::kSettingCount)
    return fail(LOBRA_INVALID_ARGUMENT, "no setting has index " + std::to_string(index));
  return guarded([&] {
    // The table's texts are literals: NUL-terminated where they end.
    const lobra::SettingInfo& s = lobra::SettingsTable()[index];
    *info = {s.key.data(),
             s.name.data(),
             static_cast<LobraSettingKind>(s.kind),
             s.default_value,
             s.low,
             s.high,
             s.step,
             s.description.data(),
             s.unit.data(),
             static_cast<int>(s.choices.size())};
    return LOBRA_OK;
  });
}

LobraStatus lobra_setting_choice(int index, int value, const char** name, const char** label) {
  if (index < 0 || index >= lobra::kSettingCount)
    return fail(LOBRA_INVALID_ARGUMENT, "no setting has index " + std::to_string(index));
  const auto choices = lobra::SettingsTable()[index].choices;
  // A value is an index into the choices: with two of them, 0 and 1 are answered and 2 is refused.
  // A setting without named choices refuses every value.
  if (value < 0 || static_cast<std::size_t>(value) >= choices.size())
    return fail(LOBRA_INVALID_ARGUMENT, "the setting has no named value " + std::to_string(value));
  return guarded([&] {
    // Either pointer may be null when the caller wants only the other text.
    if (name != nullptr) *name = choices[value].name.data();
    if (label != nullptr) *label = choices[value].label.data();
    return LOBRA_OK;
  });
}

void lobra_default_settings(LobraSettings* settings) {
  // There is no status to return, so a null pointer is passed over in silence.
  if (settings != nullptr) *settings = fromSettings(lobra::GeneratorSettings{});
}

LobraStatus lobra_parse_settings(const char* const* texts, const size_t* lengths, uint32_t separator,
                                 LobraSettings* settings, int* readings) {
  if (texts == nullptr) return nullArgument("texts");
  if (lengths == nullptr) return nullArgument("lengths");
  if (settings == nullptr) return nullArgument("settings");
  // Comes before the cast to char16_t below, which would cut off the high bits: 0x1002E would turn
  // into 0x2E, the point.
  if (separator > 0xFFFF) return fail(LOBRA_INVALID_ARGUMENT, "a decimal separator is one UTF-16 unit");
  if (const char* why = separatorRefusal(separator); why != nullptr)
    return fail(LOBRA_INVALID_ARGUMENT,
                "separator " + unitName(separator) + " cannot be the decimal separator: " + why);
  return guarded([&] {
    lobra::SettingTexts values;
    // `texts` and `lengths` run in parallel, kSettingCount entries each. The length ends a text,
    // so it needs no NUL. For a null text the length is not read and the entry stays as
    // SettingTexts made it.
    for (int k = 0; k < lobra::kSettingCount; ++k)
      if (texts[k] != nullptr) values[k].assign(texts[k], lengths[k]);
    // Any value but zero is the unit itself: 44 stands for a comma.
    const char16_t sep = separator == 0 ? lobra::LocaleDecimalSeparator() : static_cast<char16_t>(separator);
    const lobra::ParsedSettings parsed = lobra::ParseSettings(values, sep);
    *settings = fromSettings(parsed.settings);
    // The status does not depend on the readings: a text that is no number shows up in `readings`,
    // and the call still returns LOBRA_OK.
    putReadings(parsed, readings);
    return LOBRA_OK;
  });
}

LobraStatus lobra_read_settings(const char* path, LobraSettings* settings, int* readings) {
  if (path == nullptr) return nullArgument("path");
  if (settings == nullptr) return nullArgument("settings");
  return guarded([&] {
    lobra::SettingTexts texts;
    // Leaves before anything is stored, so a file that cannot be read changes neither `settings`
    // nor `readings`.
    if (const lobra::Status status = lobra::ReadSettingsFile(path, texts); !status) return fromStatus(status);
    const lobra::ParsedSettings parsed = lobra::ParseSettings(texts, lobra::LocaleDecimalSeparator());
    *settings = fromSettings(parsed.settings);
    putReadings(parsed, readings);
    return LOBRA_OK;
  });
}

LobraStatus lobra_generate(const LobraSettings* settings, LobraShape** shape) {
  if (settings == nullptr) return nullArgument("settings");
  if (shape == nullptr) return nullArgument("shape");
  if (const LobraStatus status = checkSettings(*settings); status != LOBRA_OK) return status;
  // `*shape` is assigned only once the shape exists. After a failure it holds what the caller had
  // put there, which must not be mistaken for a new handle.
  return guarded([&] {
    *shape = new LobraShape{lobra::Generate(toSettings(*settings))};
    return LOBRA_OK;
  });
}

LobraStatus lobra_run_module(const char* module_path, const char* settings_path, LobraShape** shape) {
  if (module_path == nullptr) return nullArgument("module_path");
  if (shape == nullptr) return nullArgument("shape");
  return guarded([&] {
    // A null path and an empty one both mean no settings file: the check is skipped and the module
    // runs with an empty path.
    const std::string settings = settings_path == nullptr ? "" : settings_path;
    // Checked before the module is opened, so a bad settings file is reported without running
    // anything.
    if (!settings.empty())
      if (const lobra::Status status = lobra::CheckSettingsFile(settings); !status) return fromStatus(status);
    const lobra::Module module(module_path);
    *shape = new LobraShape{module.run(settings)};
    return LOBRA_OK;
  });
}

// Null is allowed, as it is for delete; the same holds for the other two delete functions.
void lobra_shape_delete(LobraShape* shape) { delete shape; }

// Each output may be null when it is not wanted. The grid is not copied for the caller, who must
// neither free `points` nor use it after the shape is deleted.
LobraStatus lobra_shape_grid(const LobraShape* shape, const double** points, int* rows, int* points_per_row,
                             ptrdiff_t* row_stride, int* closed_profile) {
  if (shape == nullptr) return nullArgument("shape");
  return guarded([&] {
    const lobra::GridView g = shape->shape.grid();
    if (points != nullptr) *points = g.points;
    if (rows != nullptr) *rows = g.rows;
    if (points_per_row != nullptr) *points_per_row = g.points_per_row;
    if (row_stride != nullptr) *row_stride = g.row_stride;
    if (closed_profile != nullptr) *closed_profile = g.closed_profile ? 1 : 0;
    return LOBRA_OK;
  });
}

LobraStatus lobra_shape_mesh(const LobraShape* shape, LobraPrecision precision, double scale,
                             LobraMesh** mesh) {
  if (shape == nullptr) return nullArgument("shape");
  if (mesh == nullptr) return nullArgument("mesh");
  lobra::Precision p;
  if (const LobraStatus status = toPrecision(precision, p); status != LOBRA_OK) return status;
  return guarded([&] {
    *mesh = new LobraMesh{shape->shape.mesh(p, scale)};
    return LOBRA_OK;
  });
}

const double* lobra_mesh_vertices(const LobraMesh* mesh, size_t* vertex_count) {
  // Counts vertices, not doubles, and is set to 0 for a null mesh.
  if (vertex_count != nullptr) *vertex_count = mesh == nullptr ? 0 : mesh->view.vertices.size();
  // An empty list is caught first, since `data()->data()` needs a first element to step into.
  return mesh == nullptr || mesh->view.vertices.empty() ? nullptr : mesh->view.vertices.data()->data();
}

const uint32_t* lobra_mesh_triangles(const LobraMesh* mesh, size_t* triangle_count) {
  // Counts triangles, not indices: for 2 triangles there are 6 indices to read.
  if (triangle_count != nullptr) *triangle_count = mesh == nullptr ? 0 : mesh->view.triangles.size();
  return mesh == nullptr || mesh->view.triangles.empty() ? nullptr : mesh->view.triangles.data()->data();
}

void lobra_mesh_delete(LobraMesh* mesh) { delete mesh; }

LobraStatus lobra_shape_facts(const LobraShape* shape, LobraPrecision precision, double scale,
                              LobraFacts* facts) {
  if (shape == nullptr) return nullArgument("shape");
  if (facts == nullptr) return nullArgument("facts");
  lobra::Precision p;
  if (const LobraStatus status = toPrecision(precision, p); status != LOBRA_OK) return status;
  return guarded([&] {
    // The list below fills LobraFacts by position, so its order must stay that of the struct's
    // members; truth values become 1 or 0.
    const lobra::Facts f = shape->shape.facts(p, scale);
    *facts = {f.rows,
              f.points,
              f.closed_profile ? 1 : 0,
              f.vertices,
              f.triangles,
              f.volume,
              {f.low[0], f.low[1], f.low[2]},
              {f.high[0], f.high[1], f.high[2]},
              f.closed ? 1 : 0,
              f.flat ? 1 : 0,
              f.scale,
              f.sound() ? 1 : 0,
              f.check->finite ? 1 : 0,
              f.check->open_edges,
              f.check->crowded_edges,
              f.check->misoriented_edges,
              f.check->pinched_vertices,
              f.check->degenerate_triangles,
              f.check->intersecting_pairs,
              f.check->coplanar_pairs};
    return LOBRA_OK;
  });
}

LobraStatus lobra_shape_warnings(const LobraShape* shape, LobraPrecision precision, double scale,
                                 LobraBytes** text) {
  if (shape == nullptr) return nullArgument("shape");
  if (text == nullptr) return nullArgument("text");
  lobra::Precision p;
  if (const LobraStatus status = toPrecision(precision, p); status != LOBRA_OK) return status;
  return guarded([&] {
    std::string lines;
    // Each warning ends with a line break. Without warnings the caller still gets a handle, with
    // empty text, and has to delete it.
    for (const std::string& warning : lobra::MeshWarnings(shape->shape, p, scale)) lines += warning + "\n";
    *text = new LobraBytes{std::move(lines)};
    return LOBRA_OK;
  });
}

LobraStatus lobra_write(const LobraShape* shape, const char* extension, const LobraWriteOptions* options,
                        LobraBytes** bytes) {
  if (shape == nullptr) return nullArgument("shape");
  if (extension == nullptr) return nullArgument("extension");
  if (bytes == nullptr) return nullArgument("bytes");
  return guarded([&] {
    const lobra::FormatInfo* format = lobra::FindFormat(extension);
    // The extension is the caller's text, so it goes through Printable, which shows control bytes
    // and malformed UTF-8 as escapes in the message.
    if (format == nullptr)
      return fail(LOBRA_INVALID_ARGUMENT, "unknown format '" + lobra::Printable(extension) + "'");
    lobra::WriteOptions o;
    // Null options keep the defaults of WriteOptions. Given options replace all four values at
    // once: a struct left at zeros asks for scale 0, not for the default.
    if (options != nullptr) o = {options->ascii != 0, options->scale, options->width, options->height};
    // Written to a local string first, so a failure midway never hands the caller part of a file.
    std::string out;
    if (const lobra::Status status = lobra::Write(shape->shape, format->format, o, out); !status)
      return fromStatus(status);
    *bytes = new LobraBytes{std::move(out)};
    return LOBRA_OK;
  });
}

const uint8_t* lobra_bytes_data(const LobraBytes* bytes) {
  // For a handle without bytes the pointer is still not null, so emptiness has to be read from
  // lobra_bytes_size. The pointer is good until lobra_bytes_delete.
  return bytes == nullptr ? nullptr : reinterpret_cast<const uint8_t*>(bytes->data.data());
}

size_t lobra_bytes_size(const LobraBytes* bytes) { return bytes == nullptr ? 0 : bytes->data.size(); }

void lobra_bytes_delete(LobraBytes* bytes) { delete bytes; }

}  // extern "C"
