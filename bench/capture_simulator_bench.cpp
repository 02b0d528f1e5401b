// A full simulated capture set: the bundled example headset's left eye seen by the example
// 1920 x 1080 camera, a 5,000-dot pattern (14 bit captures, so 16 captures per channel), all
// three channels: 48 images.
//   BM_RenderCaptureSet     truth and the 48 images in memory
//   BM_RenderRealisticCaptureSet  the same with every realism effect at once
//   BM_EncodeCaptureSet     PNG encoding of the 48 images alone (in parallel, as the writer does)
//   BM_SimulateAndWrite     what /simulatecapture does: render and write channel by channel,
//                           each file encoded in parallel and written atomically
// The CPU column is the whole process's CPU time, all threads together.
// build/capture_simulator_bench (run from the source folder)
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/simulation/testing/real_camera_levels.h"
#include "quiet_stdout.h"

using namespace tessen;

namespace {

const CaptureSetup& Setup() {
  static const CaptureSetup setup = [] {
    QuietStdout quiet;
    CaptureSetup s;
    std::string error;
    if (!LoadCaptureSetup("examples/calibration/params.json", "examples/calibration/dot_pattern.json",
                          "examples/calibration/camera.json", "examples/hmd/example_hmd.json", "left", s, &error)) {
      std::fprintf(stderr, "run the benchmark from the source folder\n");
      std::exit(1);
    }
    std::string placeError;
    if (!placeDots(s.pattern, 2160, 2160, 5000, 20.0f, &placeError)) {
      std::fprintf(stderr, "%s\n", placeError.c_str());
      std::exit(1);
    }
    sortDotsFromCentre(s.pattern);
    return s;
  }();
  return setup;
}

void BM_RenderCaptureSet(benchmark::State& state) {
  const CaptureSetup& setup = Setup();
  int visible = 0;
  for (auto _ : state) {
    const CaptureSimulation sim = SimulateCapture(setup);
    visible = sim.truth[1].visibleCount;
    benchmark::DoNotOptimize(sim.captures[2].back().data);
  }
  state.counters["green_visible"] = visible;
}
BENCHMARK(BM_RenderCaptureSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same set made realistic with every effect at once (photo_realism.h).
void BM_RenderRealisticCaptureSet(benchmark::State& state) {
  CaptureSetup setup = Setup();
  PhotoRealism& r = setup.realism;
  AllAtRealLevels(r);
  r.exposureGain = 0.3;
  r.cameraShake = 1.0;
  for (auto _ : state) {
    const CaptureSimulation sim = SimulateCapture(setup);
    benchmark::DoNotOptimize(sim.captures[2].back().data);
  }
}
BENCHMARK(BM_RenderRealisticCaptureSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_EncodeCaptureSet(benchmark::State& state) {
  const CaptureSimulation sim = SimulateCapture(Setup());
  std::vector<const cv::Mat*> images;
  for (const auto& channel : sim.captures) {
    for (const cv::Mat& image : channel) images.push_back(&image);
  }
  double bytes = 0;
  for (auto _ : state) {
    std::vector<size_t> sizes(images.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(images.size())), [&](const cv::Range& range) {
      for (int k = range.start; k < range.end; ++k) {
        std::vector<uchar> png;
        cv::imencode(".png", *images[static_cast<size_t>(k)], png);
        sizes[static_cast<size_t>(k)] = png.size();
      }
    });
    bytes = 0;
    for (size_t s : sizes) bytes += static_cast<double>(s);
  }
  state.counters["images"] = static_cast<double>(images.size());
  state.counters["MB_written"] = bytes / 1e6;
}
BENCHMARK(BM_EncodeCaptureSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SimulateAndWrite(benchmark::State& state) {
  const CaptureSetup& setup = Setup();
  const std::string folder = (std::filesystem::temp_directory_path() / "tessen_bench_capture").string();
  const int dotCount = static_cast<int>(setup.pattern.dots.size());
  std::string error;
  for (auto _ : state) {
    const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
    WriteCapturePattern(folder, setup.pattern, &error);
    for (int c = 0; c < 3; ++c) {
      const std::vector<cv::Mat> captures = RenderChannelCaptures(setup, truth[static_cast<size_t>(c)], c);
      benchmark::DoNotOptimize(WriteChannelCaptures(folder, c, dotCount, captures, &error));
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SimulateAndWrite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
