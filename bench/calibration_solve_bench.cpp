// Where the time of one eye's /calibrate goes: the bundled example (1,500 dots, a 1920 x 1080
// camera) simulated once, then each step of the run timed on its own: loading the inputs, dot
// extraction, the green two-stage fit, each channel's coefficient fit, the whole per-eye solve
// (all fits), the projection uncertainty and the cross-validation of the three channels, the
// inverse fit, saving the HMD file, and the whole driver.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/capture_simulator.h"
#include "calibration/solve/channel_solve.h"
#include "calibration/solve/cross_validation.h"
#include "calibration/solve/projection_uncertainty.h"
#include "calibration/solve/report_recording.h"
#include "calibration/solve/inverse_fit.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"
#include "quiet_stdout.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Every input path below is built by appending to this folder, so the benchmark does not depend on
// the working directory.
const std::string kExamples = std::string(TESSEN_SOURCE_DIR) + "/examples";

// The simulated capture set, written once into a temporary folder, and the solver after
// extraction.
struct Example {
  fs::path dir;
  std::string capture, cameraDir, hmd, work;
  CalibrationParams params;
  DotPattern pattern;
  CameraIntrinsics camera;
  CalibrationSolver solver;

  // The steps run in a fixed order: copy the camera and headset files into the temporary folder,
  // simulate and write the capture set, load the parameters, extract the correspondences, then
  // hand them to the solver. Only the setup load, the parameter load and the extraction abort on
  // failure; the results of the writes and of the camera load are not checked.
  Example() {
    QuietStdout quiet;
    dir = fs::temp_directory_path() / "tessen_calibration_bench";
    // Clearing the folder first keeps captures left by an earlier run from mixing with this run's
    // files.
    fs::remove_all(dir);
    fs::create_directories(dir / "camera");
    capture = (dir / "capture").string();
    cameraDir = (dir / "camera").string();
    hmd = (dir / "hmd.json").string();
    work = (dir / "work").string();
    fs::copy_file(kExamples + "/calibration/camera.json", dir / "camera" / "camera.json");
    fs::copy_file(kExamples + "/hmd/example_hmd.json", hmd);

    CaptureSetup setup;
    std::string error;
    if (!LoadCaptureSetup(kExamples + "/calibration/params.json", kExamples + "/calibration/dot_pattern.json",
                          kExamples + "/calibration/camera.json", hmd, "left", setup, &error)) {
      // Every benchmark depends on this setup, so there is nothing useful to time without it.
      std::abort();
    }
    const CaptureSimulation simulation = SimulateCapture(setup);
    WriteCapturePattern(capture, setup.pattern, &error);
    for (int c = 0; c < kChannelCount; ++c) {
      WriteChannelCaptures(capture, c, static_cast<int>(setup.pattern.dots.size()), simulation.captures[c], &error);
    }
    // The parameters are loaded on their own here, because the extraction and the solver below are
    // built from them.
    if (!loadCalibrationParams(kExamples + "/calibration/params.json", params, &error)) std::abort();
    pattern = setup.pattern;
    LoadCameraIntrinsics(cameraDir + "/camera.json", camera, &error);
    CaptureExtraction extraction = ExtractionOfParams(params, camera);
    if (!extraction.ExtractCorrespondences(capture, pattern, &error)) std::abort();
    // The solver is built after extraction so that it can receive that extraction's
    // correspondences in the next line.
    solver = SolverOfParams(params, pattern, camera, 0);
    // Each channel's correspondences are copied in, so the fit benchmarks never pay for
    // extraction.
    for (int c = 0; c < kChannelCount; ++c) solver.correspondences[c] = extraction.correspondences[c];
  }
  // The destructor runs at static destruction, after all benchmarks have finished, so the folder
  // is kept while any of them runs.
  ~Example() { fs::remove_all(dir); }
};

// Returns a function-local static, so the first benchmark to call this pays the whole simulation
// and extraction once, before its timed loop starts.
Example& TheExample() {
  static Example example;
  return example;
}

