// Google Benchmark cases of the predistortion (fixture in predistort_fixture.h):
//
//   CreateDistortionMaps/threads:N   the map alone (N = 0: OpenCV's default thread count)
//   BareRemap                        cv::remap of the source through a map of the same size:
//                                    the yardstick for the map
//   PredistortRun/scanout:S          the whole operation, files included (S = 1: Velmora
//                                    scan-out scaling, three planes)
//   IoFloor/hugepages:H              reading the same input and writing the same output alone
//                                    (H = 1: with the operation's huge-page allocation)
//
// Interleaved rounds and fresh-process measurements: predistort_runs_bench.cpp.
#include <memory>

#include "predistort/large_buffer_allocator.h"
#include "predistort_fixture.h"

using namespace tessen;

namespace {

using namespace predistort_bench;

// Written once per process into a temporary folder, removed at exit.
struct BenchInputs {
  Inputs inputs;
  BenchInputs() {
    const fs::path dir = fs::temp_directory_path() / ("tessen_predistort_bench_" + std::to_string(::getpid()));
    if (!WriteInputs(dir)) std::fprintf(stderr, "cannot write bench inputs\n");
    inputs = LoadInputs(dir, true);
  }
  ~BenchInputs() {
    std::error_code ignored;
    fs::remove_all(inputs.dir, ignored);
  }
};

const Inputs& GetInputs() {
  static const BenchInputs inputs;
  return inputs.inputs;
}

void CreateDistortionMapsBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const int threads = cv::getNumThreads();
  if (state.range(0) > 0) cv::setNumThreads(int(state.range(0)));
  cv::Mat map;
  std::string error;
  for (auto _ : state) {
    CreateDistortionMaps(map, in.config, BenchMapRequest(), &error);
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

void IoFloorBench(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const cv::Mat output = RunOutput(in);
  // hugepages:1 gives the floor the same allocation as the operation.
  std::unique_ptr<ScopedLargeBufferAllocation> allocation;
  if (state.range(0) != 0) allocation = std::make_unique<ScopedLargeBufferAllocation>();
  for (auto _ : state) ReadAndWrite(in, output);
}
BENCHMARK(IoFloorBench)->Name("IoFloor")->ArgName("hugepages")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
