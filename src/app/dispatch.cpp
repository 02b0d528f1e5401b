#include "app/dispatch.h"

#include <cmath>
#include <cstdio>

#include "calibration/calibration_operations.h"
#include "calibration/compare_hmd.h"
#include "compose/compose_over.h"
#include "predistort/predistort_image.h"
#include "terminal/make_terminal.h"

namespace {

// The terminal's glyph cells are fixed at 22 x 28 pixels.
constexpr int kGlyphCellWidth = 22;
constexpr int kGlyphCellHeight = 28;

int RunMakeTerminal(const CommandLineSettings& s) {
  if (s.hmdFilename.empty()) {
    std::printf("ERROR: must specify /hmdconfig\n");
    return 1;
  }
  if (s.imageWidthMeters == 0 || std::isnan(s.imageWidthMeters)) {
    std::printf("ERROR: must specify /withimagepose\n");
    return 1;
  }
  return makeTerminal(s.terminalSizeX, s.terminalSizeY, kGlyphCellWidth, kGlyphCellHeight, s.bUseEyeToHeadRotation,
                      s.imagePose, s.imageWidthMeters, s.ipdMeters, s.hmdFilename, s.addVelmoraDefaults,
                      s.terminalFontPath, s.terminalOutputPath, s.terminalFontOutputPath, s.terminalFontDebug);
}

}  // namespace

int DispatchOperation(const CommandLineSettings& s) {
  switch (s.operation) {
    case BasicOperation::None:
      return 1;  // the scan reports this as a usage error before we get here
    case BasicOperation::DotPatternBinaryToJson:
      return RunDotPatternBinaryToJson(s.dotPatternInputPath, s.dotPatternOutputPath, s.dotPatternWidth,
                                       s.dotPatternHeight);
    case BasicOperation::DotPatternJsonToBinary:
      return RunDotPatternJsonToBinary(s.dotPatternInputPath, s.dotPatternOutputPath);
    case BasicOperation::GenerateDotPattern:
      return RunGenerateDotPattern(s.dotPatternWidth, s.dotPatternHeight, s.dotCount, s.dotMargin,
                                   s.dotPatternOutputPath);
    case BasicOperation::MakeBitCodeImages:
      return RunMakeBitCodeImages(s.dotPatternInputPath, s.outputFolder, s.dotDiameter);
    case BasicOperation::CalibrationSolve:
      return RunCalibrationSolve(s.calibrationParamsPath, s.captureFolder, s.cameraFolder, s.outputFolder,
                                 s.calibrationHmdPath, s.eyeName);
    case BasicOperation::UndistortImage:
      return RunUndistortImage(s.cameraIntrinsicsPath, s.inputImageFilename, s.outputImageFilename);
    case BasicOperation::DrawFieldOfViewCircles:
      return RunDrawFieldOfViewCircles(s.cameraIntrinsicsPath, s.inputImageFilename, s.outputImageFilename,
                                       s.fovAngleDegrees);
    case BasicOperation::Predistort:
      // The operation's own result: a failed predistortion must not exit with 0.
      return PredistortImage(s.hmdFilename, s.flSourceImageFocalLengthInPixels, s.inputImageFilename,
                             s.outputImageFilename, s.bUseEyeToHeadRotation, s.imagePose, s.imageWidthMeters,
                             s.ipdMeters, s.bgColor, s.bgColorPixel, s.interpolation, s.addVelmoraDefaults);
    case BasicOperation::AddInverses:
      return RunAddInverses(s.calibrationHmdPath);
    case BasicOperation::CompareHmd:
      return RunCompareHmd(s.compareHmdPaths[0], s.compareHmdPaths[1], s.eyeName, s.outputImageFilename);
    case BasicOperation::MakeTerminal:
      return RunMakeTerminal(s);
    case BasicOperation::SimulateCapture:
      return RunSimulateCapture(s.calibrationParamsPath, s.dotPatternInputPath, s.cameraIntrinsicsPath,
                                s.calibrationHmdPath, s.eyeName, s.captureFolder, s.simulationSeed);
    case BasicOperation::Over:
      return ComposeOver(s.foregroundFilename, s.backgroundFilename, s.outputImageFilename);
  }
  return 1;
}
