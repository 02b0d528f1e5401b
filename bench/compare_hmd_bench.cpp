// How far a calibration moved an eye's picture, on the bundled example headset's 2160 x 2160
// display: the example file against a copy whose models a recalibration moved by a few
// hundredths of a pixel and whose green r2max is the walkthrough's 1.39.
//   BM_ModelChange            what /calibrate measures: the measured area on a grid, refined where
//                             it matters (MeasureModelChange), the three channels side by side
//   BM_MeasuredAreaEveryPixel the same area with every pixel inverted (CompareHmdEyes, measured
//                             area only), which /calibrate did before
//   BM_FindMeasuredArea       the area's mask alone
// The CPU column is the whole process's CPU time, all threads together.
// build/compare_hmd_bench (run from the source folder)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration/report/compare_hmd.h"
#include "hmd/hmd_file.h"

using namespace tessen;

namespace {

struct Pair {
  HmdConfiguration before, after;
  Pair() {
    std::string error;
    if (!LoadHmdConfiguration(before, "examples/hmd/example_hmd.json", &error)) {
      std::fprintf(stderr, "run the benchmark from the source folder: %s\n", error.c_str());
      std::exit(1);
    }
    after = before;
    for (DistortionModel* model : {&after.eyes[eEYE_LEFT].distortion_red, &after.eyes[eEYE_LEFT].distortion,
                                   &after.eyes[eEYE_LEFT].distortion_blue}) {
      model->coeffs[0] += 2e-5;
      model->coeffs[1] -= 1e-5;
      model->center_x += 1e-5;
      model->r2max = 1.39;
    }
  }
};

const Pair& ThePair() {
  static const Pair pair;
  return pair;
}

void BM_ModelChange(benchmark::State& state) {
  const Pair& p = ThePair();
  ModelChange change;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(MeasureModelChange(p.before, p.after, eEYE_LEFT, change, &error));
  state.counters["green_rms"] = change.channels[1].rms;
  state.counters["green_max"] = change.channels[1].max;
}
BENCHMARK(BM_ModelChange)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MeasuredAreaEveryPixel(benchmark::State& state) {
  const Pair& p = ThePair();
  HmdComparison comparison;
  std::string error;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareHmdEyes(p.before, p.after, eEYE_LEFT, comparison, &error, nullptr, 0.0, true));
  }
  state.counters["green_rms"] = comparison.channels[1].measured.rms;
  state.counters["green_max"] = comparison.channels[1].measured.max;
}
BENCHMARK(BM_MeasuredAreaEveryPixel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindMeasuredArea(benchmark::State& state) {
  const Pair& p = ThePair();
  for (auto _ : state) benchmark::DoNotOptimize(FindMeasuredArea(p.before, p.after, eEYE_LEFT, 2160, 2160, 0.0));
}
BENCHMARK(BM_FindMeasuredArea)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
