// Settings files and paths that try to hurt the host: each gives the defaults
// or the parsed value, returns, and leaves finite coordinates everywhere the
// module wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "generator/surface.h"
#include "module_loader.h"
#include "test_support.h"

namespace lobra {
namespace {

class HostileInput : public testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = test::LoadModuleExports(LOBRA_MODULE_PATH); }
  static void TearDownTestSuite() { test::UnloadModule(module_); }

  // Runs the module on `path` and checks the grid equals what `settings`
  // give and that every written coordinate is finite.
  void ExpectGrid(const std::string& path, const GeneratorSettings& settings) {
    ASSERT_NE(module_.exec, nullptr);
    auto grid = std::make_unique<SurfaceGrid>();
    test::ExecOn(module_, path, grid.get());
    ExpectFinite(*grid);
    auto expected = std::make_unique<SurfaceGrid>();
    GenerateSurface(settings, expected.get());
    EXPECT_EQ(std::memcmp(grid.get(), expected.get(), sizeof(SurfaceGrid)), 0) << path.substr(0, 200);
  }

  static void ExpectFinite(const SurfaceGrid& grid) {
    for (int i = 0; i < grid.RowCount; ++i)
      for (int j = 0; j < grid.ColumnCount; ++j) {
        const Dbl3D& p = grid.Points[i][j];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            << "row " << i << " point " << j;
      }
  }

  static inline test::ModuleExports module_;
  test::ScratchDir dir_;
};

TEST_F(HostileInput, FilesThatAreNotSettingsFiles) {
  const GeneratorSettings defaults;
  ExpectGrid(dir_.path().string(), defaults);  // a directory
  ExpectGrid("/dev/zero", defaults);
  ExpectGrid("/dev/urandom", defaults);
  const std::string fifo = (dir_.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ExpectGrid(fifo, defaults);  // no writer: must not block

  std::string garbage(1 << 16, '\0');
  std::mt19937 random(7);
  for (char& c : garbage) c = static_cast<char>(random());
  ExpectGrid(dir_.write("garbage.ini", garbage), defaults);

  // UTF-16 without a byte-order mark is not recognised as text.
  const char16_t text[] = u"[Setup]\r\nType=2\r\n";
  ExpectGrid(dir_.write("utf16.ini", std::string(reinterpret_cast<const char*>(text), sizeof text - 2)),
             defaults);
}

TEST_F(HostileInput, HugeFiles) {
  // 200 MB of zeros (sparse on disk), and one 100 MB line holding a value.
  const std::string big = (dir_.path() / "big.ini").string();
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 200L << 20), 0);
  close(fd);
  ExpectGrid(big, GeneratorSettings{});

  const std::string line = (dir_.path() / "line.ini").string();
  {
    std::ofstream out(line, std::ios::binary);
    out << "[Setup]\nCount=3\nDepth=1.";
    const std::string block(1 << 20, '5');
    for (int n = 0; n < 100; ++n) out << block;
    out << "\nType=2\n";
  }
  GeneratorSettings expected;
  expected.Count = 3;
  expected.Depth = 1.5555555555555556;  // the value arrives cut to 2047 characters
  expected.Type = 2;
  ExpectGrid(line, expected);
}

TEST_F(HostileInput, PathsThatNameNoFile) {
  const char16_t unpaired[] = {u'/', u't', u'm', u'p', u'/', 0xDC00, 0};
  auto grid = std::make_unique<SurfaceGrid>();
  const PluginChar* p = unpaired;
  module_.exec(&p, grid.get());
  EXPECT_EQ(grid->RowCount, 33);
  ExpectFinite(*grid);

  std::string long_path = dir_.path().string();
  while (long_path.size() < 70000) long_path += "/abcdefghij";
  ExpectGrid(long_path, GeneratorSettings{});
}

TEST_F(HostileInput, HundredThousandDigitValues) {
  const std::string digits(100000, '7');
  const std::string path =
      dir_.write("digits.ini", "[Setup]\nType=" + digits + "\nAspect rate=" + digits + "\nCount=" + digits +
                                   "\nDepth=" + digits + "\nCrystallized=" + digits + "\n");
  // The integers overflow and so does the float: all defaults.
  ExpectGrid(path, GeneratorSettings{});

  // A fraction of 100,000 digits arrives cut to its first 2047 characters.
  const std::string fraction = "0." + digits;
  GeneratorSettings expected;
  expected.Depth = std::strtod(fraction.substr(0, 2047).c_str(), nullptr);
  ExpectGrid(dir_.write("fraction.ini", "[Setup]\nDepth=" + fraction + "\n"), expected);
}

TEST_F(HostileInput, DepthNearTheLimitsOfDouble) {
  struct Case {
    const char* text;
    double depth;
  };
  const Case cases[] = {
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"-1.7976931348623157e308", -1.7976931348623157e308},
      {"4.9e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},
      {"2.2250738585072009e-308", 2.2250738585072009e-308},
      {"1e309", 20.0},
  };
  for (const Case& c : cases) {
    GeneratorSettings expected;
    expected.Depth = c.depth;
    expected.Type = 1;
    expected.Crystallized = false;
    ExpectGrid(
        dir_.write("depth.ini", std::string("[Setup]\nType=1\nCrystallized=0\nDepth=") + c.text + "\n"),
        expected);
  }
}

}  // namespace
}  // namespace lobra
