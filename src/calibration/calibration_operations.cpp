/*
 * Implements the command-line calibration operations, each turning its inputs into an exit status
 * of 0 or 1. The dot-pattern steps check their arguments, then hand the pattern to the pattern
 * code's readers, placers and writers. The solve, undistort, field-of-view and inverse steps
 * delegate to their own routines. A failure is reported either through an error string, which
 * ExitStatus prints before returning 1, or through an ERROR line printed directly. Pattern
 * generation refuses an impossible request before any dot is placed.
 */
#include "calibration/calibration_operations.h"

#include <algorithm>
#include <cstdio>

#include "base/console.h"
#include "base/error.h"
#include "base/file_identity.h"
#include "base/input_limits.h"
#include "calibration/camera/camera_operations.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/run/calibration_driver.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/solve/add_inverses.h"

namespace tessen {

namespace {

// The exit status of a step that reports through `error`: 0, or 1 once the error is printed.
int ExitStatus(bool done, const std::string& error) {
  // The error text is printed only on failure; on success the string is ignored even when it is
  // not empty.
  if (done) return 0;
  PrintError(error);
  return 1;
}

}  // namespace

int RunDotPatternBinaryToJson(const std::string& binaryPath, const std::string& jsonPath, int width, int height) {
  DotPattern pattern;
  std::string error;
  // Nothing is written from a pattern that could not be read.
  const bool done = readDotPatternBinary(pattern, binaryPath, width, height, &error) &&
                    writeDotPatternJson(pattern, jsonPath, &error);
  // A pattern with no size is still written; the warning names the operations that need a size,
  // and the exit status stays 0.
  if (done && HasNoSize(pattern)) {
    std::printf("WARNING:  The dot pattern has no size: its \"resolution\" is written as [0, 0] ( %s ); "
                "/bitcodeimages, /calibrate and /simulatecapture need the display's, /dotpatterntojson <binary "
                "pattern> <json output> <width> <height>.\n",
                jsonPath.c_str());
  }
  return ExitStatus(done, error);
}

int RunDotPatternJsonToBinary(const std::string& jsonPath, const std::string& binaryPath) {
  DotPattern pattern;
  std::string error;
  // && stops at the first failure, so a pattern that could not be read is never written, and
  // `error` holds that step's message.
  const bool done = readDotPatternJson(pattern, jsonPath, &error) && writeDotPatternBinary(pattern, binaryPath, &error);
  return ExitStatus(done, error);
}

int RunGenerateDotPattern(int width, int height, int count, float margin, const std::string& jsonPath) {
  // Every refusal comes before the placement, which could otherwise run for hours.
  if (count <= 0) {
    PrintKept("ERROR:  Invalid dot count ( %d ); a pattern needs at least one dot.\n", count);
    return 1;
  }
  // Each side is checked on its own, so 0 x 600 is refused, and so is either side above
  // kMaxDisplaySidePixels.
  if (width < 1 || height < 1 || width > kMaxDisplaySidePixels || height > kMaxDisplaySidePixels) {
    PrintKept("ERROR:  Invalid dot pattern size %d x %d; each side must be 1 to %d pixels.\n", width, height,
              kMaxDisplaySidePixels);
    return 1;
  }
  // This comes before the area check, so its message names the bit-code limit even when the area
  // would also be too small.
  if (count > kMaxPatternDots) {
    PrintKept("ERROR:  Cannot place %d dots: a pattern holds at most %d, the most the bit codes can tell apart.\n",
              count, kMaxPatternDots);
    return 1;
  }
  // The margin is kept free along every edge: the dots lie in [m, W - m) x [m, H - m). Margins
  // that cross would put them in the margins or, beyond the display, outside it.
  if (!(margin >= 0.0f) || !(2.0 * margin < width) || !(2.0 * margin < height)) {
    PrintKept("ERROR:  A margin of %g leaves no room for dots in a pattern of %d x %d pixels.\n"
              "    the margin is kept free along every edge, so it must be 0 or more and less than half the "
              "smaller side ( %d )\n",
              margin, width, height, std::min(width, height) / 2);
    return 1;
  }
  // Margins that do not cross can still leave no candidate position; this count catches that case.
  const long long positions = countCandidatePositions(width, height, margin);
  if (positions == 0) {
    PrintKept("ERROR:  A margin of %g leaves no room for dots in a pattern of %d x %d pixels.\n", margin, width,
              height);
    return 1;
  }
  // The quotient rounds down, so a count equal to it passes and one more is refused.
  if (count > positions / kMinPixelsPerPatternDot) {
    PrintKept("ERROR:  Cannot place %d dots: the %lld pixels inside the margins hold at most %lld (one per %d "
              "pixels).\n",
              count, positions, positions / kMinPixelsPerPatternDot, kMinPixelsPerPatternDot);
    return 1;
  }
  DotPattern pattern;
  std::string error;
  // A placement failure goes through ExitStatus, so the placer's own message is printed.
  if (!placeDots(pattern, width, height, count, margin, &error)) return ExitStatus(false, error);
  sortDotsFromCentre(pattern);
  return ExitStatus(writeDotPatternJson(pattern, jsonPath, &error), error);
}

int RunMakeBitCodeImages(const std::string& patternJsonPath, const std::string& outputFolder, int dotDiameter) {
  // A diameter of 0 passes; only negative diameters are refused.
  if (dotDiameter < 0) {
    PrintKept("ERROR:  Invalid dot diameter %d.\n", dotDiameter);
    return 1;
  }
  DotPattern pattern;
  std::string error;
  // The images are drawn at the pattern's own width and height, so a pattern without a size is
  // refused here.
  if (!readDotPatternJson(pattern, patternJsonPath, &error) || !CheckDotPatternHasSize(pattern, patternJsonPath, &error))
    return ExitStatus(false, error);
  // No image may be written over the pattern, wherever it lies.
  InputFiles inputs;
  // The pattern's path is registered first, so every planned image path is checked against it
  // before writeBitCodeImages writes anything.
  inputs.Add(patternJsonPath);
  for (const std::string& path : bitCodeImagePaths(outputFolder, static_cast<int>(pattern.dots.size())))
    if (!inputs.Check(path, &error)) return ExitStatus(false, error);
  return ExitStatus(writeBitCodeImages(pattern, outputFolder, pattern.width, pattern.height, dotDiameter, &error),
                    error);
}

int RunCalibrationSolve(const std::string& paramsPath, const std::string& captureFolder,
                        const std::string& cameraFolder, const std::string& workFolder, const std::string& hmdPath,
                        const std::string& eyeName) {
  // The parameters are read before anything else, so a bad file is reported first.
  CalibrationParams params;
  std::string error;
  // On failure the reader's message is printed, then a line naming the parameter file.
  if (!loadCalibrationParams(paramsPath, params, &error)) {
    PrintError(error);
    PrintKept("ERROR:  Could not read calibration parameters ( %s ).\n", paramsPath.c_str());
    return 1;
  }
  // The HMD path is checked against the parameter file before the solve starts. Either failure
  // prints its error and then the same SOLVE FAILED line.
  if (!CheckOutputIsNoInput(hmdPath, {&paramsPath}, &error) ||
      !SolveEyeCalibration(params, captureFolder, cameraFolder, workFolder, hmdPath, eyeName, &error, paramsPath)) {
    PrintError(error);
    PrintKept("ERROR:  CALIBRATION SOLVE FAILED\n");
    return 1;
  }
  std::printf("TESSEN CALIBRATION SOLVE DONE\n");
  return 0;
}
int RunUndistortImage(const std::string& cameraPath, const std::string& inputPath, const std::string& outputPath) {
  std::string error;
  return ExitStatus(UndistortImage(cameraPath, inputPath, outputPath, &error), error);
}
int RunDrawFieldOfViewCircles(const std::string& cameraPath, const std::string& inputPath,
                              const std::string& outputPath, double angleDegrees) {
  std::string error;
  return ExitStatus(DrawFieldOfViewCircles(cameraPath, inputPath, outputPath, angleDegrees, &error), error);
}
int RunAddInverses(const std::string& hmdPath) {
  std::string error;
  // Unlike ExitStatus, a failure here prints a second line after the error.
  if (AddInversesToHmdFile(hmdPath, &error)) return 0;
  PrintError(error);
  PrintKept("ERROR: add inverses failed.\n");
  return 1;
}

}  // namespace tessen
