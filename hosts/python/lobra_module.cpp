// lobra._lobra: the library for Python. Translates types only: shapes, grids
// and meshes as numpy views onto the library's own memory, facts as plain
// dicts, statuses as exceptions. The package's Python code checks every
// argument before it reaches these functions, so that users meet Python's
// own messages and lobra's, never the binding's. Long work runs without the
// GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "files/output_set.h"
#include "lobra/lobra.h"

namespace py = pybind11;

namespace {

// The library's failures as Python exceptions: a value out of range is a
// ValueError, a coordinate that the format cannot hold (a depth or scale too
// large or too small for it) a lobra.LobraValueError, which is both, every
// other failure a lobra.LobraError; the message is the library's one line.
PyObject* g_lobra_error = nullptr;
PyObject* g_lobra_value_error = nullptr;

PyObject* exceptionOf(lobra::StatusCode code) {
  if (code == lobra::StatusCode::kInvalidArgument) return PyExc_ValueError;
  if (code == lobra::StatusCode::kUnfitCoordinate) return g_lobra_value_error;
  return g_lobra_error;
}

[[noreturn]] void raise(const lobra::Status& status) {
  PyErr_SetString(exceptionOf(status.code), status.detail.c_str());
  throw py::error_already_set();
}

// The scale that one of the shape's sizing rules (a height, a largest side)
// gives for `length`, or the library's refusal raised.
template <lobra::Status (lobra::Shape::*rule)(double, double&) const>
double scaleFor(const lobra::Shape& shape, double length) {
  double scale = 1.0;
  if (const lobra::Status status = (shape.*rule)(length, scale); !status) raise(status);
  return scale;
}

lobra::Precision precisionOf(const std::string& name) {
  if (name == "float") return lobra::Precision::kFloat;
  if (name == "double") return lobra::Precision::kDouble;
  throw py::value_error("precision is 'float' or 'double', not '" + lobra::Printable(name) + "'");
}

// Settings as the tuple the package passes around: type, aspect rate, count,
// depth, crystallized.
using SettingsTuple = std::tuple<int, int, int, double, bool>;

SettingsTuple tupleOf(const lobra::GeneratorSettings& s) {
  return {s.Type, s.AspectRate, s.Count, s.Depth, s.Crystallized};
}

lobra::GeneratorSettings settingsOf(const SettingsTuple& t) {
  return {std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t), std::get<4>(t)};
}

py::list readingNames(const lobra::ParsedSettings& parsed) {
  py::list names;
  for (const lobra::ValueReading r : parsed.readings) names.append(std::string(lobra::ReadingName(r)));
  return names;
}

py::dict factsDict(const lobra::Facts& f) {
  const lobra::MeshCheck c = f.check.value_or(lobra::MeshCheck{});
  py::dict check;
  check["finite"] = c.finite;
  check["open_edges"] = c.open_edges;
  check["crowded_edges"] = c.crowded_edges;
  check["misoriented_edges"] = c.misoriented_edges;
  check["pinched_vertices"] = c.pinched_vertices;
  check["degenerate_triangles"] = c.degenerate_triangles;
  check["intersecting_pairs"] = c.intersecting_pairs;
  check["coplanar_pairs"] = c.coplanar_pairs;
  py::dict d;
  d["rows"] = f.rows;
  d["points"] = f.points;
  d["closed_profile"] = f.closed_profile;
  d["vertices"] = f.vertices;
  d["triangles"] = f.triangles;
  d["volume"] = f.volume;
  d["low"] = py::make_tuple(f.low[0], f.low[1], f.low[2]);
  d["high"] = py::make_tuple(f.high[0], f.high[1], f.high[2]);
  d["closed"] = f.closed;
  d["flat"] = f.flat;
  d["scale"] = f.scale;
  d["check"] = f.check ? py::object(check) : py::object(py::none());
  d["sound"] = f.sound();
  return d;
}

