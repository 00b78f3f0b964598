// Speed of the generator and of a whole exec call, beside the floor no exec
// call can beat: a bare open, read and close of the same settings file.
// When the exec benchmarks run, it then times the three side by side (in
// alternating rounds, so that the machine's drift falls on all alike) and
// prints the median round's ratios against their targets:
//   exec / (generate + open-read-close)  at most 1.3 for every type and aspect
//                                        rate: reading five keys from a small
//                                        file costs a fraction of its open
//   wire / solid generation              at most 1.5 for every aspect rate
// and the exact check of each float mesh beside the building of that mesh
// (the aim was a check that costs no more than the build; it costs several
// times more, since every pair of triangles whose boxes overlap is decided
// exactly, about ten pairs a triangle), and a cached mesh's lookup.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "generator/surface.h"
#include "lobra/lobra.h"
#include "mesh/check.h"
#include "mesh/mesh.h"
#include "module_loader.h"
#include "settings/settings.h"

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

const lobra::test::ModuleExports& Module() {
  static const lobra::test::ModuleExports module = lobra::test::LoadModuleExports(LOBRA_MODULE_PATH);
  return module;
}

void OpenReadClose(const std::string& path) {
  char buffer[4096];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
  close(fd);
}

void BM_Exec(benchmark::State& state) {
  const lobra::test::ModuleExports& module = Module();
  if (module.exec == nullptr) {
    state.SkipWithError("cannot load the module");
    return;
  }
  // The host's path as the module takes it, made once: the loop times the call.
  const std::u16string path = lobra::Utf8ToUtf16(SettingsFile(int(state.range(0)), int(state.range(1))));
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
  for (auto _ : state) OpenReadClose(path);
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

// The same, with the exact check of the mesh that the Python package's
// mesh() makes before it hands a mesh out (it warns of one that is not
// sound): the C++ side of the Python figure.
void BM_LibraryGenerateMeshAndCheck(benchmark::State& state) {
  const lobra::GeneratorSettings settings{int(state.range(0)), int(state.range(1)), 5, 24.0, false};
  for (auto _ : state) {
    const lobra::Shape shape = lobra::Generate(settings);
    benchmark::DoNotOptimize(shape.mesh(lobra::Precision::kFloat).vertices.data());
    benchmark::DoNotOptimize(shape.facts(lobra::Precision::kFloat).sound());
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

// The preview of the example ring: drawing it, and packing the picture as PNG.
void BM_RenderPreview(benchmark::State& state) {
  const lobra::Shape ring = lobra::Generate({1, 0, 3, 32.0, false});
  for (auto _ : state)
    benchmark::DoNotOptimize(lobra::RenderPicture(ring, int(state.range(0)), int(state.range(1))).rgb.data());
}

void BM_WritePng(benchmark::State& state) {
  const lobra::Picture picture =
      lobra::RenderPicture(lobra::Generate({1, 0, 3, 32.0, false}), int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    std::ostringstream out;
    benchmark::DoNotOptimize(lobra::WritePicture(picture, out));
  }
}

// The float mesh of a shape built from its grid, and its exact check.
void BM_BuildMesh(benchmark::State& state) {
  const lobra::GeneratorSettings settings{int(state.range(0)), int(state.range(1)), 5, 24.0, false};
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  lobra::GenerateSurface(settings, grid.get());
  for (auto _ : state)
    benchmark::DoNotOptimize(lobra::mesh::BuildMesh(*grid, lobra::Precision::kFloat).triangles.data());
}

void BM_CheckMesh(benchmark::State& state) {
  const lobra::GeneratorSettings settings{int(state.range(0)), int(state.range(1)), 5, 24.0, false};
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  lobra::GenerateSurface(settings, grid.get());
  const lobra::mesh::Mesh mesh = lobra::mesh::BuildMesh(*grid, lobra::Precision::kFloat);
  for (auto _ : state)
    benchmark::DoNotOptimize(lobra::mesh::CheckMesh(mesh.vertices, mesh.triangles).intersecting_pairs);
}

// A shape asked again for a mesh it has built: the lookup in its bounded
// cache, after none or many other scales (the time must not grow with them).
void BM_CachedMesh(benchmark::State& state) {
  const lobra::Shape shape = lobra::Generate({1, 0, 3, 32.0, false});
  for (int n = 0; n < state.range(0); ++n) (void)shape.mesh(lobra::Precision::kFloat, 3.0 + n);
  (void)shape.mesh(lobra::Precision::kFloat, 2.0);
  for (auto _ : state) benchmark::DoNotOptimize(shape.mesh(lobra::Precision::kFloat, 2.0).vertices.data());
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
BENCHMARK(BM_BuildMesh)->Apply(TypesAndAspects);
BENCHMARK(BM_CheckMesh)->Apply(TypesAndAspects);
BENCHMARK(BM_CachedMesh)->ArgName("scales_before")->Arg(0)->Arg(10000);
BENCHMARK(BM_LibraryGenerateAndMesh)->ArgNames({"type", "aspect"})->Args({0, 0})->Args({2, 2});
BENCHMARK(BM_LibraryGenerateMeshAndCheck)->ArgNames({"type", "aspect"})->Args({2, 2});
BENCHMARK(BM_RenderPreview)->Unit(benchmark::kMillisecond)->Args({800, 600})->Args({4096, 4096});
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond)->Args({800, 600})->Args({4096, 4096});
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

struct SideBySide {
  double generate, floor, exec;  // microseconds a call
  double ratio;                  // exec / (generate + floor)
  double against_solid;          // generate / the solid body's with the same aspect rate
};

// Rounds of generate, open-read-close and exec calls in turn; the median of
// each and of the rounds' ratios.
SideBySide MeasureSideBySide(int type, int aspect) {
  constexpr int kRounds = 41, kCalls = 200;
  const std::string path = SettingsFile(type, aspect);
  const std::u16string wide = lobra::Utf8ToUtf16(path);
  const lobra::GeneratorSettings settings{type, aspect, 5, 24.0, false}, solid{0, aspect, 5, 24.0, false};
  auto grid = std::make_unique<lobra::SurfaceGrid>();
  auto timed = [&](auto&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kCalls; ++n) {
      call();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           kCalls;
  };
  std::vector<double> generate, floor, exec, ratio, against_solid;
  for (int round = 0; round < kRounds; ++round) {
    generate.push_back(timed([&] { lobra::GenerateSurface(settings, grid.get()); }));
    against_solid.push_back(generate.back() / timed([&] { lobra::GenerateSurface(solid, grid.get()); }));
    floor.push_back(timed([&] { OpenReadClose(path); }));
    exec.push_back(timed([&] { lobra::test::ExecOn(Module(), wide, grid.get()); }));
    ratio.push_back(exec.back() / (generate.back() + floor.back()));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {median(generate), median(floor), median(exec), median(ratio), median(against_solid)};
}

// The check's cost against the mesh's build, from the runs above.
void PrintCheckBesideBuild(const std::map<std::string, double>& nanoseconds) {
  bool header = false;
  for (int type : {0, 1, 2, 3})
    for (int aspect : {0, 1, 2}) {
      const std::string args = "/type:" + std::to_string(type) + "/aspect:" + std::to_string(aspect);
      const auto build = nanoseconds.find("BM_BuildMesh" + args),
                 check = nanoseconds.find("BM_CheckMesh" + args);
      if (build == nanoseconds.end() || check == nanoseconds.end()) continue;
      if (!header)
        std::printf(
            "\nthe exact check beside the mesh it checks (float mesh, Count 5, Depth 24)\n"
            "type aspect  build(us)  check(us)  check/build\n");
      header = true;
      std::printf("%4d %6d %10.1f %10.1f %12.1f\n", type, aspect, build->second / 1e3, check->second / 1e3,
                  check->second / build->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const bool exec_ran = std::any_of(reporter.nanoseconds.begin(), reporter.nanoseconds.end(),
                                    [](const auto& run) { return run.first.starts_with("BM_Exec/"); });
  if (exec_ran && Module().exec != nullptr) {
    bool met = true;
    std::printf(
        "\nside by side, median of rounds\n"
        "type aspect  generate(us)  open-read-close(us)  exec(us)  exec/(generate+orc) (<= 1.3)  wire/solid "
        "(<= 1.5)\n");
    for (int type : {0, 1, 2, 3})
      for (int aspect : {0, 1, 2}) {
        const SideBySide f = MeasureSideBySide(type, aspect);
        met = met && f.ratio <= 1.3;
        std::printf("%4d %6d %13.2f %20.2f %9.2f %29.2f", type, aspect, f.generate, f.floor, f.exec, f.ratio);
        if (type == 3) {
          met = met && f.against_solid <= 1.5;
          std::printf(" %19.2f", f.against_solid);
        }
        std::printf("\n");
      }
    std::printf("targets %s\n", met ? "met" : "MISSED");
  }
  PrintCheckBesideBuild(reporter.nanoseconds);
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("lobra-bench-" + std::to_string(getpid())));
  return 0;
}
