// Helpers of scripts/bench_frames.sh, which times /predistort on a folder of frames:
//
//   predistort_frames_bench --write-frames DIR N CARD   writes N 1920 x 1080 frames DIR/frame_NNN.png,
//                                                       the test card CARD turned a little further
//                                                       in each, so that every frame differs
//   predistort_frames_bench --floor DIR OUT REFERENCES  the I/O floor of a folder run: every frame of
//                                                       DIR decoded, and its own output (the image of
//                                                       the same name in the folder REFERENCES, read
//                                                       beforehand) encoded and written atomically
//                                                       into OUT, on as many threads as the folder
//                                                       run uses; prints milliseconds
//   predistort_frames_bench --profile DIR HMD FOCAL OUT where a folder run's time goes: building the
//                                                       maps once, then per frame decoding, remapping
//                                                       (windowed as a folder run does, and whole for
//                                                       comparison), encoding and the atomic write,
//                                                       on one thread;
//                                                       prints the milliseconds of each step
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/file_io.h"
#include "base/image_file.h"
#include "predistort/predistort_run.h"
#include "predistort/sampled_windows.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

int WriteFrames(const fs::path& dir, int count, const std::string& card) {
  const cv::Mat source = cv::imread(card, cv::IMREAD_COLOR);
  if (source.empty()) return 1;
  cv::Mat frame;
  cv::resize(source, frame, cv::Size(1920, 1080));
  fs::create_directories(dir);
  for (int k = 0; k < count; ++k) {
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(960, 540), 0.5 * k, 1.0);
    cv::Mat turned;
    cv::warpAffine(frame, turned, turn, frame.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%03d.png", k);
    if (!cv::imwrite((dir / name).string(), turned)) return 1;
  }
  return 0;
}

int Floor(const fs::path& dir, const fs::path& out, const fs::path& references) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Each frame's own output, decoded before the clock starts: frames differ in how hard their
  // output is to compress, so one image written for all of them would not be the floor of this run.
  std::vector<cv::Mat> outputs;
  for (const std::string& name : names) {
    outputs.push_back(cv::imread((references / name).string(), cv::IMREAD_UNCHANGED));
    if (outputs.back().empty()) return 1;
  }
  fs::create_directories(out);
  const int threads = std::max(1, std::min(int(names.size()), cv::getNumThreads()));
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  const auto work = [&] {
    for (int k = next++; k < int(names.size()); k = next++) {
      const cv::Mat frame = cv::imread((dir / names[k]).string(), cv::IMREAD_UNCHANGED);
      if (frame.empty() || !WriteImageFileAtomically((out / names[k]).string(), outputs[size_t(k)])) std::abort();
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  std::printf("%.1f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

int Profile(const fs::path& dir, const std::string& hmd, double focal, const fs::path& out) {
  RunSettings run;
  run.hmdFilename = hmd;
  run.request.flSourceImageFocalLengthInPixels = float(focal);
  static const int black[3] = {0, 0, 0}, noPixel[2] = {-1, -1};
  run.bgColor = black;
  run.bgColorPixel = noPixel;
  std::string error;
  if (!LoadRun(run, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  fs::create_directories(out);
  cv::Mat fixed[2];
  std::vector<cv::Rect> windows;
  double decode = 0, remapWhole = 0, remap = 0, encode = 0, write = 0, maps = 0;
  for (const std::string& name : names) {
    auto t = std::chrono::steady_clock::now();
    const cv::Mat frame = cv::imread((dir / name).string(), cv::IMREAD_UNCHANGED);
    decode += Ms(t);
    if (fixed[0].empty()) {
      t = std::chrono::steady_clock::now();
      cv::Mat map;
      if (!run.BuildChannelMap(map, kGreenChannel, frame.cols, frame.rows, &error)) return 1;
      cv::convertMaps(map, cv::noArray(), fixed[0], fixed[1], CV_16SC2, false);
      windows = SampledWindows(fixed[0], frame.cols, frame.rows);
      maps = Ms(t);
    }
    t = std::chrono::steady_clock::now();
    cv::Mat result;
    cv::remap(frame, result, fixed[0], fixed[1], cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    remapWhole += Ms(t);
    t = std::chrono::steady_clock::now();
    RemapWindows(frame, result, fixed[0], fixed[1], windows, cv::INTER_LINEAR, cv::Scalar());
    remap += Ms(t);
    t = std::chrono::steady_clock::now();
    std::vector<uchar> bytes;
    if (!EncodeImageFile((out / name).string(), result, bytes)) return 1;
    encode += Ms(t);
    t = std::chrono::steady_clock::now();
    if (!WriteFileAtomically((out / name).string(), reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      return 1;
    write += Ms(t);
  }
  const double n = double(names.size());
  double windowed = 0;
  for (const cv::Rect& window : windows) windowed += window.area();
  std::printf(
      "maps once %.0f ms; per frame: decode %.0f ms, remap %.0f ms (%zu windows, %.0f %% of the output; the whole "
      "image: %.0f ms), encode %.0f ms, write %.0f ms\n",
      maps, decode / n, remap / n, windows.size(), 100.0 * windowed / double(fixed[0].total()), remapWhole / n,
      encode / n, write / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-frames") == 0) return WriteFrames(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) return Floor(argv[2], argv[3], argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "--profile") == 0)
    return Profile(argv[2], argv[3], std::atof(argv[4]), argv[5]);
  std::fprintf(stderr,
               "usage: predistort_frames_bench --write-frames DIR N CARD | --floor DIR OUT REFERENCES | --profile DIR HMD "
               "FOCAL OUT\n");
  return 2;
}