// An array of the shape's memory that numpy may not write, kept alive by `owner`.
template <typename T>
py::array readOnlyView(std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides, const T* data,
                       py::handle owner) {
  py::array_t<T> view(std::move(shape), std::move(strides), data, owner);
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

// The shape's grid as a read-only numpy view onto its memory.
py::array gridOf(py::object self) {
  const lobra::GridView g = self.cast<const lobra::Shape&>().grid();
  return readOnlyView<double>({g.rows, g.points_per_row, 3},
                              {py::ssize_t(g.row_stride * sizeof(double)), py::ssize_t(3 * sizeof(double)),
                               py::ssize_t(sizeof(double))},
                              g.points, self);
}

// A mesh of the shape as read-only numpy views (vertices, faces). The arrays
// keep the mesh itself alive (the view's owner, held by a capsule), since a
// shape keeps only its last few meshes.
py::tuple meshOf(const lobra::Shape& shape, const std::string& precision, double scale) {
  const lobra::Precision p = precisionOf(precision);
  lobra::MeshView view;
  {
    py::gil_scoped_release release;
    view = shape.mesh(p, scale);
  }
  const py::capsule owner(new std::shared_ptr<const void>(view.owner),
                          [](void* held) { delete static_cast<std::shared_ptr<const void>*>(held); });
  const py::ssize_t n = py::ssize_t(view.vertices.size()), k = py::ssize_t(view.triangles.size());
  return py::make_tuple(
      readOnlyView<double>({n, 3}, {py::ssize_t(3 * sizeof(double)), py::ssize_t(sizeof(double))},
                           n == 0 ? nullptr : view.vertices.data()->data(), owner),
      readOnlyView<std::uint32_t>(
          {k, 3}, {py::ssize_t(3 * sizeof(std::uint32_t)), py::ssize_t(sizeof(std::uint32_t))},
          k == 0 ? nullptr : view.triangles.data()->data(), owner));
}

void bindShape(py::module_& m) {
  // Local to this extension: another copy of the package (a Blender add-on's
  // own beside an installed one) registers its own, and both import.
  py::class_<lobra::Shape>(m, "Shape", py::module_local(),
                           "The library's shape; the package's lobra.Shape holds one.")
      .def_property_readonly("grid", &gridOf)
      .def_property_readonly("closed_profile", [](const lobra::Shape& s) { return s.grid().closed_profile; })
      .def_property_readonly("name", [](const lobra::Shape& s) { return py::bytes(s.name()); })
      .def_property_readonly("notes", [](const lobra::Shape& s) { return s.notes(); })
      .def_property_readonly("settings",
                             [](const lobra::Shape& s) -> std::optional<SettingsTuple> {
                               if (!s.settings()) return std::nullopt;
                               return tupleOf(*s.settings());
                             })
      .def("mesh", &meshOf, py::arg("precision"), py::arg("scale"))
      .def(
          "facts",
          [](const lobra::Shape& shape, const std::string& precision, double scale) {
            const lobra::Precision p = precisionOf(precision);
            lobra::Facts facts;
            {
              py::gil_scoped_release release;
              facts = shape.facts(p, scale);
            }
            return factsDict(facts);
          },
          py::arg("precision"), py::arg("scale"))
      .def(
          "warnings",
          [](const lobra::Shape& shape, const std::string& precision, double scale,
             const std::optional<SettingsTuple>& given) {
            const lobra::Precision p = precisionOf(precision);
            const std::optional<lobra::GeneratorSettings> settings =
                given ? std::optional(settingsOf(*given)) : std::nullopt;
            py::gil_scoped_release release;
            return lobra::MeshWarnings(shape, p, scale, settings ? &*settings : nullptr);
          },
          py::arg("precision"), py::arg("scale"), py::arg("given"))
      .def("scale_for_height", scaleFor<&lobra::Shape::scaleForHeight>, py::arg("height"))
      .def("scale_for_largest_side", scaleFor<&lobra::Shape::scaleForLargestSide>, py::arg("side"))
      .def(
          "to_bytes",
          [](const lobra::Shape& shape, const std::string& extension, double scale, bool ascii, int width,
             int height) {
            const lobra::FormatInfo* format = lobra::FindFormat(extension);
            if (format == nullptr)
              throw py::value_error("unknown format '" + lobra::Printable(extension) + "'");
            std::string out;
            lobra::Status status;
            {
              py::gil_scoped_release release;
              status = lobra::Write(shape, format->format, {ascii, scale, width, height}, out);
            }
            if (!status) raise(status);
            return py::bytes(out);
          },
          py::arg("extension"), py::arg("scale"), py::arg("ascii"), py::arg("width"), py::arg("height"));
}

// The functions the package's Python code builds its own on. Texts and paths
// arrive as bytes: the package encodes them, so that any str or path the
// user gives reaches the library. First those of settings and their texts.
void bindSettingsFunctions(py::module_& m) {
  m.def(
      "parse_texts",
      [](const std::vector<py::bytes>& texts, int separator) {
        lobra::SettingTexts values;
        for (int k = 0; k < lobra::kSettingCount; ++k) values[k] = texts.at(k);
        const lobra::ParsedSettings parsed = lobra::ParseSettings(values, static_cast<char16_t>(separator));
        py::list cut;
        for (const bool c : parsed.cut) cut.append(c);
        return py::make_tuple(tupleOf(parsed.settings), readingNames(parsed), cut);
      },
      py::arg("texts"), py::arg("separator"));

  m.def(
      "find_format",
      [](const py::bytes& extension) -> std::optional<std::string> {
        const lobra::FormatInfo* format = lobra::FindFormat(std::string(extension));
        if (format == nullptr) return std::nullopt;
        return std::string(format->extension);
      },
      py::arg("extension"));

  // Whether a Depth text that the module does not read is a number of its
  // grammar beyond the doubles: the same text with every digit a zero, which
  // keeps the grammar and makes any number of it zero, reads. The module's
  // own parser decides; its grammar is written nowhere else.
  m.def(
      "beyond_the_doubles",
      [](const py::bytes& text, int separator) {
        std::string zeroed = text;
        for (char& c : zeroed)
          if (c >= '1' && c <= '9' && c != separator) c = '0';
        constexpr int kDepth = static_cast<int>(lobra::SettingIndex::kDepth);
        lobra::SettingTexts texts;
        texts[kDepth] = zeroed;
        const lobra::ParsedSettings parsed = lobra::ParseSettings(texts, static_cast<char16_t>(separator));
        return parsed.readings[kDepth] == lobra::ValueReading::kRead;
      },
      py::arg("text"), py::arg("separator"));

  m.def("as_read_from_file", [](const py::bytes& text) { return py::bytes(lobra::AsReadFromFile(text)); });

  m.def(
      "read_settings",
      [](const py::bytes& path) {
        lobra::SettingTexts texts;
        if (const lobra::Status status = lobra::ReadSettingsFile(path, texts); !status) raise(status);
        const lobra::ParsedSettings parsed = lobra::ParseSettings(texts, lobra::LocaleDecimalSeparator());
        return py::make_tuple(tupleOf(parsed.settings), readingNames(parsed));
      },
      py::arg("path"));

  m.def(
      "check_settings_file",
      [](const py::bytes& path) {
        if (const lobra::Status status = lobra::CheckSettingsFile(path); !status) raise(status);
      },
      py::arg("path"));

  // A name as a settings file's line names a setting: ASCII letters folded,
  // the same in every locale.
  m.def(
      "key_names", [](const py::bytes& text, const py::bytes& name) { return lobra::KeyNames(text, name); },
      py::arg("text"), py::arg("name"));

  m.def("locale_separator", [] { return int(lobra::LocaleDecimalSeparator()); });
  m.def("printable", [](const py::bytes& text) { return lobra::Printable(text); });
}

// A file written by name, whole or not at all, as lobra writes its outputs
// (files/output_set.h): None when it is done, otherwise why not, as the
// package raises it: (the system's code, lobra's one line, whether the
// folder takes no new files, the file it would make there). A path is the
// file system's bytes; "-" is a file of that name. Without the GIL: the
// package never changes what the process's other threads see (its umask).
py::object writeFault(const std::optional<lobra::files::WriteFault>& fault) {
  if (!fault) return py::none();
  return py::make_tuple(fault->code(), std::string(fault->what()), fault->folderRefused(),
                        py::bytes(fault->target()));
}

// No output of `outputs` may be the interpreter or a library loaded into
// it (numpy's, this extension): a rename over one would leave the process
// running on a file that is gone, where open() is refused with "Text file
// busy".
void protectPython(lobra::files::OutputSet& outputs) {
  outputs.protectOwnFiles("the program that runs this Python", "a library loaded into this Python");
}

void bindFileFunctions(py::module_& m) {
  m.def(
      "check_output",
      [](const py::bytes& path) {
        const std::string name = path;
        std::optional<lobra::files::WriteFault> fault;
        {
          py::gil_scoped_release release;
          try {
            lobra::files::OutputSet outputs(nullptr, lobra::files::Dash::kFile);
            protectPython(outputs);
            outputs.check(name);
          } catch (const lobra::files::WriteFault& e) {
            fault = e;
          }
        }
        return writeFault(fault);
      },
      py::arg("path"));

  m.def(
      "write_output",
      [](const py::bytes& path, const py::bytes& data) {
        const std::string name = path;
        std::string bytes = data;
        std::optional<lobra::files::WriteFault> fault;
        {
          py::gil_scoped_release release;
          try {
            lobra::files::OutputSet outputs(nullptr, lobra::files::Dash::kFile);
            protectPython(outputs);
            outputs.stage(name, std::move(bytes));
            outputs.commit();
          } catch (const lobra::files::WriteFault& e) {
            fault = e;
          }
        }
        return writeFault(fault);
      },
      py::arg("path"), py::arg("data"));
}

// Then those that make shapes, and the verdict of a check's counts.
void bindShapeFunctions(py::module_& m) {
  m.def(
      "generate",
      [](const SettingsTuple& settings) {
        const lobra::GeneratorSettings s = settingsOf(settings);
        py::gil_scoped_release release;
        return lobra::Generate(s);
      },
      py::arg("settings"));

  m.def(
      "shape_from_grid",
      [](py::array_t<double, py::array::c_style | py::array::forcecast> grid, bool closed_profile,
         const py::bytes& name, const std::vector<std::string>& notes) {
        if (grid.ndim() != 3 || grid.shape(2) != 3)
          throw py::value_error("a grid is (rows, points, 3) numbers");
        const lobra::GridView view{grid.data(), int(grid.shape(0)), int(grid.shape(1)),
                                   std::ptrdiff_t(grid.shape(1) * 3), closed_profile};
        try {
          return lobra::ShapeFromGrid(view, std::string(name), notes);
        } catch (const lobra::Error& e) {
          raise(e.status());
        }
      },
      py::arg("grid"), py::arg("closed_profile"), py::arg("name"), py::arg("notes"));

  m.def(
      "run_module",
      [](const py::bytes& module_path, const py::bytes& settings_path) {
        const std::string module_file = module_path, settings_file = settings_path;
        try {
          py::gil_scoped_release release;
          const lobra::Module module(module_file);
          return module.run(settings_file);
        } catch (const lobra::Error& e) {
          raise(e.status());
        }
      },
      py::arg("module_path"), py::arg("settings_path"));

  // Whether a check's counts, in lobra.MeshCheck's order, make a closed and
  // a sound mesh: the library's own rule, which the package does not repeat.
  m.def(
      "check_verdict",
      [](bool finite, std::size_t open_edges, std::size_t crowded_edges, std::size_t misoriented_edges,
         std::size_t pinched_vertices, std::size_t degenerate_triangles, std::size_t intersecting_pairs,
         std::size_t coplanar_pairs) {
        const lobra::MeshCheck c{
            finite,           open_edges,           crowded_edges,      misoriented_edges,
            pinched_vertices, degenerate_triangles, intersecting_pairs, coplanar_pairs};
        return py::make_tuple(c.closed(), c.sound());
      },
      py::arg("finite"), py::arg("open_edges"), py::arg("crowded_edges"), py::arg("misoriented_edges"),
      py::arg("pinched_vertices"), py::arg("degenerate_triangles"), py::arg("intersecting_pairs"),
      py::arg("coplanar_pairs"));
}

// The library's tables, as plain Python values.
void bindTables(py::module_& m) {
  py::list settings;
  for (const lobra::SettingInfo& s : lobra::SettingsTable()) {
    py::list choices;
    for (const lobra::SettingChoice& c : s.choices)
      choices.append(py::make_tuple(std::string(c.name), std::string(c.label)));
    py::dict row;
    row["key"] = std::string(s.key);
    row["name"] = std::string(s.name);
    row["kind"] = std::string(lobra::KindName(s.kind));
    row["default"] = s.default_value;
    row["low"] = s.low;
    row["high"] = s.high;
    row["step"] = s.step;
    row["description"] = std::string(s.description);
    row["unit"] = std::string(s.unit);
    row["choices"] = py::tuple(choices);
    settings.append(row);
  }
  m.attr("SETTINGS") = settings;

  py::list formats;
  for (const lobra::FormatInfo& f : lobra::FormatsTable()) {
    py::dict row;
    row["extension"] = std::string(f.extension);
    row["label"] = std::string(f.label);
    row["description"] = std::string(f.description);
    row["kind"] = std::string(lobra::KindName(f.kind));
    row["precision"] = std::string(f.precision == lobra::Precision::kFloat ? "float" : "double");
    row["unit"] = std::string(f.unit);
    row["available"] = f.available;
    formats.append(row);
  }
  m.attr("FORMATS") = formats;
  m.attr("CREASE_DEGREES") = lobra::CreaseDegrees();
  const std::array<double, 3> colour = lobra::ShapeColour();
  m.attr("COLOUR") = py::make_tuple(colour[0], colour[1], colour[2]);
  m.attr("PICTURE_SIDES") = py::make_tuple(lobra::kMinPictureSide, lobra::kMaxPictureSide);
  const lobra::WriteOptions written;
  m.attr("PICTURE_SIZE") = py::make_tuple(written.width, written.height);
}

}  // namespace

