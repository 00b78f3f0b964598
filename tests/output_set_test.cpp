// The output writer of lobra on its own: when the last step fails for one
// output after others are in place, those are put back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/output.h"
#include "file_flags.h"
#include "test_support.h"

namespace lobra::cli {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OutputSet, PutsBackWhatItReplacedWhenALaterReplacementFails) {
  test::ScratchDir dir;
  fs::create_directory(dir.path() / "first");
  fs::create_directory(dir.path() / "second");
  const std::string a = dir.write("first/a.stl", "old a"), b = dir.write("second/b.stl", "old b");
  const std::string c = (dir.path() / "first" / "c.stl").string();  // new
  {
    OutputSet outputs(std::nullopt);
    outputs.stage(a, "new a");
    outputs.stage(c, "new c");
    outputs.stage(b, "new b");
    // The second folder refuses every change from now on: b's swap fails
    // after a's and c's are done.
    if (!test::SetImmutable(dir.path() / "second", true))
      GTEST_SKIP() << "cannot make a folder immutable here";
    EXPECT_THROW(outputs.commit(), std::runtime_error);
    test::SetImmutable(dir.path() / "second", false);
  }
  EXPECT_EQ(Contents(a), "old a");
  EXPECT_EQ(Contents(b), "old b");
  EXPECT_FALSE(fs::exists(c)) << "a new output stayed";
  for (const char* folder : {"first", "second"})
    for (const auto& entry : fs::directory_iterator(dir.path() / folder))
      EXPECT_EQ(entry.path().filename().string().rfind(".lobra-", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace lobra::cli
