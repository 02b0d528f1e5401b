// Shared by the predistortion benchmarks: one 2 x 2160 x 2160 display (the HMD file below)
// and a 3840 x 2160 test-card-like source, written to a folder and loaded from it.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/predistort_image.h"
#include "quiet_stdout.h"

namespace tessen {

namespace predistort_bench {

namespace fs = std::filesystem;

constexpr int kEye = 2160;
constexpr int kSrcW = 3840, kSrcH = 2160;
constexpr float kFocal = 1800;

inline constexpr const char* kHmdJson = R"({
  "device_class": "hmd",
  "device": {"eye_target_width_in_pixels": 2160, "eye_target_height_in_pixels": 2160, "num_windows": 1,
             "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
  "tracking_to_eye_transform": [
    {"intrinsics": [[0.85, 0, 0.03], [0, 0.85, -0.01], [0, 0, 1]],
     "distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005]},
     "eye_to_head": [[0.99939, 0, 0.03499], [0, 1, 0], [-0.03499, 0, 0.99939]]},
    {"intrinsics": [[0.85, 0, -0.03], [0, 0.85, -0.01], [0, 0, 1]],
     "distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005]},
     "eye_to_head": [[0.99939, 0, -0.03499], [0, 1, 0], [0.03499, 0, 0.99939]]}
  ]
})";

// A test-card-like picture: grid, circles and labels, so the PNG coder sees ordinary content.
inline cv::Mat SourceImage() {
  cv::Mat img(kSrcH, kSrcW, CV_8UC3, cv::Scalar(40, 40, 40));
  for (int x = 0; x < kSrcW; x += 80) cv::line(img, {x, 0}, {x, kSrcH - 1}, cv::Scalar(200, 200, 200), 2);
  for (int y = 0; y < kSrcH; y += 80) cv::line(img, {0, y}, {kSrcW - 1, y}, cv::Scalar(200, 200, 200), 2);
  for (int r = 100; r < 2000; r += 150)
    cv::circle(img, {kSrcW / 2, kSrcH / 2}, r, cv::Scalar(0, 200, 255), 5, cv::LINE_AA);
  for (int i = 0; i < 8; ++i)
    cv::rectangle(img, cv::Rect(i * kSrcW / 8, 0, kSrcW / 8, 120),
                  cv::Scalar((i & 1) * 255, (i & 2) * 127, (i & 4) * 63), cv::FILLED);
  for (int y = 300; y < kSrcH; y += 400)
    for (int x = 100; x < kSrcW; x += 700)
      cv::putText(img, "tessen " + std::to_string(x) + "," + std::to_string(y), {x, y}, cv::FONT_HERSHEY_DUPLEX, 2,
                  cv::Scalar(255, 255, 255), 3, cv::LINE_AA);
  return img;
}

struct Inputs {
  fs::path dir;
  std::string hmd, source;
  HmdConfiguration config;
  cv::Mat image;
};

// Writes hmd.json and source.png into `dir`.
inline bool WriteInputs(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream(dir / "hmd.json") << kHmdJson;
  return cv::imwrite((dir / "source.png").string(), SourceImage());
}

// The inputs of `dir`; with `decode`, the HMD file loaded and the source read too.
inline Inputs LoadInputs(const fs::path& dir, bool decode) {
  Inputs in;
  in.dir = dir;
  in.hmd = (dir / "hmd.json").string();
  in.source = (dir / "source.png").string();
  if (decode) {
    std::string error;
    if (!LoadHmdConfiguration(in.config, in.hmd, &error)) std::fprintf(stderr, "cannot load: %s\n", error.c_str());
    in.image = cv::imread(in.source, cv::IMREAD_UNCHANGED);
  }
  return in;
}

// The map of the benchmark's pinhole run.
inline MapRequest BenchMapRequest() {
  MapRequest request;
  request.W = request.H = kEye;
  request.srcW = kSrcW;
  request.srcH = kSrcH;
  request.flSourceImageFocalLengthInPixels = kFocal;
  return request;
}

inline cv::Mat BuildMap(const Inputs& in) {
  cv::Mat map;
  std::string error;
  CreateDistortionMaps(map, in.config, BenchMapRequest(), &error);
  return map;
}

inline int RunPredistort(const Inputs& in, bool scanout) {
  const int bg[3] = {0, 0, 0}, pixel[2] = {-1, -1};
  return PredistortImage(in.hmd, kFocal, in.source, (in.dir / "out.png").string(), true, Matrix34{}, 0, 0, bg,
                         pixel, 1, scanout);
}

// The very output image of a run, so the writer codes the same content.
inline cv::Mat RunOutput(const Inputs& in) {
  cv::Mat output;
  cv::remap(in.image, output, BuildMap(in), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  return output;
}

inline void ReadAndWrite(const Inputs& in, const cv::Mat& output) {
  const cv::Mat read = cv::imread(in.source, cv::IMREAD_UNCHANGED);
  benchmark::DoNotOptimize(read.data);
  cv::imwrite((in.dir / "floor.png").string(), output);
}

}  // namespace predistort_bench

}  // namespace tessen
