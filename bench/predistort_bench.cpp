// Timing of the predistortion on one 2 x 2160 x 2160 display and a 3840 x 2160 source.
//
//   CreateDistortionMaps/threads:N   the map alone (N = 0: OpenCV's default thread count)
//   BareRemap                        cv::remap of the source through a map of the same size:
//                                    the yardstick for the map
//   PredistortRun/scanout:S          the whole operation, files included (S = 1: Velmora
//                                    scan-out scaling, three planes)
//   IoFloor/hugepages:H              reading the same input and writing the same output alone
//                                    (H = 1: with the operation's huge-page allocation)
//
// `predistort_bench --compare N` runs N interleaved rounds of the map, the remap, both runs and
// the floor and prints medians and per-round ratios.
// `predistort_bench --once run|scan|floor DIR` times one of them in a fresh process.
// `predistort_bench --write-inputs DIR` writes the HMD file (hmd.json) and the source image
// (source.png) used here and exits, for timed runs of the binary (scripts/bench_predistort.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/large_buffer_allocator.h"
#include "predistort/predistort_image.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEye = 2160;
constexpr int kSrcW = 3840, kSrcH = 2160;
constexpr float kFocal = 1800;

const char* kHmdJson = R"({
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
cv::Mat SourceImage() {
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

bool WriteInputs(const fs::path& dir, std::string* hmd, std::string* source) {
  fs::create_directories(dir);
  *hmd = (dir / "hmd.json").string();
  *source = (dir / "source.png").string();
  std::ofstream(*hmd) << kHmdJson;
  return cv::imwrite(*source, SourceImage());
}

const Inputs& GetInputs() {
  static const Inputs inputs = [] {
    Inputs in;
    in.dir = fs::temp_directory_path() / ("tessen_predistort_bench_" + std::to_string(::getpid()));
    if (!WriteInputs(in.dir, &in.hmd, &in.source)) std::fprintf(stderr, "cannot write bench inputs\n");
    std::string error;
    if (!LoadHmdConfiguration(in.config, error, in.hmd)) std::fprintf(stderr, "cannot load: %s\n", error.c_str());
    in.image = cv::imread(in.source, cv::IMREAD_UNCHANGED);
    return in;
  }();
  return inputs;
}

cv::Mat BuildMap(const Inputs& in) {
  cv::Mat map;
  CreateDistortionMaps(map, in.config, kEye, kEye, kSrcW, kSrcH, kFocal, true, Matrix34{}, 0, 0);
  return map;
}

void CreateDistortionMapsBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const int threads = cv::getNumThreads();
  if (state.range(0) > 0) cv::setNumThreads(int(state.range(0)));
  cv::Mat map;
  for (auto _ : state) {
    CreateDistortionMaps(map, in.config, kEye, kEye, kSrcW, kSrcH, kFocal, true, Matrix34{}, 0, 0);
    benchmark::DoNotOptimize(map.data);
  }
  cv::setNumThreads(threads);
}
BENCHMARK(CreateDistortionMapsBench)->Name("CreateDistortionMaps")->ArgName("threads")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BareRemapBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const cv::Mat map = BuildMap(in);
  cv::Mat out;
  for (auto _ : state) {
    cv::remap(in.image, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BareRemapBench)->Name("BareRemap")->Unit(benchmark::kMillisecond)->UseRealTime();

// The operation prints its progress; this keeps it off the benchmark's report.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::close(devnull);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

int RunPredistort(const Inputs& in, bool scanout) {
  const int bg[3] = {0, 0, 0}, pixel[2] = {-1, -1};
  return PredistortImage(in.hmd, kFocal, in.source, (in.dir / "out.png").string(), true, Matrix34{}, 0, 0, bg,
                         pixel, 1, scanout);
}

void PredistortRunBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const bool scanout = state.range(0) != 0;
  int status = 0;
  {
    const QuietStdout quiet;
    for (auto _ : state) status |= RunPredistort(in, scanout);
  }
  if (status != 0) state.SkipWithError("predistortion failed");
}
BENCHMARK(PredistortRunBench)->Name("PredistortRun")->ArgName("scanout")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The very output image of a run, so the writer codes the same content.
cv::Mat RunOutput(const Inputs& in) {
  cv::Mat output;
  cv::remap(in.image, output, BuildMap(in), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  return output;
}

void ReadAndWrite(const Inputs& in, const cv::Mat& output) {
  const cv::Mat read = cv::imread(in.source, cv::IMREAD_UNCHANGED);
  benchmark::DoNotOptimize(read.data);
  cv::imwrite((in.dir / "floor.png").string(), output);
}

void IoFloorBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const cv::Mat output = RunOutput(in);
  // hugepages:1 gives the floor the same allocation as the operation.
  std::unique_ptr<ScopedLargeBufferAllocation> allocation;
  if (state.range(0) != 0) allocation = std::make_unique<ScopedLargeBufferAllocation>();
  for (auto _ : state) ReadAndWrite(in, output);
}
BENCHMARK(IoFloorBench)->Name("IoFloor")->ArgName("hugepages")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of every measurement one after the other, so a busy spell on a shared machine hits
// a whole round rather than one side of a comparison; ratios are taken within each round.
int Compare(int rounds) {
  const Inputs& in = GetInputs();
  const cv::Mat output = RunOutput(in);
  const int threads = cv::getNumThreads();
  std::vector<double> map, map1, remap, run, scan, floor, mapRatio, runRatio, scanRatio;
  for (int round = 0; round < rounds; ++round) {
    cv::Mat m, out;
    const double tMap = Milliseconds([&] { m = BuildMap(in); });
    m.release();
    cv::setNumThreads(1);
    map1.push_back(Milliseconds([&] { m = BuildMap(in); }));
    cv::setNumThreads(threads);
    const double tRemap = Milliseconds([&] {
      cv::remap(in.image, out, m, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    });
    m.release();
    out.release();
    double tRun = 0, tScan = 0;
    {
      const QuietStdout quiet;
      tRun = Milliseconds([&] { RunPredistort(in, false); });
      tScan = Milliseconds([&] { RunPredistort(in, true); });
    }
    const double tFloor = Milliseconds([&] { ReadAndWrite(in, output); });
    map.push_back(tMap);
    remap.push_back(tRemap);
    run.push_back(tRun);
    scan.push_back(tScan);
    floor.push_back(tFloor);
    mapRatio.push_back(tMap / tRemap);
    runRatio.push_back(tRun / tFloor);
    scanRatio.push_back(tScan / tFloor);
  }
  std::printf("%d rounds (ms)                 median   minimum\n", rounds);
  auto line = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-28s %7.1f   %7.1f\n", name, Median(v), Minimum(v));
  };
  auto ratio = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-28s %7.2f   %7.2f\n", name, Median(v), Minimum(v));
  };
  line("CreateDistortionMaps", map);
  line("  on one thread", map1);
  line("bare remap", remap);
  ratio("map / remap", mapRatio);
  line("/predistort run", run);
  line("/predistort run, scan-out", scan);
  line("read input + write output", floor);
  ratio("run / floor", runRatio);
  ratio("scan-out run / floor", scanRatio);
  return 0;
}

