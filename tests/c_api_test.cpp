// The C interface: the same shapes and bytes as the C++ library, status codes
// and messages for every failure, value texts read to their full length, and
// the header usable from C (c_api_use.c).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "lobra/lobra.h"
#include "lobra/lobra_c.h"
#include "test_support.h"

extern "C" int lobra_test_c_api_from_c(void);

namespace lobra {
namespace {

TEST(CInterface, UsableFromC) { EXPECT_EQ(lobra_test_c_api_from_c(), 0); }

TEST(CInterface, TheSameShapeAndBytesAsTheLibrary) {
  const LobraSettings settings{2, 1, 5, -12.5, 0};
  LobraShape* shape = nullptr;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  const Shape same = Generate({2, 1, 5, -12.5, false});

  const double* points = nullptr;
  int rows = 0, per_row = 0, closed = 0;
  std::ptrdiff_t stride = 0;
  ASSERT_EQ(lobra_shape_grid(shape, &points, &rows, &per_row, &stride, &closed), LOBRA_OK);
  EXPECT_EQ(rows, 65);
  EXPECT_EQ(per_row, 17);
  EXPECT_EQ(stride, 771);
  EXPECT_EQ(closed, 1);
  for (int i = 0; i < rows; ++i)
    EXPECT_EQ(std::memcmp(points + i * stride, same.grid().points + i * stride, sizeof(double) * 3 * per_row),
              0);

  // A mesh handle outlives its shape and the meshes the shape made since.
  LobraMesh* handle = nullptr;
  ASSERT_EQ(lobra_shape_mesh(shape, LOBRA_DOUBLE, 2.0, &handle), LOBRA_OK);
  for (double scale = 3; scale < 20; ++scale) {
    LobraMesh* other = nullptr;
    ASSERT_EQ(lobra_shape_mesh(shape, LOBRA_FLOAT, scale, &other), LOBRA_OK);
    lobra_mesh_delete(other);
  }
  std::size_t vertex_count = 0, triangle_count = 0;
  const double* vertices = lobra_mesh_vertices(handle, &vertex_count);
  const std::uint32_t* triangles = lobra_mesh_triangles(handle, &triangle_count);
  const MeshView mesh = same.mesh(Precision::kDouble, 2.0);
  ASSERT_EQ(vertex_count, mesh.vertices.size());
  ASSERT_EQ(triangle_count, mesh.triangles.size());
  EXPECT_EQ(std::memcmp(vertices, mesh.vertices.data(), vertex_count * 24), 0);
  EXPECT_EQ(std::memcmp(triangles, mesh.triangles.data(), triangle_count * 12), 0);

  const LobraWriteOptions options{1, 3.0, 800, 600};
  LobraBytes* bytes = nullptr;
  ASSERT_EQ(lobra_write(shape, "PLY", &options, &bytes), LOBRA_OK);
  std::ostringstream expected;
  ASSERT_TRUE(Write(same, Format::kPly, {true, 3.0}, expected));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lobra_bytes_data(bytes)), lobra_bytes_size(bytes)),
            expected.str());
  lobra_bytes_delete(bytes);
  lobra_shape_delete(shape);
  EXPECT_EQ(std::memcmp(lobra_mesh_vertices(handle, nullptr), mesh.vertices.data(), vertex_count * 24), 0);
  lobra_mesh_delete(handle);
}

TEST(CInterface, ValueTextsWithTheirLengths) {
  const char* texts[5] = {"1", nullptr, "4\0junk", "2,5", "false"};
  const std::size_t lengths[5] = {1, 0, 6, 3, 5};
  LobraSettings settings;
  int readings[5];
  ASSERT_EQ(lobra_parse_settings(texts, lengths, ',', &settings, readings), LOBRA_OK);
  EXPECT_EQ(settings.type, 1);
  EXPECT_EQ(settings.count, 1) << "the NUL and what follows it count";
  EXPECT_EQ(settings.depth, 2.5);
  EXPECT_EQ(settings.crystallized, 1);
  const int expected[5] = {LOBRA_READ, LOBRA_NO_TEXT, LOBRA_NOT_AN_INTEGER, LOBRA_READ, LOBRA_NOT_AN_INTEGER};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(readings[k], expected[k]) << k;

  LobraSettingInfo info;
  ASSERT_EQ(lobra_setting_info(1, &info), LOBRA_OK);
  EXPECT_STREQ(info.key, "Aspect rate");
  EXPECT_STREQ(info.name, "aspect_rate");
  EXPECT_EQ(info.choice_count, 3);
  const char* label = nullptr;
  ASSERT_EQ(lobra_setting_choice(0, 1, nullptr, &label), LOBRA_OK);
  EXPECT_STREQ(label, "Ring with a polygonal bore");
}

