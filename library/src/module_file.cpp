// Module files of the plug-in interface, loaded as the host application loads
// them: by file name, with the two exports resolved by undecorated name.
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/utf.h"
#include "plugin/exports.h"
#include "shape_impl.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#endif

namespace lobra {
namespace {

std::u16string_view viewOf(const PluginChar* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return {reinterpret_cast<const char16_t*>(text), n};
}

/* Why a grid makes no shape at all (every point alike, or on one line, or
   not a number), or "" when it may make one. */
std::string emptyGridReason(const SurfaceGrid& grid) {
  const Dbl3D& first = grid.Points[0][0];
  bool all_equal = true;
  for (int i = 0; i < grid.RowCount; ++i)
    for (int j = 0; j < grid.ColumnCount; ++j) {
      const Dbl3D& p = grid.Points[i][j];
      if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
        return "point " + std::to_string(j) + " of row " + std::to_string(i) + " is not a number";
      if (p.x != first.x || p.y != first.y || p.z != first.z) all_equal = false;
    }
  if (all_equal)
    return "every point is (" + ShortestText(first.x) + ", " + ShortestText(first.y) + ", " +
           ShortestText(first.z) + ")";
  // A grid whose points all lie on one line has no area: no triangle of it
  // can have any.
  const auto at = [&](int n) -> const Dbl3D& {
    return grid.Points[n / grid.ColumnCount][n % grid.ColumnCount];
  };
  const int count = grid.RowCount * grid.ColumnCount;
  int other = 0;
  while (other < count && at(other).x == first.x && at(other).y == first.y && at(other).z == first.z) ++other;
  const Dbl3D& second = at(other);
  const double ux = second.x - first.x, uy = second.y - first.y, uz = second.z - first.z;
  for (int n = other + 1; n < count; ++n) {
    const Dbl3D& p = at(n);
    const double vx = p.x - first.x, vy = p.y - first.y, vz = p.z - first.z;
    if (uy * vz - uz * vy != 0 || uz * vx - ux * vz != 0 || ux * vy - uy * vx != 0) return "";
  }
  return "its grid of " + std::to_string(grid.RowCount) + " x " + std::to_string(grid.ColumnCount) +
         " points has no area: every point lies on one line";
}

/* What is odd about a usable grid, for the host to say. */
std::vector<std::string> gridNotes(const SurfaceGrid& grid, const std::string& module) {
  std::vector<std::string> notes;
  static const char* const kAxis[] = {"x", "y", "z"};
  for (int i = 0; i < grid.RowCount && notes.empty(); ++i)
    for (int j = 0; j < grid.ColumnCount && notes.empty(); ++j) {
      const Dbl3D& p = grid.Points[i][j];
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k)
        if (std::fpclassify(c[k]) == FP_SUBNORMAL) {
          notes.push_back("module '" + module + "' wrote numbers below the normal doubles (" + kAxis[k] +
                          " of point " + std::to_string(j) + " of row " + std::to_string(i) + " is " +
                          ShortestText(c[k]) + "); they are taken as they are");
          break;
        }
    }
  const int last = grid.RowCount - 1;
  for (int j = 0; j < grid.ColumnCount; ++j) {
    const Dbl3D &a = grid.Points[0][j], &b = grid.Points[last][j];
    if (a.x != b.x || a.y != b.y || a.z != b.z) {
      notes.push_back("module '" + module + "' left its band open: point " + std::to_string(j) +
                      " of the last row " + std::to_string(last) +
                      " does not repeat row 0, so the mesh has a gap at the seam");
      break;
    }
  }
  return notes;
}

/* Throws for a grid of a size that no shape has. `module` names the module
   that made it, or is null for a grid given as it is. */
void checkGridSize(const SurfaceGrid& grid, const std::string* module) {
  if (grid.RowCount >= 2 && grid.RowCount <= kGridMaxRows && grid.ColumnCount >= 1 &&
      grid.ColumnCount <= kGridRowCapacity)
    return;
  const std::string size =
      "a grid of " + std::to_string(grid.RowCount) + " x " + std::to_string(grid.ColumnCount) + " points";
  throw Error({StatusCode::kUnusableGrid,
               module != nullptr ? "module '" + *module + "' returned " + size + ", which makes no shape"
                                 : size + " makes no shape"});
}

/* Throws for a grid without a surface. */
void checkGridSurface(const SurfaceGrid& grid, const std::string* module) {
  const std::string why = emptyGridReason(grid);
  if (why.empty()) return;
  throw Error({StatusCode::kNoSurface, (module != nullptr ? "module '" + *module + "' produced no surface: "
                                                          : "the grid has no surface: ") +
                                           why});
}

#if !defined(_WIN32)
/* Why the module file at `path` does not load, in words a user acts on,
   from the file itself and what the system's loader said (`loader`, with
   the file's own name taken out). */
std::string whyNotLoaded(const std::string& path, const std::string& loader) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  unsigned char head[20] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::size_t got = std::size_t(in.gcount());
  if (got >= 2 && head[0] == 'M' && head[1] == 'Z')
    return "it is a module for Windows (a DLL), not one built for Linux";
  if (got < sizeof head || std::memcmp(head,
                                       "\x7F"
                                       "ELF",
                                       4) != 0)
    return "it is not a module: a module is a shared library built for this system";
  // Built for this kind of computer: the class, byte order and machine of
  // the program that loads it.
  unsigned char own[20] = {};
  std::ifstream self("/proc/self/exe", std::ios::binary);
  if (self.read(reinterpret_cast<char*>(own), sizeof own) &&
      (std::memcmp(head + 4, own + 4, 2) != 0 || std::memcmp(head + 18, own + 18, 2) != 0))
    return "it is built for another kind of computer";
  // The file itself opened above: what the loader could not open is a
  // library it needs.
  const auto missing = loader.find(": cannot open shared object file");
  if (missing != std::string::npos)
    return "it needs the library " + loader.substr(0, missing) + ", which is not installed";
  if (const auto undefined = loader.find("undefined symbol: "); undefined != std::string::npos)
    return "it needs '" + loader.substr(undefined + 18) + "', which none of the libraries it uses has";
  return "the system refuses to load it (" + loader + ")";
}
#endif

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  const std::string shown = Printable(path);
  // An empty name would load the current folder's name ("./"), and say so.
  if (path.empty()) throw Error({StatusCode::kCannotLoadModule, "cannot load module: its path is empty"});
