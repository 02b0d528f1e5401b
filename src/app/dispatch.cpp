#include "app/dispatch.h"

#include <cmath>
#include <cstdio>

#include "base/file_identity.h"
#include "base/path.h"
#include "calibration/calibration_operations.h"
#include "calibration/report/compare_hmd.h"
#include "compose/compose_over.h"
#include "predistort/distortion_mesh.h"
#include "predistort/predistort_image.h"
#include "terminal/make_terminal.h"

namespace tessen {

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

// Refuses a run whose output file is one of its input files: the output would replace the
// input (an HMD file with a mesh, a picture with its own predistortion) and the input be lost.
// Operations that write a file back in place by design (/addinverses, the HMD file of
// /calibrate) and folder outputs are checked by their operations.
bool OutputsAreNoInputs(const CommandLineSettings& s) {
  switch (s.operation) {
    case BasicOperation::DotPatternBinaryToJson:
    case BasicOperation::DotPatternJsonToBinary:
      return CheckOutputIsNoInput(s.dotPatternOutputPath, {&s.dotPatternInputPath});
    case BasicOperation::UndistortImage:
    case BasicOperation::DrawFieldOfViewCircles:
      return CheckOutputIsNoInput(s.outputImageFilename, {&s.cameraIntrinsicsPath, &s.inputImageFilename});
    case BasicOperation::Predistort:
      // An input folder is predistort's own to compare with its output folder.
      if (IsDirectory(s.inputImageFilename)) return CheckOutputIsNoInput(s.outputImageFilename, {&s.hmdFilename});
      return CheckOutputIsNoInput(s.outputImageFilename, {&s.hmdFilename, &s.inputImageFilename});
    case BasicOperation::CompareHmd:
      return CheckOutputIsNoInput(s.outputImageFilename, {&s.compareHmdPaths[0], &s.compareHmdPaths[1]});
    case BasicOperation::ExportMesh:
      return CheckOutputIsNoInput(s.meshOutputPath, {&s.hmdFilename});
    case BasicOperation::Over:
      return CheckOutputIsNoInput(s.outputImageFilename, {&s.foregroundFilename, &s.backgroundFilename});
    case BasicOperation::MakeTerminal:
      return CheckOutputIsNoInput(s.terminalOutputPath, {&s.hmdFilename, &s.terminalFontPath}) &&
             CheckOutputIsNoInput(s.terminalFontOutputPath,
                                  {&s.hmdFilename, &s.terminalFontPath, &s.terminalOutputPath});
    default:
      return true;
  }
}

}  // namespace

int DispatchOperation(const CommandLineSettings& s) {
  if (!OutputsAreNoInputs(s)) return 1;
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
                             s.ipdMeters, s.bgColor, s.bgColorPixel, s.interpolation, s.addVelmoraDefaults,
                             s.chromatic);
    case BasicOperation::AddInverses:
      return RunAddInverses(s.calibrationHmdPath);
    case BasicOperation::CompareHmd:
      return RunCompareHmd(s.compareHmdPaths[0], s.compareHmdPaths[1], s.eyeName, s.outputImageFilename);
    case BasicOperation::MakeTerminal:
      return RunMakeTerminal(s);
    case BasicOperation::ExportMesh:
      return ExportDistortionMesh(s.hmdFilename, s.meshOutputPath, s.meshColumns, s.meshRows);
    case BasicOperation::SimulateCapture:
      return RunSimulateCapture(s.calibrationParamsPath, s.dotPatternInputPath, s.cameraIntrinsicsPath,
                                s.calibrationHmdPath, s.eyeName, s.captureFolder, s.simulationSeed);
    case BasicOperation::Over:
      return ComposeOver(s.foregroundFilename, s.backgroundFilename, s.outputImageFilename);
  }
  return 1;
}

}  // namespace tessen
