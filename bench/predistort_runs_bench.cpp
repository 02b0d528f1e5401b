// Timed runs of the predistortion for scripts/bench_predistort.sh (fixture in
// predistort_fixture.h):
//
//   predistort_runs_bench --write-inputs DIR          writes DIR/hmd.json and DIR/source.png
//   predistort_runs_bench --compare N DIR             N interleaved rounds of the map, a bare
//                                                     remap, both runs and the I/O floor, with
//                                                     medians and per-round ratios
//   predistort_runs_bench --once run|scan|floor DIR   one of them in this fresh process (ms)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "predistort_fixture.h"

using namespace tessen;

namespace {

using namespace predistort_bench;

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
int Compare(int rounds, const fs::path& dir) {
  const Inputs in = LoadInputs(dir, true);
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
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) return WriteInputs(argv[2]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return Compare(std::max(1, std::atoi(argv[2])), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return Once(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s --write-inputs DIR | --compare N DIR | --once run|scan|floor DIR\n", argv[0]);
  return 2;
}
