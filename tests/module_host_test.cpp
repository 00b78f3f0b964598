// The built module as a host uses it: loaded with dlopen, handed a record
// filled with a byte pattern, and checked for what changed and what did not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "generator/surface.h"
#include "module_loader.h"
#include "test_support.h"

namespace lobra {
namespace {

constexpr std::uint8_t kPattern = 0xA5;

class LoadedModule : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = test::LoadModuleExports(LOBRA_MODULE_PATH);
    ASSERT_NE(module_.handle, nullptr) << "cannot load " LOBRA_MODULE_PATH;
    name_ = module_.name;
    exec_ = module_.exec;
    ASSERT_NE(name_, nullptr);
    ASSERT_NE(exec_, nullptr);
  }
  static void TearDownTestSuite() { test::UnloadModule(module_); }

  // A record of the full size, every byte set to the pattern.
  static std::unique_ptr<SurfaceGrid> PatternedGrid() {
    auto grid = std::make_unique<SurfaceGrid>();
    std::memset(static_cast<void*>(grid.get()), kPattern, sizeof(SurfaceGrid));
    return grid;
  }

  void Exec(const std::string& path, SurfaceGrid* grid) { test::ExecOn(module_, path, grid); }

  std::string Settings(const std::string& text) {
    std::string name = std::to_string(files_++);
    name += ".ini";
    return dir_.write(name, text);
  }

  static inline test::ModuleExports module_;
  static inline PluginNameFn name_ = nullptr;
  static inline PluginExecFn exec_ = nullptr;
  test::ScratchDir dir_;
  int files_ = 0;
};

bool Untouched(const void* begin, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(begin);
  for (std::size_t n = 0; n < size; ++n)
    if (bytes[n] != kPattern) return false;
  return true;
}

TEST_F(LoadedModule, NameIsStaticText) {
  const PluginChar* first = name_();
  EXPECT_EQ(first, name_());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(first)), u"Lobra,5");
}

#if !defined(_WIN32)
TEST_F(LoadedModule, ExportsExactlyTwoEntryPoints) {
  const std::string command = "nm -D --defined-only '" LOBRA_MODULE_PATH "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string s(line);
    s = s.substr(s.find_last_of(' ') + 1);
    s.pop_back();
    symbols.push_back(s);
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(symbols, (std::vector<std::string>{"PluginExecQX7", "PluginNameQX7"}));
}
#endif

TEST_F(LoadedModule, MissingOrNullPathGivesDefaultShape) {
  auto expected = std::make_unique<SurfaceGrid>();
  std::memset(static_cast<void*>(expected.get()), kPattern, sizeof(SurfaceGrid));
  GenerateSurface(GeneratorSettings{}, expected.get());

  auto by_missing = PatternedGrid();
  Exec((dir_.path() / "absent.ini").string(), by_missing.get());
  auto by_null_pointer = PatternedGrid();
  const PluginChar* null_path = nullptr;
  exec_(&null_path, by_null_pointer.get());
  auto by_null_ref = PatternedGrid();
  exec_(nullptr, by_null_ref.get());

  for (const SurfaceGrid* g : {by_missing.get(), by_null_pointer.get(), by_null_ref.get()}) {
    EXPECT_EQ(g->ClosedProfile, 0);
    EXPECT_EQ(g->RowCount, 33);
    EXPECT_EQ(g->ColumnCount, 33);
    EXPECT_EQ(std::memcmp(g, expected.get(), sizeof(SurfaceGrid)), 0);
  }
}

TEST_F(LoadedModule, NullGridIsIgnored) { Exec(Settings("[Setup]\nType=1\n"), nullptr); }

