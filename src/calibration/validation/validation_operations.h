// /validationimage and /validate: checking a calibrated HMD file on the real headset with one
// photograph (validation_grid.h, photo_validation.h). Each returns its exit status: 0, or 1
// after an "ERROR:" line.
#pragma once

#include <string>

#include "calibration/validation/photo_validation.h"

namespace tessen {

// /validationimage <hmd json> <left or right> <output image> [spacing degrees]: writes the
// display image of the eye's validation grid (0: the default spacing).
int RunValidationImage(const std::string& hmdPath, const std::string& eyeName, const std::string& outputPath,
                       double spacingDegrees);

// /validate <hmd json> <left or right> <camera json> <photo> <output folder> [spacing degrees]:
// measures the photograph of the validation image against the grid made with the same file and
// spacing; prints each plane's figures and the verdict, and writes into the output folder
// "validation.json" (the figures and every matched dot) and "validation_<plane>.png" (the error
// vectors over the display).
int RunValidate(const std::string& hmdPath, const std::string& eyeName, const std::string& cameraPath,
                const std::string& photoPath, const std::string& outputFolder, double spacingDegrees);

// The file names RunValidate writes into its folder for a grey or colour photograph.
std::string ValidationJsonName();
std::string ValidationPictureName(const std::string& plane);

// "green  RMS 0.021 px  max 0.063 px  ( 0.09 arcmin RMS, 0.31 max )  236 of 312 grid dots seen"
std::string ValidationLine(const PlaneValidation& plane);

// The error vectors of one plane drawn over the eye's display: each matched dot a point at its
// display position, its error p' - p an arrow scaled so that the largest is about a third of
// the spacing (the scale in the title), the area the lens shows outlined.
cv::Mat DrawValidationPicture(const ValidationGrid& grid, const PlaneValidation& plane);

}  // namespace tessen
