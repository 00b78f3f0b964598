// Exec calls on several threads at once, each with its own settings file,
// must not disturb each other: each call keeps its state to itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module_loader.h"
#include "test_support.h"

namespace lobra {
namespace {

TEST(ConcurrentExec, EveryThreadGetsItsOwnGrid) {
  test::ModuleExports module = test::LoadModuleExports(LOBRA_MODULE_PATH);
  ASSERT_NE(module.exec, nullptr);
  test::ScratchDir dir;

  const std::vector<std::string> settings = {
      "[Setup]\nType=0\nCount=5\nDepth=24\nCrystallized=0\n",
      "[Setup]\nType=1\nAspect rate=1\nCount=3\nDepth=32\n",
      "[Setup]\nType=2\nAspect rate=2\nCount=4\nCrystallized=0\n",
      "[Setup]\nType=3\nAspect rate=1\nCount=6\nDepth=-10\n",
      "",  // no file at all
  };
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<SurfaceGrid>> expected;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    paths.push_back(settings[k].empty() ? std::string()
                                        : dir.write("s" + std::to_string(k) + ".ini", settings[k]));
    expected.push_back(std::make_unique<SurfaceGrid>());
    test::ExecOn(module, paths.back(), expected.back().get());
  }

  constexpr int kThreads = 6;
  constexpr int kCallsPerThread = 40;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto grid = std::make_unique<SurfaceGrid>();
      for (int call = 0; call < kCallsPerThread; ++call) {
        const std::size_t k = static_cast<std::size_t>(t + call) % settings.size();
        test::ExecOn(module, paths[k], grid.get());
        // Only the bytes the module writes are compared: the rest is the host's.
        bool same = grid->RowCount == expected[k]->RowCount &&
                    grid->ColumnCount == expected[k]->ColumnCount &&
                    grid->ClosedProfile == expected[k]->ClosedProfile;
        for (int i = 0; same && i < grid->RowCount; ++i)
          same = std::memcmp(grid->Points[i], expected[k]->Points[i], sizeof(Dbl3D) * grid->ColumnCount) == 0;
        if (!same) ++mismatches;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  test::UnloadModule(module);
}

}  // namespace
}  // namespace lobra