#if defined(_WIN32)
  // A name is made full, as for dlopen below: a bare or relative one would
  // make LoadLibrary search lobra's own folder and the system's first, and
  // load the installed module in place of the one the user named. The
  // module's own DLLs are then looked for beside it.
  const std::u16string wide = Utf8ToUtf16(path);
  const std::wstring full = Win32FullPath(std::wstring(wide.begin(), wide.end()));
  // What the file itself says comes first: LoadLibrary says "module not
  // found" alike for a file that is not there, a folder, and a library that
  // the module needs.
  if (const DWORD attributes = GetFileAttributesW(full.c_str()); attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      throw Error(
          {StatusCode::kCannotLoadModule, "cannot load module '" + shown + "': " + SystemMessage(error)});
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw Error({StatusCode::kCannotLoadModule, "cannot load module '" + shown + "': it is a folder"});
  }
  HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    throw Error({StatusCode::kCannotLoadModule,
                 "cannot load module '" + shown + "': " + SystemMessage(GetLastError(), "'" + shown + "'")});
  handle_ = module;
  name_function_ = reinterpret_cast<void*>(GetProcAddress(module, "PluginNameQX7"));
  exec_function_ = reinterpret_cast<void*>(GetProcAddress(module, "PluginExecQX7"));
#else
  // A bare file name would make dlopen search the library path instead.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror names the file it was given ("./a.vqp: ..."); the user's own
    // name is said instead. A library the module needs keeps its name.
    const char* said = dlerror();
    std::string why = said != nullptr ? said : "unknown error";
    if (why.starts_with(where + ": ")) why.erase(0, where.size() + 2);
    throw Error({StatusCode::kCannotLoadModule,
                 "cannot load module '" + shown + "': " + whyNotLoaded(path, Printable(why))});
  }
  name_function_ = dlsym(handle_, "PluginNameQX7");
  exec_function_ = dlsym(handle_, "PluginExecQX7");