TEST(CInterface, EveryFailureHasACodeAndALine) {
  test::ScratchDir dir;
  LobraShape* shape = nullptr;
  LobraSettings settings;
  lobra_default_settings(&settings);
  const struct {
    const char* name;
    LobraStatus status;
    const char* says;
  } cases[] = {
      {"null settings", lobra_generate(nullptr, &shape), "settings is a null pointer"},
      {"missing module", lobra_run_module("/nonexistent/x.vqp", nullptr, &shape), "cannot load module"},
      {"not a module", lobra_run_module(LOBRA_TEST_NOT_A_MODULE, nullptr, &shape), "does not export"},
      {"all zero", lobra_run_module(LOBRA_TEST_FAKE_ZERO, nullptr, &shape), "produced no surface"},
      {"missing settings", lobra_run_module(LOBRA_MODULE_PATH, "/nonexistent/x.ini", &shape), "no such file"},
      {"null info", lobra_setting_info(5, nullptr), "info is a null pointer"},
      {"read a folder", lobra_read_settings(dir.path().c_str(), &settings, nullptr), "not a regular file"},
  };
  const LobraStatus expected[] = {
      LOBRA_INVALID_ARGUMENT,     LOBRA_CANNOT_LOAD_MODULE, LOBRA_NOT_A_MODULE,        LOBRA_NO_SURFACE,
      LOBRA_CANNOT_READ_SETTINGS, LOBRA_INVALID_ARGUMENT,   LOBRA_CANNOT_READ_SETTINGS};
  for (std::size_t n = 0; n < std::size(cases); ++n) EXPECT_EQ(cases[n].status, expected[n]) << cases[n].name;
  EXPECT_EQ(shape, nullptr) << "a failing call wrote its output";
  // The message is the last failing call's.
  EXPECT_NE(std::string(lobra_last_error()).find("not a regular file"), std::string::npos);

  settings.depth = 1e300;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  EXPECT_STREQ(lobra_last_error(), "");
  LobraBytes* bytes = nullptr;
  EXPECT_EQ(lobra_write(shape, "stl", nullptr, &bytes), LOBRA_UNFIT_COORDINATE);
  EXPECT_NE(std::string(lobra_last_error()).find("beyond the 32-bit floats"), std::string::npos);
  EXPECT_EQ(bytes, nullptr);
  lobra_shape_delete(shape);
  lobra_shape_delete(nullptr);
  lobra_bytes_delete(nullptr);
}

}  // namespace
}  // namespace lobra

