// The calibration operations the command line dispatches to. Each returns its exit status:
// 0 on success, 1 on failure (after printing why).
#pragma once

#include <cstdint>
#include <string>

namespace tessen {

// /dotpatterntojson: binary dot pattern -> JSON (width and height are not in the binary form).
int RunDotPatternBinaryToJson(const std::string& binaryPath, const std::string& jsonPath, int width, int height);
// /dotpatterntobinary: JSON dot pattern -> binary.
int RunDotPatternJsonToBinary(const std::string& jsonPath, const std::string& binaryPath);
// /generatedotpattern: place, sort by distance from the centre, write as JSON.
int RunGenerateDotPattern(int width, int height, int count, float margin, const std::string& jsonPath);
// /bitcodeimages: the bit-code dot images of a JSON pattern.
int RunMakeBitCodeImages(const std::string& patternJsonPath, const std::string& outputFolder, int dotDiameter);
// /calibrate: one eye's calibration solve, written into the HMD file.
int RunCalibrationSolve(const std::string& paramsPath, const std::string& captureFolder,
                        const std::string& cameraFolder, const std::string& workFolder,
                        const std::string& hmdPath, const std::string& eyeName);
// /undistort: undistort one camera image.
int RunUndistortImage(const std::string& cameraPath, const std::string& inputPath, const std::string& outputPath);
// /fovcircles: draw the camera's field-of-view circles (angle 0 = every angle 70..130).
int RunDrawFieldOfViewCircles(const std::string& cameraPath, const std::string& inputPath,
                              const std::string& outputPath, double angleDegrees);
// /addinverses: fit and add the inverse distortions to an HMD file.
int RunAddInverses(const std::string& hmdPath);
// /simulatecapture: the capture set an eyeball camera would take of one eye of a known headset.
int RunSimulateCapture(const std::string& paramsPath, const std::string& patternPath, const std::string& cameraPath,
                       const std::string& hmdPath, const std::string& eyeName, const std::string& captureFolder,
                       uint32_t seed);
// /simulatephoto: the photograph the eyeball camera would take of one eye's half of a display
// image through the lens of a known headset (calibration/simulation/display_photo.h).
int RunSimulatePhoto(const std::string& paramsPath, const std::string& displayImagePath, const std::string& cameraPath,
                     const std::string& hmdPath, const std::string& eyeName, const std::string& outputPath,
                     uint32_t seed);

// The board's inner corners per side, and its square size in metres, that /calibratecamera takes.
// Within the square sizes the fit is the same whatever the size; beyond them OpenCV's fit stops
// early (1e-4 or 1e4 m: focal lengths pixels off), and far beyond, the board's points leave
// single precision (1e-300 m is 0) and the fit ends in an assertion.
constexpr int kMinBoardCorners = 3;
constexpr int kMaxBoardCorners = 200;
constexpr double kMinBoardSquareSize = 1e-3;
constexpr double kMaxBoardSquareSize = 1e3;

// /calibratecamera: fits the eyeball camera to photographs of a checkerboard with
// `across` x `down` inner corners and writes its camera JSON, and beside it
// "<output without .json>_coverage.png"; `modelName` a lens model CameraLensModelFromName takes.
int RunCalibrateCamera(const std::string& photoFolder, int across, int down, double squareSize,
                       const std::string& outputPath, const std::string& modelName);
// /simulateboards: `views` photographs of a 9 x 6 checkerboard through the camera of a camera JSON.
int RunSimulateBoards(const std::string& cameraPath, const std::string& outputFolder, int views, uint32_t seed);

}  // namespace tessen
