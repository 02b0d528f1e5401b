// The check of decoded IDs against their neighbours, for one channel of 5,000 decoded dots (a
// 100 x 50 grid 20 display pixels apart, seen through a smooth barrel distortion):
//   BM_CheckDotIds/0    every ID right
//   BM_CheckDotIds/20   20 % of the dots carry a random wrong ID
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <vector>

#include "calibration/capture/id_consistency_check.h"
#include "calibration/capture/extraction_results.h"

using namespace tessen;

namespace {

void BM_CheckDotIds(benchmark::State& state) {
  constexpr int kColumns = 100, kRows = 50, kStep = 20;
  const double wrongShare = static_cast<double>(state.range(0)) / 100.0;
  cv::RNG rng(7);
  ChannelCorrespondences dots;
  std::vector<cv::Point2d> pattern;
  for (int id = 0; id < kColumns * kRows; ++id) {
    pattern.emplace_back(10.0 + kStep * (id % kColumns), 10.0 + kStep * (id / kColumns));
  }
  for (int id = 0; id < kColumns * kRows; ++id) {
    const double u = (pattern[id].x - 1000.0) / 1000.0, v = (pattern[id].y - 500.0) / 1000.0;
    const double shrink = 1.0 - 0.25 * (u * u + v * v);
    const int named = rng.uniform(0.0, 1.0) < wrongShare ? rng.uniform(0, kColumns * kRows) : id;
    dots.patternIds.push_back(named);
    dots.patternPoints.push_back(pattern[named]);
    dots.imagePoints.emplace_back(960.0 + 900.0 * u * shrink + rng.gaussian(0.2),
                                  540.0 - 900.0 * v * shrink + rng.gaussian(0.2));
  }
  const double patternSpacing = MedianNearestDistance(pattern);
  const double cameraSpacing = MedianNearestDistance(dots.imagePoints);
  for (auto _ : state) benchmark::DoNotOptimize(CheckDotIds(dots, patternSpacing, cameraSpacing));
}
BENCHMARK(BM_CheckDotIds)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