void BM_LoadInputs(benchmark::State& state) {
  Example& ex = TheExample();
  for (auto _ : state) {
    QuietStdout quiet;
    CameraIntrinsics camera;
    DotPattern pattern;
    HmdConfiguration config;
    std::string error;
    benchmark::DoNotOptimize(LoadCameraIntrinsics(ex.cameraDir + "/camera.json", camera, &error));
    // The capture folder's pattern file is the one WriteCapturePattern wrote in the Example
    // constructor.
    benchmark::DoNotOptimize(readDotPatternJson(pattern, JoinPath(ex.capture, "dot_pattern.json"), &error));
    benchmark::DoNotOptimize(LoadHmdConfiguration(config, ex.hmd, &error));
  }
}
BENCHMARK(BM_LoadInputs)->Unit(benchmark::kMillisecond);

void BM_Extraction(benchmark::State& state) {
  std::string error;  // the benchmarks do not look at it
  Example& ex = TheExample();
  // The extraction object is built once and reused, so each iteration times only
  // ExtractCorrespondences on the same folder.
  CaptureExtraction extraction = ExtractionOfParams(ex.params, ex.camera);
  for (auto _ : state) {
    QuietStdout quiet;
    benchmark::DoNotOptimize(extraction.ExtractCorrespondences(ex.capture, ex.pattern, &error));
  }
  // The counter is read after the loop, so it reports the last iteration's green correspondence
  // count.
  state.counters["green_dots"] = static_cast<double>(extraction.correspondences[kGreenChannel].patternPoints.size());
}
// The iteration count is fixed at two, so this slow step runs only twice.
BENCHMARK(BM_Extraction)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GreenTwoStageFit(benchmark::State& state) {
  std::string error;  // the benchmarks do not look at it
  Example& ex = TheExample();
  for (auto _ : state) {
    QuietStdout quiet;
    // A fresh ChannelSolve each iteration makes every fit start from the same empty state.
    ChannelSolve out(ex.solver.patternWidth, ex.solver.patternHeight, ex.solver.camera);
    benchmark::DoNotOptimize(ex.solver.SolveChannelTwoStage(out, kGreenChannel, 0.85f, DISTORT_DPOLY3, true, &error));
  }
}
BENCHMARK(BM_GreenTwoStageFit)->Unit(benchmark::kMillisecond);

// One channel's coefficient-only fit from the green geometry (arg: channel).
void BM_ChannelCoefficientFit(benchmark::State& state) {
  std::string error;  // the benchmarks do not look at it
  Example& ex = TheExample();
  const int c = static_cast<int>(state.range(0));
  // The green two-stage fit runs once, outside the timed loop, with the same 0.85f and
  // DISTORT_DPOLY3 values as the benchmark above.
  ChannelSolve green(ex.solver.patternWidth, ex.solver.patternHeight, ex.solver.camera);
  {
    QuietStdout quiet;
    ex.solver.SolveChannelTwoStage(green, kGreenChannel, 0.85f, DISTORT_DPOLY3, false, &error);
  }
  // The green points are dropped so that each copy keeps the green geometry and receives only
  // channel c's points.
  green.ClearCorrespondences();
  for (auto _ : state) {
    QuietStdout quiet;
    // Copying inside the loop makes every iteration start from the green fit rather than from the
    // previous iteration's result.
    ChannelSolve solve = green;
    solve.AddCorrespondences(ex.solver.correspondences[c].patternPoints, ex.solver.correspondences[c].imagePoints);
    solve.ReportR2Range();
    // This must come after ReportR2Range, whose maxR2 value it copies into r2max.
    solve.r2max = solve.maxR2;
    benchmark::DoNotOptimize(solve.Solve(SolveType::kCoeffsOnly, 0.0, true, &error));
  }
}
// The arguments 0, 1 and 2 select the channel index c that is used on the solver's
// correspondences.
BENCHMARK(BM_ChannelCoefficientFit)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2);

void BM_AllFits(benchmark::State& state) {
  std::string error;  // the benchmarks do not look at it
  Example& ex = TheExample();
  for (auto _ : state) {
    QuietStdout quiet;
    EyeCalibration eye;
    // The whole per-eye solve is called with an empty string and two null pointers in its optional
    // arguments.
    benchmark::DoNotOptimize(ex.solver.SolveCalibration(eye, "", nullptr, nullptr, &error));
  }
}
BENCHMARK(BM_AllFits)->Unit(benchmark::kMillisecond);