TEST_F(LoadedModule, WritesOnlyItsOwnBytes) {
  struct Case {
    const char* settings;
    int rows, points;
    bool writes_flag;
  };
  const Case cases[] = {
      {"[Setup]\nAspect rate=2\n", 129, 9, true},
      {"[Setup]\nAspect rate=1\nCrystallized=0\n", 65, 17, true},
      {"[Setup]\nType=7\nCount=4\n", 33, 33, false},
      {"[Setup]\nType=-1\nAspect rate=2\n", 129, 9, false},
      {"[Setup]\nType=1\nAspect rate=1\n", 65, 17, true},
      {"[Setup]\nType=3\nAspect rate=2\nCount=9\n", 129, 9, true},
      {"[Setup]\nType=2\n", 33, 33, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto grid = PatternedGrid();
    Exec(Settings(c.settings), grid.get());
    EXPECT_EQ(grid->RowCount, c.rows);
    EXPECT_EQ(grid->ColumnCount, c.points);
    EXPECT_EQ(grid->ClosedProfile == kPattern, !c.writes_flag);
    EXPECT_TRUE(Untouched(grid->HostReserved1, sizeof grid->HostReserved1));
    EXPECT_TRUE(Untouched(grid->HostReserved2, sizeof grid->HostReserved2));
    for (int i = 0; i < kGridMaxRows; ++i) {
      const int written = i < c.rows ? c.points : 0;
      EXPECT_TRUE(Untouched(&grid->Points[i][written], (kGridRowCapacity - written) * sizeof(Dbl3D)))
          << "row " << i;
      EXPECT_FALSE(written > 0 && Untouched(&grid->Points[i][written - 1], sizeof(Dbl3D))) << "row " << i;
    }
  }
}

TEST_F(LoadedModule, NothingCarriesOverBetweenCalls) {
  auto reference = PatternedGrid();
  Exec("", reference.get());

  auto grid = PatternedGrid();
  Exec(Settings("[Setup]\nType=2\nAspect rate=1\nCount=5\nDepth=50\nCrystallized=0\n"), grid.get());
  EXPECT_EQ(grid->RowCount, 65);
  Exec(Settings("[Setup]\nType=0\n"), grid.get());
  // The second call rewrites the header and the first 33 rows exactly as a
  // call on a fresh record does.
  EXPECT_EQ(std::memcmp(grid.get(), reference.get(), kGridHeaderBytes), 0);
  EXPECT_EQ(std::memcmp(grid->Points, reference->Points, 33 * kGridRowBytes), 0);
}

#if !defined(_WIN32)
TEST_F(LoadedModule, CommaLocaleReadsCommaDecimals) {
  // A child process, so that the module loads under the locale being tested.
  const std::string locales = (dir_.path() / "locales").string();
  const std::string make = "mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales +
                           "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";

  struct Case {
    const char* locale;
    const char* depth;
    const char* expected;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "12,5", "12.5"},
      {"de_DE.UTF-8", "12.5", "20"},
      {"C", "12.5", "12.5"},
      {"C", "12,5", "20"},
  };
  for (const Case& c : cases) {
    const std::string file = Settings(std::string("[Setup]\nDepth=") + c.depth + "\n");
    const std::string command = "env -u LC_NUMERIC -u LANG LOCPATH='" + locales + "' LC_ALL=" + c.locale +
                                " '" + LOBRA_PROBE_PATH "' '" LOBRA_MODULE_PATH "' '" + file + "' " +
                                c.expected + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.locale << " " << c.depth;
  }
}

TEST_F(LoadedModule, TheLoadingThreadsLocaleAtLoadGivesTheSeparator) {
  // The thread's own locale (uselocale) before loading counts, one taken
  // after loading or by another thread does not; the process's numeric
  // locale counts when the program has set one other than C, else the
  // user's as the environment names it.
  const std::string locales = (dir_.path() / "locales").string();
  const std::string make = "mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales +
                           "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  const std::string point = Settings("[Setup]\nDepth=12.5\n"), comma = Settings("[Setup]\nDepth=12,5\n");

  struct Case {
    const char* environment;  // the user's locale
    const char* when;
    const char* locale;  // the one the program takes
    const char* separator;
  };
  const Case cases[] = {
      {"C", "before", "de_DE.UTF-8", ","},       {"C", "after", "de_DE.UTF-8", "."},
      {"C", "other-thread", "de_DE.UTF-8", "."}, {"C", "global", "de_DE.UTF-8", ","},
      {"de_DE.UTF-8", "before", "C", "."},       {"de_DE.UTF-8", "after", "C", ","},
      {"de_DE.UTF-8", "other-thread", "C", ","}, {"de_DE.UTF-8", "global", "C", ","},
  };
  for (const Case& c : cases) {
    const std::string command = "env -u LC_NUMERIC -u LANG LOCPATH='" + locales +
                                "' LC_ALL=" + c.environment +
                                " '" LOBRA_THREAD_PROBE_PATH "' '" LOBRA_MODULE_PATH "' '" + point + "' '" +
                                comma + "' " + c.when + " " + c.locale + " '" + c.separator + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.environment << " " << c.when << " " << c.locale;
  }
}
#endif

}  // namespace
}  // namespace lobra