#endif
  const char* missing = name_function_ == nullptr   ? "PluginNameQX7"
                        : exec_function_ == nullptr ? "PluginExecQX7"
                                                    : nullptr;
  if (missing != nullptr) {
    close();
    throw Error({StatusCode::kNotAModule, "module '" + shown + "' does not export " + missing});
  }
  if (reinterpret_cast<PluginNameFn>(name_function_)() == nullptr) {
    close();
    throw Error(
        {StatusCode::kNotAModule, "module '" + shown + "' gives no name: PluginNameQX7 returned nothing"});
  }
}

Module::Module(Module&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      name_function_(std::exchange(other.name_function_, nullptr)),
      exec_function_(std::exchange(other.exec_function_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    name_function_ = std::exchange(other.name_function_, nullptr);
    exec_function_ = std::exchange(other.exec_function_, nullptr);
  }
  return *this;
}

Module::~Module() { close(); }

void Module::close() noexcept {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

const std::string& Module::path() const noexcept { return path_; }

std::string Module::name() const {
  const PluginChar* text = reinterpret_cast<PluginNameFn>(name_function_)();
  if (text == nullptr) return "(no name)";
  return Printable(Utf16ToUtf8(viewOf(text)).value_or("(name is not valid UTF-16)"));
}

Shape Module::run(const std::string& settings_path) const {
  Shape shape = ShapeFactory::Empty(name(), ShapeFactory::Zeroing::kWhole);
  SurfaceGrid& grid = ShapeFactory::Record(shape);
  // The full path on Windows: a module there takes a bare name for a file in
  // the Windows folder.
  const SettingsPathForModule given(settings_path);
  if (!given.failure().empty())
    throw Error({StatusCode::kCannotReadSettings, "cannot hand settings file '" + Printable(settings_path) +
                                                      "' to the module: " + given.failure()});
  const PluginChar* path = reinterpret_cast<const PluginChar*>(given.c_str());
  reinterpret_cast<PluginExecFn>(exec_function_)(&path, &grid);

  const std::string shown = Printable(path_);
  checkGridSize(grid, &shown);
  checkGridSurface(grid, &shown);
  ShapeFactory::ImplOf(shape).notes = gridNotes(grid, shown);
  return shape;
}

Shape ShapeFromGrid(const GridView& view, std::string name, std::vector<std::string> notes) {
  Shape shape = ShapeFactory::Empty(std::move(name), ShapeFactory::Zeroing::kWhole);
  SurfaceGrid& grid = ShapeFactory::Record(shape);
  grid.RowCount = view.rows;
  grid.ColumnCount = view.points_per_row;
  grid.ClosedProfile = view.closed_profile ? 1 : 0;
  // The sizes first: only a grid that fits the record is copied into it.
  checkGridSize(grid, nullptr);
  if (view.points == nullptr)
    throw Error({StatusCode::kUnusableGrid, "a grid without points makes no shape"});
  for (int i = 0; i < view.rows; ++i)
    std::memcpy(&grid.Points[i][0], view.points + i * view.row_stride,
                std::size_t(view.points_per_row) * sizeof(Dbl3D));
  checkGridSurface(grid, nullptr);
  ShapeFactory::ImplOf(shape).notes = std::move(notes);
  return shape;
}

}  // namespace lobra
