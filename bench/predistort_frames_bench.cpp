// Helpers of scripts/bench_frames.sh, which times /predistort on a folder of frames:
//
//   predistort_frames_bench --write-frames DIR N CARD   writes N 1920 x 1080 frames DIR/frame_NNN.png,
//                                                       the test card CARD turned a little further
//                                                       in each, so that every frame differs
//   predistort_frames_bench --floor DIR OUT REFERENCE   the I/O floor of a folder run: every frame of
//                                                       DIR decoded, and REFERENCE (an output image)
//                                                       encoded and written atomically into OUT once
//                                                       per frame, on as many threads as the folder
//                                                       run uses; prints milliseconds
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

#include "base/image_file.h"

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

int Floor(const fs::path& dir, const fs::path& out, const std::string& reference) {
  const cv::Mat output = cv::imread(reference, cv::IMREAD_UNCHANGED);
  if (output.empty()) return 1;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  fs::create_directories(out);
  const int threads = std::max(1, std::min(int(names.size()), cv::getNumThreads()));
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  const auto work = [&] {
    for (int k = next++; k < int(names.size()); k = next++) {
      const cv::Mat frame = cv::imread((dir / names[k]).string(), cv::IMREAD_UNCHANGED);
      if (frame.empty() || !WriteImageFileAtomically((out / names[k]).string(), output)) std::abort();
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  std::printf("%.1f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-frames") == 0) return WriteFrames(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) return Floor(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: predistort_frames_bench --write-frames DIR N CARD | --floor DIR OUT REFERENCE\n");
  return 2;
}