// The three channels' final fits from the green geometry, recorded for the report.
struct ChannelFits {
  std::vector<ChannelSolve> fits;
  CalibrationReport report;
  // Runs the same steps as BM_ChannelCoefficientFit once per channel, in channel order, so fits[c]
  // and report channel c both belong to channel c.
  explicit ChannelFits(const CalibrationSolver& solver) {
    QuietStdout quiet;
    std::string error;
    ChannelSolve green(solver.patternWidth, solver.patternHeight, solver.camera);
    solver.SolveChannelTwoStage(green, kGreenChannel, 0.85f, DISTORT_DPOLY3, false, &error);
    green.ClearCorrespondences();
    for (int c = 0; c < kChannelCount; ++c) {
      ChannelSolve solve = green;
      solve.AddCorrespondences(solver.correspondences[c].patternPoints, solver.correspondences[c].imagePoints);
      solve.ReportR2Range();
      solve.r2max = solve.maxR2;
      solve.Solve(SolveType::kCoeffsOnly, 0.0, false, &error);
      RecordChannelFit(report, c, solve, solver.correspondences[c]);
      fits.push_back(solve);
    }
  }
};

// Covariance and sigma map of all three channels: the cost one eye's report adds.
void BM_ProjectionUncertaintyPerEye(benchmark::State& state) {
  Example& ex = TheExample();
  // The fits are built before the loop, so only the uncertainty recording is timed.
  ChannelFits fits(ex.solver);
  for (auto _ : state) {
    for (int c = 0; c < kChannelCount; ++c) RecordProjectionUncertainty(fits.report, c, fits.fits[c]);
  }
  // Read after the loop, so the map holds whatever the last iteration recorded for green.
  const UncertaintyMap& map = fits.report.channels[kGreenChannel].uncertainty;
  state.counters["green_dots"] = static_cast<double>(fits.fits[kGreenChannel].patternPoints.size());
  state.counters["grid_points"] = static_cast<double>(map.sigma.size());
}
BENCHMARK(BM_ProjectionUncertaintyPerEye)->Unit(benchmark::kMillisecond);

// The two half-fits of all three channels with "cross_validate".
void BM_CrossValidationPerEye(benchmark::State& state) {
  Example& ex = TheExample();
  // As above, the fits are built outside the timing, and each iteration times only the
  // cross-validation of the three channels.
  ChannelFits fits(ex.solver);
  for (auto _ : state) {
    QuietStdout quiet;
    for (int c = 0; c < kChannelCount; ++c) {
      RecordCrossValidation(fits.report, c, fits.fits[c], ex.solver.correspondences[c]);
    }
  }
}
BENCHMARK(BM_CrossValidationPerEye)->Unit(benchmark::kMillisecond);

void BM_InverseFit(benchmark::State& state) {
  std::string error;  // the benchmarks do not look at it
  Example& ex = TheExample();
  EyeCalibration eye;
  {
    QuietStdout quiet;
    // The full solve runs once, untimed, to give the inverse fit a fitted distortion to invert.
    ex.solver.SolveCalibration(eye, "", nullptr, nullptr, &error);
  }
  for (auto _ : state) {
    QuietStdout quiet;
    DistortionModel inverse;
    // A fresh inverse model each iteration keeps one iteration's output from seeding the next.
    benchmark::DoNotOptimize(FitInverseDistortion(eye.distortion, inverse, &error));
  }
}
BENCHMARK(BM_InverseFit)->Unit(benchmark::kMillisecond);

void BM_SaveHmd(benchmark::State& state) {
  Example& ex = TheExample();
  HmdConfiguration config;
  std::string error;
  // The configuration is loaded once, so each iteration times only serialising it and writing it
  // to one file.
  LoadHmdConfiguration(config, ex.hmd, &error);
  // The saved file sits inside the example folder and is removed together with it.
  const std::string path = (ex.dir / "saved.json").string();
  for (auto _ : state) benchmark::DoNotOptimize(SaveHmdConfiguration(config, path));
}
BENCHMARK(BM_SaveHmd)->Unit(benchmark::kMillisecond);

void BM_WholeDriver(benchmark::State& state) {
  Example& ex = TheExample();
  for (auto _ : state) {
    QuietStdout quiet;
    std::string error;
    // The whole driver reads the capture and camera folders written by the constructor and works
    // in a work folder inside the same temporary folder.
    benchmark::DoNotOptimize(SolveEyeCalibration(ex.params, ex.capture, ex.cameraDir, ex.work, ex.hmd, "left", &error));
  }
}
// Like extraction, the whole driver runs only twice because each run is slow.
BENCHMARK(BM_WholeDriver)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Provides main, which runs every benchmark registered above.
BENCHMARK_MAIN();