// One measurement in a fresh process, where every buffer is new memory, as in a real run:
// "run", "scan" (scan-out scaling) or "floor" (the output image to write is prepared first,
// outside the timing). Inputs as written by --write-inputs in `dir`.
int Once(const std::string& what, const fs::path& dir) {
  Inputs in;
  in.dir = dir;
  in.hmd = (dir / "hmd.json").string();
  in.source = (dir / "source.png").string();
  double ms = 0;
  if (what == "floor") {
    const cv::Mat output = cv::imread((dir / "reference.png").string(), cv::IMREAD_UNCHANGED);
    if (output.empty()) return 1;
    ms = Milliseconds([&] { ReadAndWrite(in, output); });
  } else if (what == "run" || what == "scan") {
    int status = 0;
    {
      const QuietStdout quiet;
      ms = Milliseconds([&] { status = RunPredistort(in, what == "scan"); });
    }
    if (status != 0) return 1;
  } else {
    return 2;
  }
  std::printf("%.1f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return Once(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) {
    const int status = Compare(std::max(1, std::atoi(argv[2])));
    std::error_code ignored;
    fs::remove_all(GetInputs().dir, ignored);
    return status;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
    std::string hmd, source;
    if (!WriteInputs(argv[2], &hmd, &source)) return 1;
    std::printf("%s\n%s\n", hmd.c_str(), source.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(GetInputs().dir, ignored);
  return 0;
}