namespace lobra {
namespace {

// A shape asked through C for ever new scales keeps its memory flat.
TEST(CInterface, MemoryStaysFlatOverManyScales) {
  LobraSettings settings;
  lobra_default_settings(&settings);
  LobraShape* shape = nullptr;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  std::size_t held = 0;
  for (int n = 0; n < 10000; ++n) {
    const double scale = 1.0 + n * 1e-3;
    LobraMesh* mesh = nullptr;
    ASSERT_EQ(lobra_shape_mesh(shape, LOBRA_DOUBLE, scale, &mesh), LOBRA_OK);
    lobra_mesh_delete(mesh);
    const LobraWriteOptions options{0, scale, 800, 600};
    LobraBytes* bytes = nullptr;
    ASSERT_EQ(lobra_write(shape, "stl", &options, &bytes), LOBRA_OK);
    lobra_bytes_delete(bytes);
    if (n == 100) held = test::HeapInUse();
  }
  if (held > 0) {
    EXPECT_LT(test::HeapInUse(), held + (1u << 20)) << "the heap grew with the scales asked for";
  }
  lobra_shape_delete(shape);
}

// Running the module through C again and again keeps memory flat: each call
// loads the module, runs it and unloads it, and the module gives back at
// unload what its run time took at load.
TEST(CInterface, ModuleRunsStayFlat) {
  test::ScratchDir dir;
  const std::string settings = (dir.path() / "settings.ini").string();
  {
    std::ofstream out(settings);
    out << "[Setup]\nType=1\nCount=3\nDepth=32\n";
  }
  const auto resident = [] {
    unsigned long size = 0, pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu %lu", &size, &pages) != 2) pages = 0;
      std::fclose(f);
    }
    return std::size_t(pages) * 4096;
  };
  std::size_t heap = 0, rss = 0;
  for (int n = 0; n < 20000; ++n) {
    LobraShape* shape = nullptr;
    ASSERT_EQ(lobra_run_module(LOBRA_MODULE_PATH, settings.c_str(), &shape), LOBRA_OK) << lobra_last_error();
    int rows = 0;
    ASSERT_EQ(lobra_shape_grid(shape, nullptr, &rows, nullptr, nullptr, nullptr), LOBRA_OK);
    ASSERT_EQ(rows, 33);
    lobra_shape_delete(shape);
    if (n == 100) {
      heap = test::HeapInUse();
      rss = resident();
    }
  }
  if (test::kMemoryIsJudged) {
    EXPECT_LT(resident(), rss + (1u << 20)) << "the resident memory grew with the runs";
  }
  if (heap > 0) {
    EXPECT_LT(test::HeapInUse(), heap + (1u << 20)) << "the heap grew with the runs";
  }
}

// The exact check through C: the counts in the facts and the plain words,
// for a shell whose walls cross and for the ring example, which is sound.
TEST(CInterface, FactsAndWarningsTellOfAMeshThatCrossesItself) {
  struct Case {
    LobraSettings settings;
    bool sound;
    const char* says;
  };
  const Case cases[] = {
      {{2, 0, 3, 120.0, 0}, false, "the shell's inner and outer walls cross"},
      {{1, 0, 3, 32.0, 0}, true, ""},
  };
  for (const Case& c : cases)
    for (const LobraPrecision precision : {LOBRA_FLOAT, LOBRA_DOUBLE}) {
      LobraShape* shape = nullptr;
      ASSERT_EQ(lobra_generate(&c.settings, &shape), LOBRA_OK);
      LobraFacts facts{};
      ASSERT_EQ(lobra_shape_facts(shape, precision, 1.0, &facts), LOBRA_OK);
      EXPECT_EQ(facts.sound, c.sound ? 1 : 0);
      EXPECT_EQ(facts.finite, 1);
      EXPECT_EQ(facts.closed, 1);
      EXPECT_EQ(facts.intersecting_pairs > 0, !c.sound);
      EXPECT_EQ(facts.open_edges + facts.crowded_edges + facts.misoriented_edges + facts.degenerate_triangles,
                0u);
      LobraBytes* text = nullptr;
      ASSERT_EQ(lobra_shape_warnings(shape, precision, 1.0, &text), LOBRA_OK);
      const std::string said(reinterpret_cast<const char*>(lobra_bytes_data(text)), lobra_bytes_size(text));
      if (c.sound) {
        EXPECT_EQ(said, "");
      } else {
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.back(), '\n');
      }
      lobra_bytes_delete(text);
      lobra_shape_delete(shape);
    }
}

