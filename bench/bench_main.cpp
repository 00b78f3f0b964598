// Speed of the generator and of a whole exec call, beside the floor no exec
// call can beat: a bare open, read and close of the same settings file.
// After the runs it prints the ratios against their targets:
//   exec / (generate + open-read-close)  at most 1.3 for every type and aspect
//                                        rate: reading five keys from a small
//                                        file costs a fraction of its open
//   wire / solid generation              at most 1.5 for every aspect rate
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "generator/surface.h"
#include "lobra/lobra.h"
#include "module_loader.h"

namespace {

std::string SettingsFile(int type, int aspect) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("lobra-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto path = dir / ("t" + std::to_string(type) + "a" + std::to_string(aspect) + ".ini");
  if (!std::filesystem::exists(path))
    std::ofstream(path) << "[Setup]\nType=" << type << "\nAspect rate=" << aspect
                        << "\nCount=5\nDepth=24\nCrystallized=0\n";
  return path.string();
}

void BM_Generate(benchmark::State& state) {
  const lobra::GeneratorSettings settings{int(state.range(0)), int(state.range(1)), 5, 24.0, false};
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  for (auto _ : state) {
    lobra::GenerateSurface(settings, grid.get());
    benchmark::DoNotOptimize(grid->Points[0][0]);
    benchmark::ClobberMemory();
  }
}

void BM_Exec(benchmark::State& state) {
  static const lobra::test::ModuleExports module = lobra::test::LoadModuleExports(LOBRA_MODULE_PATH);
  if (module.exec == nullptr) {
    state.SkipWithError("cannot load the module");
    return;
  }
  const std::string path = SettingsFile(int(state.range(0)), int(state.range(1)));
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  for (auto _ : state) {
    lobra::test::ExecOn(module, path, grid.get());
    benchmark::ClobberMemory();
  }
}

void BM_LoadSettings(benchmark::State& state) {
  const std::string path = SettingsFile(int(state.range(0)), int(state.range(1)));
  const std::u16string wide(path.begin(), path.end());
  for (auto _ : state) benchmark::DoNotOptimize(lobra::LoadSettings(wide.c_str()));
}

void BM_OpenReadClose(benchmark::State& state) {
  const std::string path = SettingsFile(int(state.range(0)), int(state.range(1)));
  char buffer[4096];
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
    close(fd);
  }
}

// What a host of the library does for a shape: generate, then build the float
// mesh (the Python package's generate() plus mesh() do this work).
void BM_LibraryGenerateAndMesh(benchmark::State& state) {
  const lobra::GeneratorSettings settings{int(state.range(0)), int(state.range(1)), 5, 24.0, false};
  for (auto _ : state) {
    const lobra::Shape shape = lobra::Generate(settings);
    benchmark::DoNotOptimize(shape.mesh(lobra::Precision::kFloat).vertices.data());
  }
}

// The floor of a batch: a thousand variants generated and written to STL
// files by the library in one process, each file opened, written and closed.
void BM_LibraryThousandStlFiles(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("lobra-bench-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    for (int count = 1; count <= 1000; ++count) {
      const lobra::Shape shape = lobra::Generate({1, 0, count, 32.0, false});
      std::ofstream out(dir / (std::to_string(count) + ".stl"), std::ios::binary);
      lobra::Write(shape, lobra::Format::kStl, {}, out);
    }
  }
  std::filesystem::remove_all(dir);
}

void TypesAndAspects(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "aspect"});
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2}) b->Args({type, aspect});
}

BENCHMARK(BM_Generate)->Apply(TypesAndAspects);
BENCHMARK(BM_LoadSettings)->Args({0, 0});
BENCHMARK(BM_OpenReadClose)->Apply(TypesAndAspects);
BENCHMARK(BM_Exec)->Apply(TypesAndAspects);
BENCHMARK(BM_LibraryGenerateAndMesh)->ArgNames({"type", "aspect"})->Args({2, 2});
BENCHMARK(BM_LibraryThousandStlFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time per iteration for the ratio table.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto time = [&](const char* name, int type, int aspect) {
    const std::string key =
        std::string(name) + "/type:" + std::to_string(type) + "/aspect:" + std::to_string(aspect);
    const auto it = reporter.nanoseconds.find(key);
    return it == reporter.nanoseconds.end() ? 0.0 : it->second;
  };
  bool met = true;
  std::printf(
      "\ntype aspect  generate(us)  open-read-close(us)  exec(us)  exec/(generate+orc) (<= 1.3)  wire/solid "
      "(<= "
      "1.5)\n");
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2}) {
      const double generate = time("BM_Generate", type, aspect), exec = time("BM_Exec", type, aspect),
                   floor = time("BM_OpenReadClose", type, aspect);
      if (generate == 0 || exec == 0 || floor == 0) continue;
      const double exec_ratio = exec / (generate + floor);
      met = met && exec_ratio <= 1.3;
      std::printf("%4d %6d %13.2f %20.2f %9.2f %29.2f", type, aspect, generate / 1e3, floor / 1e3, exec / 1e3,
                  exec_ratio);
      if (type == 3 && time("BM_Generate", 0, aspect) > 0) {
        const double wire_ratio = generate / time("BM_Generate", 0, aspect);
        met = met && wire_ratio <= 1.5;
        std::printf(" %19.2f", wire_ratio);
      }
      std::printf("\n");
    }
  std::printf("targets %s\n", met ? "met" : "MISSED");
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("lobra-bench-" + std::to_string(getpid())));
  return 0;
}
