// Dot extraction and ID decoding at full size.
//   BM_DecodeDotIds            20,000 base dots and 15 bit lists, base dots found through the grid
//   BM_DecodeDotIdsPlainScan   the same, every bit dot compared with every base dot
//   BM_ExtractCorrespondences  one channel of a 1920 x 1080 camera, 5,000 dots: dark, all-dots
//                              and 14 bit captures (16 PNG files) read, prepared, extracted, decoded;
//                              argument 1: the threshold "auto" (measured from the captures)
//   BM_DecodeCaptures          decoding that set's 16 PNG files alone, one after another: what
//                              BM_ExtractCorrespondences cannot take less than on one core
//   BM_MeasureCaptureBrightness  the measurement behind "auto", on that set's dark and all-dots
// The extraction's CPU column is the whole process's CPU time, all threads together.
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/capture/dot_threshold.h"
#include "calibration/capture/testing/dot_decoding_reference.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"
#include "quiet_stdout.h"

using namespace tessen;

namespace {

// 20,000 base dots 15 pixels apart (each bit dot near its own base dot only); 15 bit lists carry the codes of IDs 0 .. 16382 (14 code
// bits and parity), the other base dots are lit in no bit list.
const std::vector<DotList>& DecodeInput() {
  static const std::vector<DotList> lists = [] {
    constexpr int kColumns = 160, kRows = 125, kCodeBits = 14;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    std::vector<DotList> out(kCodeBits + 2);
    std::vector<int> ids(kColumns * kRows);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < kColumns * kRows; ++i) {
      const cv::Point2d base(20.0 + 15.0 * (i % kColumns) + jitter(random), 20.0 + 15.0 * (i / kColumns) + jitter(random));
      out[0].push_back(base);
      const int id = ids[static_cast<size_t>(i)];
      if (id >= (1 << kCodeBits) - 1) continue;
      const uint16_t word = bitCodeWord(id, kCodeBits);
      for (int b = 0; b <= kCodeBits; ++b) {
        if (word >> b & 1) out[static_cast<size_t>(b) + 1].push_back(base + cv::Point2d(jitter(random), jitter(random)));
      }
    }
    return out;
  }();
  return lists;
}

void BM_DecodeDotIds(benchmark::State& state) {
  const std::vector<DotList>& lists = DecodeInput();
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeDotIds(lists));
}
BENCHMARK(BM_DecodeDotIds)->Unit(benchmark::kMillisecond);

void BM_DecodeDotIdsPlainScan(benchmark::State& state) {
  const std::vector<DotList>& lists = DecodeInput();
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeDotIdsByPlainScan(lists));
}
BENCHMARK(BM_DecodeDotIdsPlainScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// A green capture set of 5,000 dots (a 100 x 50 grid) on a noisy dark frame.
struct CaptureSet {
  ScopedTempDir dir{"tessen_bench_captures_"};
  CameraIntrinsics camera;
  DotPattern pattern;

  CaptureSet() {
    camera.width = camera.undist_width = 1920;
    camera.height = camera.undist_height = 1080;
    camera.focal_x = camera.focal_y = 1000.0;
    camera.center_x = 960.0;
    camera.center_y = 540.0;
    camera.distort.type = DISTORT_POLY3;
    camera.distort.coeffs[0] = -0.05;  // mild barrel: the maps do real resampling
    FitUndistortedSize(camera);

    constexpr int kDots = 5000;
    const int codeBits = bitCodeBits(kDots);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-2.0, 2.0);
    std::vector<cv::Point2d> where;
    for (int i = 0; i < kDots; ++i) {
      pattern.dots.emplace_back(10.5 + i % 100, 59.5 - i / 100);  // y up, as the camera sees a display
      where.emplace_back(30.0 + 18.7 * (i % 100) + jitter(random), 30.0 + 20.5 * (i / 100) + jitter(random));
    }
    auto write = [&](const std::string& name, auto lit) {
      cv::Mat image(camera.height, camera.width, CV_8U);
      cv::randu(image, 14, 22);
      for (int i = 0; i < kDots; ++i) {
        if (!lit(i)) continue;
        const cv::Point centre(cvRound(where[i].x * 16), cvRound(where[i].y * 16));
        cv::circle(image, centre, 3 * 16, cv::Scalar(190), cv::FILLED, cv::LINE_AA, 4);
      }
      cv::imwrite(dir.Path(name), image);
    };
    write("blackframe_green.png", [](int) { return false; });
    write("darts_green_all.png", [](int) { return true; });
    for (int j = 0; j <= codeBits; ++j) {
      write("darts_green_" + std::to_string(j) + ".png", [&](int i) { return (bitCodeWord(i, codeBits) >> j & 1) != 0; });
    }
  }
};

void BM_ExtractCorrespondences(benchmark::State& state) {
  static const CaptureSet captures;
  CaptureExtraction extraction;
  extraction.camera = captures.camera;
  extraction.dotBrightnessThreshold = 12;
  extraction.dotBrightnessThresholdAuto = state.range(0) != 0;
  extraction.greenOnly = true;
  std::string error;
  for (auto _ : state) {
    QuietStdout quiet;
    if (!extraction.ExtractCorrespondences(captures.dir.path().string(), captures.pattern, &error)) {
      state.SkipWithError("extraction failed");
    }
  }
  state.counters["identified"] = static_cast<double>(extraction.correspondences[kGreenChannel].imagePoints.size());
}
BENCHMARK(BM_ExtractCorrespondences)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_DecodeCaptures(benchmark::State& state) {
  static const CaptureSet captures;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(captures.dir.path())) {
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  }
  for (auto _ : state) {
    for (const std::string& file : files) benchmark::DoNotOptimize(cv::imread(file, cv::IMREAD_GRAYSCALE).data);
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecodeCaptures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeasureCaptureBrightness(benchmark::State& state) {
  static const CaptureSet captures;
  const cv::Mat dark = cv::imread(captures.dir.Path("blackframe_green.png"), cv::IMREAD_GRAYSCALE);
  const cv::Mat all = cv::imread(captures.dir.Path("darts_green_all.png"), cv::IMREAD_GRAYSCALE);
  CaptureBrightness b;
  for (auto _ : state) benchmark::DoNotOptimize(b = MeasureCaptureBrightness(all, dark));
  state.counters["threshold"] = AutoDotThreshold(b);
}
BENCHMARK(BM_MeasureCaptureBrightness)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
