#include "calibration/calibration_operations.h"

#include <cstdio>

// Placeholders until each calibration operation is built.
namespace {
int NotBuiltYet(const char* operation) {
  std::printf("ERROR:  %s is not built yet.\n", operation);
  return 1;
}
}  // namespace

int RunDotPatternBinaryToJson(const std::string&, const std::string&, int, int) {
  return NotBuiltYet("/dotpatterntojson");
}
int RunDotPatternJsonToBinary(const std::string&, const std::string&) { return NotBuiltYet("/dotpatterntobinary"); }
int RunGenerateDotPattern(int, int, int, float, const std::string&) { return NotBuiltYet("/generatedotpattern"); }
int RunMakeBitCodeImages(const std::string&, const std::string&, int) { return NotBuiltYet("/bitcodeimages"); }
int RunCalibrationSolve(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&) {
  return NotBuiltYet("/calibrate");
}
int RunUndistortImage(const std::string&, const std::string&, const std::string&) { return NotBuiltYet("/undistort"); }
int RunDrawFieldOfViewCircles(const std::string&, const std::string&, const std::string&, double) {
  return NotBuiltYet("/fovcircles");
}
int RunAddInverses(const std::string&) { return NotBuiltYet("/addinverses"); }
