// Dot placement for a full-size pattern: `/generatedotpattern 2160 2160 5000 20`.
//   BM_GenerateDotPattern   the whole operation (placement, sort, JSON file)
//   BM_PlaceDots            placement through the nearest-dot grid
//   BM_PlaceDotsFullScan    the same placement comparing every candidate with every dot
//                           (slow; run it alone with --benchmark_filter=FullScan)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "calibration/calibration_operations.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/pattern/testing/dot_placement_reference.h"
#include "quiet_stdout.h"

using namespace tessen;

namespace {

constexpr int kSize = 2160;
constexpr int kDots = 5000;
constexpr float kMargin = 20.0f;

void BM_GenerateDotPattern(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "tessen_bench_dot_pattern.json").string();
  for (auto _ : state) {
    QuietStdout quiet;
    benchmark::DoNotOptimize(RunGenerateDotPattern(kSize, kSize, kDots, kMargin, path));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_GenerateDotPattern)->Unit(benchmark::kMillisecond);

void BM_PlaceDots(benchmark::State& state) {
  for (auto _ : state) {
    QuietStdout quiet;
    DotPattern pattern;
    std::string error;
    benchmark::DoNotOptimize(placeDots(pattern, kSize, kSize, kDots, kMargin, &error));
  }
}
BENCHMARK(BM_PlaceDots)->Unit(benchmark::kMillisecond);

void BM_PlaceDotsFullScan(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(placeDotsByFullScan(kSize, kSize, kDots, kMargin));
  }
}
BENCHMARK(BM_PlaceDotsFullScan)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
