// The settings record the switch scan fills, and the scan itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"

namespace tessen {

// The one operation a run performs. The codes are fixed; nothing stores them outside the process.
enum class BasicOperation : int32_t {
  None = 0,
  DotPatternBinaryToJson = 1,
  DotPatternJsonToBinary = 2,
  GenerateDotPattern = 3,
  MakeBitCodeImages = 4,
  CalibrationSolve = 5,
  UndistortImage = 6,
  DrawFieldOfViewCircles = 7,
  Predistort = 8,
  AddInverses = 9,
  MakeTerminal = 10,
  Over = 11,
  CompareHmd = 12,
  SimulateCapture = 13,
  ExportMesh = 14,
};

// Everything the command line can set, each field at its default until a switch sets it.
struct CommandLineSettings {
  BasicOperation operation = BasicOperation::None;
  bool bUseEyeToHeadRotation = true;
  bool addVelmoraDefaults = false;
  bool terminalFontDebug = false;
  bool chromatic = false;  // /chromatic: one map per colour channel

  std::string hmdFilename;
  std::string inputImageFilename;
  std::string outputImageFilename;
  std::string foregroundFilename;
  std::string backgroundFilename;
  std::string terminalFontPath;
  std::string terminalOutputPath;
  std::string terminalFontOutputPath;
  std::string terminalUndistortPath;  // stored, read by no operation
  std::string terminalDistortPath;    // stored, read by no operation

  int32_t bgColor[3] = {0, 0, 0};            // r g b
  int32_t bgColorPixel[2] = {-1, -1};        // x y; -1 -1: no pixel
  int32_t interpolation = 1;                 // remap interpolation flag
  int32_t terminalSizeX = 80;                // characters
  int32_t terminalSizeY = 24;
  float flSourceImageFocalLengthInPixels = 0;
  Matrix34 imagePose{};                      // zeros until /withimagepose
  double imageWidthMeters = 0;               // 0: no image pose
  double ipdMeters = 0;
  bool poseInPredistortTail = false;

  // Inputs of the calibration operations.
  std::string dotPatternInputPath;
  std::string dotPatternOutputPath;
  std::string outputFolder;            // bit-code images; work folder of the calibration solve
  std::string calibrationParamsPath;
  std::string captureFolder;           // holds dot_pattern.json and the photographs
  std::string cameraFolder;            // holds the camera intrinsics JSON
  std::string calibrationHmdPath;      // HMD file the calibration writes (not hmdFilename)
  std::string eyeName;                 // "left" or "right"
  std::string cameraIntrinsicsPath;
  std::string compareHmdPaths[2];      // the two HMD files /comparehmd compares
  int32_t dotPatternWidth = 0;
  int32_t dotPatternHeight = 0;
  int32_t dotCount = 0;
  float dotMargin = 0;
  int32_t dotDiameter = 0;             // 0: the operation's own choice
  double fovAngleDegrees = 0;          // 0: every angle
  uint32_t simulationSeed = 1;         // /simulatecapture's random seed

  // /exportmesh
  std::string meshOutputPath;
  int32_t meshColumns = 61;
  int32_t meshRows = 61;
};

struct CommandLineScan {
  enum class Outcome { Run, Help, Version, UsageError };
  Outcome outcome = Outcome::Run;
  std::string usageError;  // for PrintUsage: no "ERROR:" and no final full stop
  // Lines (without their newline) that explain a usage error, printed before it: the unknown
  // switch and a suggestion, or a switch given after /predistort's values.
  std::vector<std::string> notes;
  CommandLineSettings settings;
};

// Reads the arguments after the program name, left to right, into one settings record.
//
// Switches are whole arguments compared ignoring case. A switch's values are the arguments that
// follow it, whatever they look like. `/predistort` ends the scan: its tail is
//   <hmd> <input> <output> [/donotrotate] [focal length | /withimagepose r11 .. t3 width [ipd]]
// with 4 to 19 arguments in all. /maketerminal, /over and the calibration switches set the
// operation; the last one given wins. The calibration switches' optional trailing numbers are
// taken when the next argument exists and does not begin with '/'.
//
// Numbers take the longest valid prefix ("12abc" is 12; leading blanks and a sign are allowed);
// integers are base 10 and must fit 32 bits, the focal length and the dot margin are 32-bit
// floats, other reals 64-bit ("inf" and "nan" are accepted). No valid prefix, or a value too
// large for its type, is a usage error naming the switch and the value.
//
// Outcome::Help for /help, --help or -h met where a switch is expected, Outcome::Version for
// /version or --version. Outcome::UsageError with the message when the arguments are wrong,
// including "no basic operation specified"; an argument that is no known switch is "invalid
// usage" with the notes "ERROR:  Unknown switch ( <arg> )." and, when SuggestSwitch finds one,
// "Did you mean <switch>?". A failed /predistort tail with a known switch after the file names
// (other than the tail's own /donotrotate and /withimagepose) gets a note that switches go
// before /predistort. A negative focal length is a usage error.
// Outcome::Run otherwise; `settings.operation` then names the operation to run.
CommandLineScan ScanCommandLine(const std::vector<std::string>& args);

// The calibration switches with their values, e.g. "/addinverses <hmd json>": the usage error
// when values are missing, and the lines of the help text. In operation order:
// /dotpatterntojson, /dotpatterntobinary, /generatedotpattern, /bitcodeimages, /calibrate,
// /undistort, /fovcircles, /addinverses, /comparehmd, /simulatecapture.
const std::vector<const char*>& CalibrationSwitchForms();

// Every switch the scan recognises, as written in the usage and help texts: the public
// switches, the calibration switches, and /help, --help, -h, /version, --version.
const std::vector<std::string>& KnownSwitchNames();

// The known switch (of four characters or more) closest to `arg` within two edits, letters
// compared ignoring case; the first in KnownSwitchNames() order on a tie. "" when none is.
std::string SuggestSwitch(const std::string& arg);

}  // namespace tessen
