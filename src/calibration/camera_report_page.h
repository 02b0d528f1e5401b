// The page of a /calibratecamera run, for a person to open in a browser: beside the camera file,
// "<output>_report.html" with a ".json" ending of the output left out (for camera.json,
// camera_report.html), like the coverage picture beside it.
//
// Top to bottom: the verdict; the run's inputs; the fit (overall RMS, views used, the board's
// tilt spread, the fitted camera as its file holds it); every view with its corners and RMS or
// why it was skipped; the coverage picture. The page is made from one JSON record
// (CameraCalibrationRecord) whose figures it marks as base/json_figures.h does.
#pragma once

#include <json/value.h>

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "calibration/camera/camera_calibration.h"

namespace tessen {

struct CameraCalibrationRun {
  std::string photoFolder, cameraFile, lensModel;
  cv::Size innerCorners;
  double squareSize = 0;  // metres
};

// The camera file's path without a ".json" ending (any case): what the files written beside it
// are named after.
std::string CameraOutputStem(const std::string& outputPath);

// "<output>_report.html", a ".json" ending (any case) of the output left out.
std::string CameraReportPagePath(const std::string& outputPath);

// The run as a record: "quality" (verdict GOOD, CHECK or POOR from the verdict's first word, and
// its text), "rms", "views_used", "views_given", "tilt_spread_degrees", "camera" (`cameraFile`,
// the camera file's document as written), "views" (name, board_found, then corners and rms, or
// why) and "run".
Json::Value CameraCalibrationRecord(const CameraCalibrationRun& run, const std::vector<BoardView>& views,
                                    const CameraFit& fit, const CameraVerdict& verdict, const Json::Value& cameraFile);

// The page of such a record, with the coverage picture (PNG) embedded.
std::string CameraReportPage(const Json::Value& record, const std::vector<unsigned char>& coveragePng);

}  // namespace tessen
