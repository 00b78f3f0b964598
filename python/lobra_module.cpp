// lobra._lobra: the library for Python. Translates types only: shapes,
// meshes and grids as numpy views onto the library's own memory, statuses as
// exceptions. Long work runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sstream>

#include "lobra/lobra.h"

namespace py = pybind11;

namespace {

// The library's failures as Python exceptions: a value out of range is a
// ValueError, every other failure a lobra.LobraError; the message is the
// library's one line.
PyObject* g_lobra_error = nullptr;

[[noreturn]] void raise(const lobra::Status& status) {
  if (status.code == lobra::StatusCode::kInvalidArgument) throw py::value_error(status.detail);
  PyErr_SetString(g_lobra_error, status.detail.c_str());
  throw py::error_already_set();
}

lobra::Precision precisionOf(const std::string& name) {
  if (name == "float") return lobra::Precision::kFloat;
  if (name == "double") return lobra::Precision::kDouble;
  throw py::value_error("precision is 'float' or 'double', not '" + name + "'");
}

py::dict settingsDict(const lobra::GeneratorSettings& s) {
  py::dict d;
  d["type"] = s.Type;
  d["aspect_rate"] = s.AspectRate;
  d["count"] = s.Count;
  d["depth"] = s.Depth;
  d["crystallized"] = s.Crystallized;
  return d;
}

// A mesh of a shape: numpy views onto the library's mesh, kept alive by the
// shape they came from.
struct Mesh {
  py::array vertices;
  py::array faces;
};

lobra::Shape generateFromTexts(const std::vector<std::string>& texts, int separator, py::list readings) {
  if (texts.size() != lobra::kSettingCount) throw py::value_error("five value texts are needed");
  if (separator <= 0 || separator > 0xFFFF) throw py::value_error("a decimal separator is one UTF-16 unit");
  lobra::SettingTexts values;
  for (int k = 0; k < lobra::kSettingCount; ++k) values[k] = texts[k];
  const char16_t sep = static_cast<char16_t>(separator);
  lobra::ParsedSettings parsed;
  std::optional<lobra::Shape> shape;
  {
    py::gil_scoped_release release;
    parsed = lobra::ParseSettings(values, sep);
    shape = lobra::Generate(parsed.settings);
  }
  for (const lobra::ValueReading r : parsed.readings) readings.append(std::string(lobra::ReadingName(r)));
  return std::move(*shape);
}

}  // namespace