// Every pointer that a C function needs, given as null: the call refuses it
// with LOBRA_INVALID_ARGUMENT, names the argument, and writes nothing.
TEST(CInterface, EveryNeededPointerIsChecked) {
  LobraSettings settings;
  lobra_default_settings(&settings);
  LobraShape* shape = nullptr;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  const char* texts[5] = {"1", "0", "3", "32", "0"};
  const std::size_t lengths[5] = {1, 1, 1, 2, 1};
  LobraFacts facts{};
  LobraBytes* bytes = nullptr;
  LobraSettingInfo info{};
  LobraShape* made = nullptr;
  LobraMesh* mesh = nullptr;
  const struct {
    const char* call;
    std::function<LobraStatus()> run;
    const char* argument;
  } cases[] = {
      {"lobra_setting_info", [&] { return lobra_setting_info(0, nullptr); }, "info"},
      {"lobra_parse_settings",
       [&] { return lobra_parse_settings(nullptr, lengths, '.', &settings, nullptr); }, "texts"},
      {"lobra_parse_settings", [&] { return lobra_parse_settings(texts, nullptr, '.', &settings, nullptr); },
       "lengths"},
      {"lobra_parse_settings", [&] { return lobra_parse_settings(texts, lengths, '.', nullptr, nullptr); },
       "settings"},
      {"lobra_read_settings", [&] { return lobra_read_settings(nullptr, &settings, nullptr); }, "path"},
      {"lobra_read_settings", [&] { return lobra_read_settings("x.ini", nullptr, nullptr); }, "settings"},
      {"lobra_generate", [&] { return lobra_generate(nullptr, &made); }, "settings"},
      {"lobra_generate", [&] { return lobra_generate(&settings, nullptr); }, "shape"},
      {"lobra_run_module", [&] { return lobra_run_module(nullptr, nullptr, &made); }, "module_path"},
      {"lobra_run_module", [&] { return lobra_run_module(LOBRA_MODULE_PATH, nullptr, nullptr); }, "shape"},
      {"lobra_shape_grid",
       [&] { return lobra_shape_grid(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, "shape"},
      {"lobra_shape_mesh", [&] { return lobra_shape_mesh(nullptr, LOBRA_FLOAT, 1.0, &mesh); }, "shape"},
      {"lobra_shape_mesh", [&] { return lobra_shape_mesh(shape, LOBRA_FLOAT, 1.0, nullptr); }, "mesh"},
      {"lobra_shape_facts", [&] { return lobra_shape_facts(nullptr, LOBRA_FLOAT, 1.0, &facts); }, "shape"},
      {"lobra_shape_facts", [&] { return lobra_shape_facts(shape, LOBRA_FLOAT, 1.0, nullptr); }, "facts"},
      {"lobra_shape_warnings", [&] { return lobra_shape_warnings(nullptr, LOBRA_FLOAT, 1.0, &bytes); },
       "shape"},
      {"lobra_shape_warnings", [&] { return lobra_shape_warnings(shape, LOBRA_FLOAT, 1.0, nullptr); },
       "text"},
      {"lobra_write", [&] { return lobra_write(nullptr, "stl", nullptr, &bytes); }, "shape"},
      {"lobra_write", [&] { return lobra_write(shape, nullptr, nullptr, &bytes); }, "extension"},
      {"lobra_write", [&] { return lobra_write(shape, "stl", nullptr, nullptr); }, "bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " with a null " + c.argument);
    EXPECT_EQ(c.run(), LOBRA_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(lobra_last_error()), std::string(c.argument) + " is a null pointer");
  }
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(info.key, nullptr);
  lobra_shape_delete(shape);
}

// Every function that returns a status clears the calling thread's last
// error when it succeeds, whatever failed before it.
TEST(CInterface, EverySuccessClearsTheLastError) {
  test::ScratchDir dir;
  const std::string ini = dir.write("ring.ini", "[Setup]\nType=1\nCount=3\n");
  LobraSettings settings;
  lobra_default_settings(&settings);
  LobraShape* shape = nullptr;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  const char* texts[5] = {"1", "0", "3", "32", "0"};
  const std::size_t lengths[5] = {1, 1, 1, 2, 1};
  LobraSettingInfo info{};
  const char* name = nullptr;
  const double* points = nullptr;
  LobraFacts facts{};
  std::vector<LobraShape*> shapes;
  std::vector<LobraMesh*> meshes;
  std::vector<LobraBytes*> bytes;
  const LobraWriteOptions options{0, 2.0, 64, 48};
  const struct {
    const char* call;
    std::function<LobraStatus()> run;
  } cases[] = {
      {"lobra_setting_info", [&] { return lobra_setting_info(1, &info); }},
      {"lobra_setting_choice", [&] { return lobra_setting_choice(0, 2, &name, nullptr); }},
      {"lobra_parse_settings", [&] { return lobra_parse_settings(texts, lengths, '.', &settings, nullptr); }},
      {"lobra_read_settings", [&] { return lobra_read_settings(ini.c_str(), &settings, nullptr); }},
      {"lobra_generate", [&] { return lobra_generate(&settings, &shapes.emplace_back()); }},
      {"lobra_run_module",
       [&] { return lobra_run_module(LOBRA_MODULE_PATH, ini.c_str(), &shapes.emplace_back()); }},
      {"lobra_shape_grid",
       [&] { return lobra_shape_grid(shape, &points, nullptr, nullptr, nullptr, nullptr); }},
      {"lobra_shape_mesh",
       [&] { return lobra_shape_mesh(shape, LOBRA_DOUBLE, 2.0, &meshes.emplace_back()); }},
      {"lobra_shape_facts", [&] { return lobra_shape_facts(shape, LOBRA_FLOAT, 2.0, &facts); }},
      {"lobra_shape_warnings",
       [&] { return lobra_shape_warnings(shape, LOBRA_FLOAT, 2.0, &bytes.emplace_back()); }},
      {"lobra_write", [&] { return lobra_write(shape, "png", &options, &bytes.emplace_back()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    LobraBytes* none = nullptr;
    ASSERT_EQ(lobra_write(shape, "step", nullptr, &none), LOBRA_INVALID_ARGUMENT);
    ASSERT_STRNE(lobra_last_error(), "");
    EXPECT_EQ(c.run(), LOBRA_OK) << lobra_last_error();
    EXPECT_STREQ(lobra_last_error(), "");
  }
  EXPECT_STREQ(info.name, "aspect_rate");
  EXPECT_STREQ(name, "shell");
  EXPECT_NE(points, nullptr);
  EXPECT_EQ(facts.scale, 2.0);
  for (LobraShape* s : shapes) lobra_shape_delete(s);
  for (LobraMesh* m : meshes) lobra_mesh_delete(m);
  for (LobraBytes* b : bytes) lobra_bytes_delete(b);
  lobra_shape_delete(shape);
}

// A value of an enum that the header does not name, and a scale that no
// format takes, given to each function that takes one: refused with
// LOBRA_INVALID_ARGUMENT and a line that names it, and nothing written.
TEST(CInterface, ValuesOutOfRangeAreRefused) {
  LobraSettings settings;
  lobra_default_settings(&settings);
  LobraShape* shape = nullptr;
  ASSERT_EQ(lobra_generate(&settings, &shape), LOBRA_OK);
  LobraMesh* mesh = nullptr;
  LobraBytes* bytes = nullptr;
  LobraFacts facts{};
  const auto precision = [](int value) { return static_cast<LobraPrecision>(value); };
  const LobraWriteOptions nan_scale{0, std::nan(""), 800, 600}, no_scale{0, 0.0, 800, 600},
      negative_scale{0, -1.0, 800, 600};
  const struct {
    const char* call;
    std::function<LobraStatus()> run;
    const char* says;
  } cases[] = {
      {"lobra_shape_mesh 7", [&] { return lobra_shape_mesh(shape, precision(7), 1.0, &mesh); },
       "a precision is LOBRA_FLOAT (0) or LOBRA_DOUBLE (1), not 7"},
      {"lobra_shape_mesh -1", [&] { return lobra_shape_mesh(shape, precision(-1), 1.0, &mesh); },
       "a precision is LOBRA_FLOAT (0) or LOBRA_DOUBLE (1), not -1"},
      {"lobra_shape_facts 2", [&] { return lobra_shape_facts(shape, precision(2), 1.0, &facts); },
       "a precision is LOBRA_FLOAT (0) or LOBRA_DOUBLE (1), not 2"},
      {"lobra_shape_warnings -1", [&] { return lobra_shape_warnings(shape, precision(-1), 1.0, &bytes); },
       "a precision is LOBRA_FLOAT (0) or LOBRA_DOUBLE (1), not -1"},
      {"png at NaN", [&] { return lobra_write(shape, "png", &nan_scale, &bytes); },
       "a scale must be a positive number, got nan"},
      {"csv at 0", [&] { return lobra_write(shape, "csv", &no_scale, &bytes); },
       "a scale must be a positive number, got 0"},
      {"json at -1", [&] { return lobra_write(shape, "json", &negative_scale, &bytes); },
       "a scale must be a positive number, got -1"},
      {"stl at -1", [&] { return lobra_write(shape, "stl", &negative_scale, &bytes); },
       "a scale must be a positive number, got -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.run(), LOBRA_INVALID_ARGUMENT);
    EXPECT_STREQ(lobra_last_error(), c.says);
  }
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(facts.rows, 0);
  lobra_shape_delete(shape);
}

// What makes no shape is refused, naming the argument: a depth that is not
// finite, a crystallized flag other than 0 or 1, and a decimal separator that
// the number's grammar already uses or that is no character.
TEST(CInterface, ValuesThatMakeNoShapeAreRefused) {
  LobraSettings defaults;
  lobra_default_settings(&defaults);
  const auto with = [&](double depth, int crystallized) {
    LobraSettings s = defaults;
    s.depth = depth;
    s.crystallized = crystallized;
    return s;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    LobraSettings settings;
    const char* says;  // null: accepted
  } generated[] = {
      {with(std::nan(""), 1), "settings->depth is nan: a depth is a finite number"},
      {with(-std::nan(""), 0), "settings->depth is nan: a depth is a finite number"},
      {with(inf, 1), "settings->depth is inf: a depth is a finite number"},
      {with(-inf, 1), "settings->depth is -inf: a depth is a finite number"},
      {with(20.0, 2), "settings->crystallized is 2: it is 0 or 1"},
      {with(20.0, -1), "settings->crystallized is -1: it is 0 or 1"},
      {with(20.0, std::numeric_limits<int>::min()), "settings->crystallized is -2147483648: it is 0 or 1"},
      {with(std::numeric_limits<double>::max(), 0), nullptr},
      {with(-std::numeric_limits<double>::denorm_min(), 1), nullptr},
      {with(0.0, 0), nullptr},
  };
  for (const auto& c : generated) {
    SCOPED_TRACE(c.settings.depth);
    SCOPED_TRACE(c.settings.crystallized);
    LobraShape* shape = nullptr;
    if (c.says == nullptr) {
      EXPECT_EQ(lobra_generate(&c.settings, &shape), LOBRA_OK);
      EXPECT_NE(shape, nullptr);
      lobra_shape_delete(shape);
      continue;
    }
    EXPECT_EQ(lobra_generate(&c.settings, &shape), LOBRA_INVALID_ARGUMENT);
    EXPECT_STREQ(lobra_last_error(), c.says);
    EXPECT_EQ(shape, nullptr);
  }

  const char* texts[5] = {nullptr, nullptr, nullptr, "2,5", nullptr};
  const std::size_t lengths[5] = {0, 0, 0, 3, 0};
  const struct {
    std::uint32_t separator;
    const char* says;  // null: accepted
  } separators[] = {
      {0xD800,
       "separator U+D800 cannot be the decimal separator: it is half of a surrogate pair, not a character"},
      {0xDC00,
       "separator U+DC00 cannot be the decimal separator: it is half of a surrogate pair, not a character"},
      {0xDFFF,
       "separator U+DFFF cannot be the decimal separator: it is half of a surrogate pair, not a character"},
      {0xFFFD, "separator U+FFFD cannot be the decimal separator: it stands for bytes that are not UTF-8"},
      {'0', "separator U+0030 '0' cannot be the decimal separator: it is a digit"},
      {'9', "separator U+0039 '9' cannot be the decimal separator: it is a digit"},
      {'e', "separator U+0065 'e' cannot be the decimal separator: it marks a number's exponent"},
      {'E', "separator U+0045 'E' cannot be the decimal separator: it marks a number's exponent"},
      {'-', "separator U+002D '-' cannot be the decimal separator: it is a number's sign"},
      {'+', "separator U+002B '+' cannot be the decimal separator: it is a number's sign"},
      {' ',
       "separator U+0020 ' ' cannot be the decimal separator: it is the blank that may stand around a "
       "number"},
      {0x10000, "a decimal separator is one UTF-16 unit"},
      {',', nullptr},
      {'.', nullptr},
      {0x066B, nullptr},  // the Arabic decimal separator
      {0xD7FF, nullptr},
      {0xE000, nullptr},
  };
  for (const auto& c : separators) {
    SCOPED_TRACE(c.separator);
    LobraSettings settings = defaults;
    settings.depth = -1;
    const LobraStatus status = lobra_parse_settings(texts, lengths, c.separator, &settings, nullptr);
    if (c.says == nullptr) {
      EXPECT_EQ(status, LOBRA_OK);
      EXPECT_STREQ(lobra_last_error(), "");
      continue;
    }
    EXPECT_EQ(status, LOBRA_INVALID_ARGUMENT);
    EXPECT_STREQ(lobra_last_error(), c.says);
    EXPECT_EQ(settings.depth, -1) << "a refused call wrote its output";
  }
  // The comma reads the text it separates.
  LobraSettings settings;
  ASSERT_EQ(lobra_parse_settings(texts, lengths, ',', &settings, nullptr), LOBRA_OK);
  EXPECT_EQ(settings.depth, 2.5);
}

// A module's path as the user gave it, in the words of a failure to load it.
TEST(CInterface, AModuleThatDoesNotLoadIsNamedAsGiven) {
  LobraShape* shape = nullptr;
  EXPECT_EQ(lobra_run_module("", nullptr, &shape), LOBRA_CANNOT_LOAD_MODULE);
  EXPECT_STREQ(lobra_last_error(), "cannot load module: its path is empty");
  EXPECT_EQ(lobra_run_module("absent.vqp", nullptr, &shape), LOBRA_CANNOT_LOAD_MODULE);
  EXPECT_EQ(std::string(lobra_last_error()).rfind("cannot load module 'absent.vqp': ", 0), 0u)
      << lobra_last_error();
  EXPECT_EQ(shape, nullptr);
}

}  // namespace
}  // namespace lobra
