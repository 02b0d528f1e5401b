// What the switch scan fills: the settings of the public switches, shared by the operations
// they modify, and one options struct per operation.
#pragma once

#include <cstdint>
#include <string>

#include "base/matrix.h"

namespace tessen {

struct Operation;

// Each operation's own values, written by its switch only.
struct DotPatternToJsonOptions {
  std::string binaryPath, jsonPath;
  int32_t width = 0, height = 0;  // 0 0: the pattern's own
};
struct DotPatternToBinaryOptions {
  std::string jsonPath, binaryPath;
};
struct GenerateDotPatternOptions {
  int32_t width = 0, height = 0, count = 0;
  float margin = 0;
  std::string jsonPath;
};
struct BitCodeImagesOptions {
  std::string patternPath, outputFolder;
  int32_t dotDiameter = 0;  // 0: the operation's own choice
};
struct CalibrateOptions {
  std::string paramsPath;
  std::string captureFolder;  // holds dot_pattern.json and the photographs
  std::string cameraFolder;   // holds the camera intrinsics JSON
  std::string workFolder;
  std::string hmdPath;        // the HMD file the calibration writes
  std::string eyeName;        // "left" or "right"
};
struct UndistortOptions {
  std::string cameraPath, inputPath, outputPath;
};
struct FovCirclesOptions {
  std::string cameraPath, inputPath, outputPath;
  double angleDegrees = 0;  // 0: every angle
};
struct AddInversesOptions {
  std::string hmdPath;
};
struct CompareHmdOptions {
  std::string hmdPaths[2];
  std::string eyeName;
  std::string outputPath;
  double measuredRadius = 0;  // display pixels; 0: each file's green r2max
};
struct SimulateCaptureOptions {
  std::string paramsPath, patternPath, cameraPath, hmdPath, eyeName, captureFolder;
  uint32_t seed = 1;  // the generator's random seed
};
struct SimulatePhotoOptions {
  std::string paramsPath, displayImagePath, cameraPath, hmdPath, eyeName, outputPath;
  uint32_t seed = 1;
};
struct ValidationImageOptions {
  std::string hmdPath, eyeName, outputPath;
  double spacingDegrees = 0;  // 0: the default spacing
};
struct ValidateOptions {
  std::string hmdPath, eyeName, cameraPath, photoPath, outputFolder;
  double spacingDegrees = 0;  // 0: the default spacing
};
struct CalibrateCameraOptions {
  std::string photoFolder;
  int32_t cornersAcross = 0, cornersDown = 0;  // inner corners of the checkerboard
  double squareSize = 0;                       // metres; scales only the board poses
  std::string outputPath;
  std::string modelName = "DISTORT_POLY3_TANGENT";
};
struct SimulateBoardsOptions {
  std::string cameraPath, outputFolder;
  int32_t views = 20;
  uint32_t seed = 1;
};
struct PredistortOptions {  // the HMD file is the shared hmdFilename
  std::string inputPath, outputPath;
  float focalLengthPixels = 0;
  bool poseInTail = false;  // /withimagepose came after the file names
};
struct OverOptions {
  std::string foregroundPath, backgroundPath, outputPath;
};
struct ExportMeshOptions {  // the HMD file is the shared hmdFilename
  std::string outputPath;
  int32_t columns = 61, rows = 61;
};

// Everything the command line can set, each field at its default until a switch sets it.
struct CommandLineSettings {
  const Operation* operation = nullptr;  // the row of the operation to run; null: none given

  // Set by the public switches (and by /predistort's tail); read by /predistort,
  // /maketerminal and /exportmesh.
  bool bUseEyeToHeadRotation = true;
  bool addVelmoraDefaults = false;
  bool terminalFontDebug = false;
  bool chromatic = false;  // /chromatic: one map per colour channel
  bool quiet = false;      // /quiet: only errors, warnings and results on the console
  bool verbose = false;    // /verbose: the solvers' tables and every step's detail too
  std::string hmdFilename;
  std::string terminalFontPath;
  std::string terminalOutputPath;
  std::string terminalFontOutputPath;
  std::string terminalUndistortPath;  // stored, read by no operation
  std::string terminalDistortPath;    // stored, read by no operation
  int32_t bgColor[3] = {0, 0, 0};      // r g b
  int32_t bgColorPixel[2] = {-1, -1};  // x y; -1 -1: no pixel
  int32_t interpolation = 1;           // remap interpolation flag
  int32_t terminalSizeX = 80;          // characters
  int32_t terminalSizeY = 24;
  Matrix34 imagePose{};                // zeros until /withimagepose
  double imageWidthMeters = 0;         // 0: no image pose
  double ipdMeters = 0;
  // /videocodec and /videoquality: how a video input's frames are encoded.
  std::string videoCodec = "h264";
  int32_t videoQuality = 18;  // the constant rate factor of h264 and hevc
  bool videoEncodingGiven = false;

  DotPatternToJsonOptions dotPatternToJson;
  DotPatternToBinaryOptions dotPatternToBinary;
  GenerateDotPatternOptions generateDotPattern;
  BitCodeImagesOptions bitCodeImages;
  CalibrateOptions calibrate;
  UndistortOptions undistort;
  FovCirclesOptions fovCircles;
  AddInversesOptions addInverses;
  CompareHmdOptions compareHmd;
  SimulatePhotoOptions simulatePhoto;
  ValidationImageOptions validationImage;
  ValidateOptions validate;
  SimulateCaptureOptions simulateCapture;
  CalibrateCameraOptions calibrateCamera;
  SimulateBoardsOptions simulateBoards;
  PredistortOptions predistort;
  OverOptions over;
  ExportMeshOptions exportMesh;
};

}  // namespace tessen