PYBIND11_MODULE(_lobra, m) {
  m.doc() = "The compiled core of the lobra package: see the package's own documentation.";
  g_lobra_error = PyErr_NewExceptionWithDoc(
      "lobra.LobraError", "A failure of the Lobra library: the message is the one line lobra would print.",
      PyExc_RuntimeError, nullptr);
  m.attr("LobraError") = py::handle(g_lobra_error);
  const py::tuple value_bases = py::make_tuple(py::handle(g_lobra_error), py::handle(PyExc_ValueError));
  g_lobra_value_error = PyErr_NewExceptionWithDoc(
      "lobra.LobraValueError",
      "A value the library cannot take where it is used: a coordinate that the format cannot hold.",
      value_bases.ptr(), nullptr);
  if (g_lobra_value_error == nullptr) throw py::error_already_set();
  m.attr("LobraValueError") = py::handle(g_lobra_value_error);
  // Whatever the library throws reaches Python as its status says, as this
  // copy's LobraError (another copy of the package has its own).
  py::register_local_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const lobra::Error& e) {
      PyErr_SetString(exceptionOf(e.status().code), e.status().detail.c_str());
    }
  });

  bindShape(m);
  bindSettingsFunctions(m);
  bindShapeFunctions(m);
  bindFileFunctions(m);
  bindTables(m);
}