namespace {

void bindFacts(py::module_& m) {
  py::class_<lobra::Facts>(m, "Facts", "What a mesh holds, as a file written from it holds it.")
      .def_readonly("rows", &lobra::Facts::rows, "Rows of the grid")
      .def_readonly("points", &lobra::Facts::points, "Points in each row")
      .def_readonly("closed_profile", &lobra::Facts::closed_profile, "Each row's profile is a closed loop")
      .def_readonly("vertices", &lobra::Facts::vertices, "Vertices of the welded mesh")
      .def_readonly("triangles", &lobra::Facts::triangles, "Triangles of the mesh")
      .def_readonly("volume", &lobra::Facts::volume,
                    "Enclosed volume (may be inf or nan for a degenerate shape)")
      .def_property_readonly(
          "low", [](const lobra::Facts& f) { return py::make_tuple(f.low[0], f.low[1], f.low[2]); },
          "Smallest x, y, z over finite vertices")
      .def_property_readonly(
          "high", [](const lobra::Facts& f) { return py::make_tuple(f.high[0], f.high[1], f.high[2]); },
          "Largest x, y, z over finite vertices")
      .def_property_readonly(
          "size",
          [](const lobra::Facts& f) {
            return py::make_tuple(f.high[0] - f.low[0], f.high[1] - f.low[1], f.high[2] - f.low[2]);
          },
          "The bounding box's size in x, y, z")
      .def_readonly("closed", &lobra::Facts::closed,
                    "A closed, consistently oriented surface with finite coordinates")
      .def_readonly("flat", &lobra::Facts::flat, "The bounding box has no volume: a line, a plane or a point")
      .def_readonly("scale", &lobra::Facts::scale, "The scale the mesh was built at")
      .def("__repr__", [](const lobra::Facts& f) {
        return "Facts(rows=" + std::to_string(f.rows) + ", points=" + std::to_string(f.points) +
               ", vertices=" + std::to_string(f.vertices) + ", triangles=" + std::to_string(f.triangles) +
               ", volume=" + lobra::ShortestText(f.volume) + ", closed=" + (f.closed ? "True" : "False") +
               ")";
      });
}

void bindMesh(py::module_& m) {
  py::class_<Mesh>(m, "Mesh", "A welded triangle mesh of a shape.")
      .def_readonly(
          "vertices", &Mesh::vertices,
          "float64 array (n, 3): the vertices, scaled and rounded to the mesh's precision; a read-only "
          "view onto the shape's memory")
      .def_readonly(
          "faces", &Mesh::faces,
          "uint32 array (k, 3): three vertex indices a triangle, counter-clockwise seen from outside; a "
          "read-only view onto the shape's memory");
}

// The shape's grid as a read-only numpy view onto its memory.
py::array_t<double> gridOf(py::object self) {
  const lobra::GridView g = self.cast<const lobra::Shape&>().grid();
  py::array_t<double> view({py::ssize_t(g.rows), py::ssize_t(g.points_per_row), py::ssize_t(3)},
                           {py::ssize_t(g.row_stride * sizeof(double)), py::ssize_t(3 * sizeof(double)),
                            py::ssize_t(sizeof(double))},
                           g.points, self);
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

// A mesh of the shape as read-only numpy views, kept alive by the shape.
Mesh meshOf(py::object self, const std::string& precision, double scale) {
  const lobra::Shape& shape = self.cast<const lobra::Shape&>();
  lobra::MeshView view;
  {
    py::gil_scoped_release release;
    view = shape.mesh(precisionOf(precision), scale);
  }
  Mesh mesh;
  mesh.vertices = py::array_t<double>({py::ssize_t(view.vertices.size()), py::ssize_t(3)},
                                      view.vertices.empty() ? nullptr : view.vertices.data()->data(), self);
  mesh.faces =
      py::array_t<std::uint32_t>({py::ssize_t(view.triangles.size()), py::ssize_t(3)},
                                 view.triangles.empty() ? nullptr : view.triangles.data()->data(), self);
  for (py::array* a : {&mesh.vertices, &mesh.faces})
    py::detail::array_proxy(a->ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return mesh;
}

void bindShape(py::module_& m) {
  py::class_<lobra::Shape>(m, "Shape", "A generated shape: its grid and the meshes made from it.")
      .def_property_readonly("grid", &gridOf,
                             "float64 array (rows, points, 3): the grid as the module wrote it, z up; a "
                             "read-only view onto the shape's memory, no copy")
      .def_property_readonly(
          "closed_profile", [](const lobra::Shape& s) { return s.grid().closed_profile; },
          "True when each row's profile is a closed loop (ring, shell, wire)")
      .def_property_readonly(
          "name", [](const lobra::Shape& s) { return s.name(); },
          "The name string of the module that made the shape, 'Lobra,5' for the built-in generator")
      .def_property_readonly(
          "settings",
          [](const lobra::Shape& s) -> py::object {
            if (!s.settings()) return py::none();
            return settingsDict(*s.settings());
          },
          "The settings the generator was given, by keyword name; None for a shape a module file made")
      .def("_mesh", &meshOf, py::arg("precision"), py::arg("scale"))
      .def(
          "_facts",
          [](const lobra::Shape& shape, const std::string& precision, double scale) {
            lobra::Facts facts;
            {
              py::gil_scoped_release release;
              facts = shape.facts(precisionOf(precision), scale);
            }
            return facts;
          },
          py::arg("precision"), py::arg("scale"))
      .def(
          "_scale_for_height",
          [](const lobra::Shape& shape, double height) {
            double scale = 1.0;
            if (const lobra::Status status = shape.scaleForHeight(height, scale); !status) raise(status);
            return scale;
          },
          py::arg("height"))
      .def(
          "_to_bytes",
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

// The functions the package's Python code builds its own on.
void bindFunctions(py::module_& m) {
  m.def("_generate_texts", &generateFromTexts, py::arg("texts"), py::arg("separator"), py::arg("readings"),
        "A shape from five value texts read by the module's rules.");

  m.def(
      "_read_settings",
      [](const std::string& path) {
        lobra::SettingTexts texts;
        if (const lobra::Status status = lobra::ReadSettingsFile(path, texts); !status) raise(status);
        const lobra::ParsedSettings parsed = lobra::ParseSettings(texts, lobra::LocaleDecimalSeparator());
        py::list readings;
        for (const lobra::ValueReading r : parsed.readings)
          readings.append(std::string(lobra::ReadingName(r)));
        return py::make_tuple(settingsDict(parsed.settings), readings,
                              std::vector<std::string>(texts.begin(), texts.end()));
      },
      py::arg("path"));

  m.def(
      "_run_module",
      [](const std::string& module_path, const std::string& settings_path) {
        try {
          py::gil_scoped_release release;
          if (!settings_path.empty())
            if (const lobra::Status status = lobra::CheckSettingsFile(settings_path); !status)
              throw lobra::Error(status);
          const lobra::Module module(module_path);
          return module.run(settings_path);
        } catch (const lobra::Error& e) {
          raise(e.status());
        }
      },
      py::arg("module_path"), py::arg("settings_path"));

  m.def("_locale_separator", [] { return int(lobra::LocaleDecimalSeparator()); });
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
  m.attr("_SETTINGS") = settings;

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
  m.attr("_FORMATS") = formats;
  m.attr("_CREASE_DEGREES") = lobra::CreaseDegrees();
  const std::array<double, 3> colour = lobra::ShapeColour();
  m.attr("_COLOUR") = py::make_tuple(colour[0], colour[1], colour[2]);
  m.attr("_PICTURE_SIDES") = py::make_tuple(lobra::kMinPictureSide, lobra::kMaxPictureSide);
}

}  // namespace

PYBIND11_MODULE(_lobra, m) {
  m.doc() = "The compiled core of the lobra package: see the package's own documentation.";
  g_lobra_error = PyErr_NewExceptionWithDoc(
      "lobra.LobraError", "A failure of the Lobra library: the message is the one line lobra would print.",
      PyExc_RuntimeError, nullptr);
  m.attr("LobraError") = py::handle(g_lobra_error);

  bindFacts(m);
  bindMesh(m);
  bindShape(m);
  bindFunctions(m);
  bindTables(m);
}
