#include "calibration/run/calibration_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/file_identity.h"
#include "base/file_io.h"
#include "base/path.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/report/calibration_report.h"
#include "calibration/report/calibration_verdict.h"
#include "calibration/report/compare_hmd.h"
#include "calibration/run/report_finishing.h"
#include "calibration/run/stage_settings.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/solve/add_inverses.h"
#include "calibration/solve/calibration_solver.h"
#include "calibration/solve/channel_solve.h"
#include "calibration/solve/fit_plausibility.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

namespace tessen {

namespace {

// The HMD file is written back at the end; if it were the parameters, the camera file or a file
// of the capture set (the pattern, a photograph), that input would be replaced by an HMD
// document. The solve points and the report in the work folder may replace none of those, nor
// the HMD file.
bool OutputsAreNoCalibrationInputs(const std::string& hmdPath, const std::string& paramsPath,
                                   const std::string& cameraPath, const std::string& captureDir,
                                   const std::string& workDir, const std::string& eyeName, std::string* error) {
  InputFiles inputs;
  inputs.Add(paramsPath);
  inputs.Add(cameraPath);
  std::error_code listError;
  for (const auto& entry : std::filesystem::directory_iterator(captureDir, listError)) {
    const std::string name = entry.path().filename().string();
    if (name != "dot_pattern.json" && name.rfind("blackframe_", 0) != 0 && name.rfind("darts_", 0) != 0) continue;
    inputs.Add(entry.path().string());
  }
  if (!inputs.Check(hmdPath, error)) return false;
  inputs.Add(hmdPath);
  for (int c = 0; c < kChannelCount; ++c) {
    if (!inputs.Check(SolvePointsPath(JoinPath3(workDir, "solvepts", eyeName), c), error)) return false;
  }
  for (const std::string& name : CalibrationReportFileNames()) {
    if (!inputs.Check(JoinPath(JoinPath3(workDir, "report", eyeName), name), error)) return false;
  }
  return true;
}

// Prints how far the new model moved each channel's picture from the previous one, where both
// saw dots, and records it in the report. Not being able to compare is only a warning.
void ReportModelChange(const HmdConfiguration& previous, const HmdConfiguration& current, Eye eye,
                       const std::string& eyeName, CalibrationReport& report) {
  std::printf("Comparing with the %s eye's previous calibration in the HMD file...\n", eyeName.c_str());
  std::string why;
  if (!MeasureModelChange(previous, current, eye, report.previousModel, &why)) {
    std::printf("WARNING:  Could not compare with the previous calibration ( %s ).\n", why.c_str());
    return;
  }
  const ModelChange& change = report.previousModel;
  std::printf("Change from the previous calibration, where both saw dots (%s):\n", change.area.c_str());
  for (int c = 0; c < kChannelCount; ++c) std::printf("%s\n", DisagreementLine(c, change.channels[c]).c_str());
  if (change.channels[kGreenChannel].rms > kCheckModelChangePixels) {
    std::printf("WARNING:  The new calibration moves the %s eye's picture by %.3f px RMS from the previous one; "
                "check that the headset is the same and that the captures are of the %s eye.\n",
                eyeName.c_str(), change.channels[kGreenChannel].rms, eyeName.c_str());
  }
}

}  // namespace

std::string CameraIntrinsicsPath(const std::string& cameraDir, const std::string& eyeballCamera) {
  const std::string suffix = ".json";
  const bool hasSuffix =
      eyeballCamera.size() >= suffix.size() &&
      std::equal(suffix.begin(), suffix.end(), eyeballCamera.end() - suffix.size(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  const std::string file = hasSuffix ? eyeballCamera : eyeballCamera + suffix;
  // An absolute path is where the camera is, whatever the camera folder says.
  if (!file.empty() && file.front() == '/') return file;
  return JoinPath(cameraDir, file);
}

bool SolveEyeCalibration(const CalibrationParams& params, const std::string& captureDir, const std::string& cameraDir,
                         const std::string& workDir, const std::string& hmdPath, const std::string& eyeName,
                         std::string* error, const std::string& paramsPath) {
  Eye eyeIndex = eEYE_LEFT;
  std::string why;
  if (!ParseEyeSide(eyeName, &eyeIndex, &why)) {
    return Fail(error, "ERROR:  %s.", why.c_str());
  }

  const std::string cameraPath = CameraIntrinsicsPath(cameraDir, params.eyeball_camera);
  const std::string patternPath = JoinPath(captureDir, "dot_pattern.json");
  if (!OutputsAreNoCalibrationInputs(hmdPath, paramsPath, cameraPath, captureDir, workDir, eyeName, error)) return false;

  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  CameraIntrinsics camera;
  if (!LoadCameraIntrinsics(cameraPath, camera, error)) return false;
  std::printf("Undistorted image size:  %d  %d\n", camera.undist_width, camera.undist_height);

  std::printf("Reading dot pattern from:  %s\n", patternPath.c_str());
  DotPattern pattern;
  if (!readDotPatternJson(pattern, patternPath, error) || !CheckDotPatternHasSize(pattern, patternPath, error))
    return false;
  std::printf("Size of dot pattern:  %d\n", static_cast<int>(pattern.dots.size()));

  CaptureExtraction extraction = ExtractionOfParams(params, camera);
  if (!extraction.ExtractCorrespondences(captureDir, pattern, error)) return false;
  CalibrationSolver solver = SolverOfParams(params, pattern, camera, eyeIndex);
  for (int c = 0; c < kChannelCount; ++c) solver.correspondences[c] = extraction.correspondences[c];

  HmdConfiguration config;
  if (!LoadHmdConfigurationSayingWhy(config, hmdPath, error)) return false;

  const std::string solvePointsRoot = JoinPath(workDir, "solvepts");
  const std::string solvePointsDir = JoinPath(solvePointsRoot, eyeName);
  if (!EnsureDirectory(solvePointsRoot) || !EnsureDirectory(solvePointsDir))
    return Fail(error, "ERROR:  Could not find or create solver temporary directory ( %s ).", solvePointsDir.c_str());

  // The eye's model before this calibration, to tell how far the new one moves the picture.
  const bool hadModel = config.eyes[eyeIndex].distortion.type != DISTORT_NONE;
  const HmdConfiguration previous = hadModel ? config : HmdConfiguration();

  EyeCalibration& eye = config.eyes[eyeIndex];
  CalibrationReport report;
  report.eye = eyeName;
  RecordRunInputs(report, params, paramsPath, captureDir, cameraPath, hmdPath);
  report.lensR2Cutoff = eye.undistort_r2_cutoff;  // the solve replaces it with the dots' extent
  // The dumps describe the saved fit: they replace the previous ones only once it is saved, and
  // each whole, so a failed or cut-short run leaves the previous dumps as they were.
  StagedFiles dumps;
  if (!solver.SolveCalibration(eye, solvePointsDir, &report, &dumps, error)) return false;

  // A fit no headset can have, or one that misses its dots by more than the limit, is not
  // saved; its report is, to show why.
  RecordExtraction(report, extraction);
  report.degenerate = DegenerateFitReasons(report, eye, solver.correspondences[kGreenChannel], camera);
  if (hadModel) ReportModelChange(previous, config, eyeIndex, eyeName, report);
  const CalibrationVerdict verdict = JudgeCalibration(report, params);
  report.quality = verdict.quality;
  report.qualityReasons = verdict.reasons;
  if (!verdict.refusal.empty()) {
    FinishCalibrationReport(report, eye, extraction, workDir);
    return Fail(error, "ERROR:  %s", verdict.refusal.c_str());
  }

  if (!FitEyeInverse(eye, eyeName.c_str(), error)) return false;
  if (!SaveCalibratedHmdFile(config, hmdPath, error)) return false;
  report.saved = true;
  if (!dumps.Commit()) std::printf("WARNING:  Could not put the solve points files in place ( %s ).\n", solvePointsDir.c_str());
  FinishCalibrationReport(report, eye, extraction, workDir);
  return true;
}

}  // namespace tessen
