// The calibration report of one eye: how well each colour channel's final model fits its dots,
// where it fits badly, and what the rest of the solve found. Written after a successful
// /calibrate into <work folder>/report/<eye>/ and summarised on the console.
//
// The record is plain data so that the writers are pure functions of it; the Record* functions
// fill it from the solve as it runs.
//
// Residuals are those of each channel's final coefficient fit, A - B of the channel model
// (channel_residual.h) in display pixels, exactly as in the solve-points dumps. Their x runs to
// the right and their y downwards, like the rows of the display image.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "calibration/calibration_solver.h"
#include "distortion/distortion_model.h"

class ChannelSolve;
struct EyeCalibration;

// One dot of a channel fit.
struct ReportedDot {
  int patternId = -1;     // index in the dot pattern's "dots" (-1 when unknown)
  double x = 0, y = 0;    // display position as in the dot pattern: x right, y up from the bottom
  double rx = 0, ry = 0;  // residual A - B under the final fit, display pixels (y down)
  double Length() const;
};

// Magnitudes |A - B| of a set of dots, display pixels. Median: the middle value, or the mean of
// the two middle values; p95: the nearest-rank 95th percentile (the smallest value that at
// least 95 % of the dots do not exceed). All 0 for no dots.
struct ResidualStats {
  int count = 0;
  double rms = 0, median = 0, p95 = 0, max = 0;
};
ResidualStats SummariseResiduals(const std::vector<ReportedDot>& dots);

struct ChannelReport {
  bool fitted = false;
  Distortion_Type model = DISTORT_NONE;
  int dotsDecoded = 0;                 // the channel's correspondences
  std::vector<ReportedDot> used;       // the dots of the final fit
  std::vector<ReportedDot> outliers;   // rejected by the final fit's outlier step
  double maxR2 = 0;                    // largest R^2 of the used dots around the distortion centre
  double r2max = 0;                    // the model's r2max as saved in the HMD file
  double centreX = 0, centreY = 0;     // distortion centre (the channel's pctr), display pixels, y down
  ExtractionCounts extraction;         // what dot extraction and decoding dropped, and why
};

struct InverseRoundTrip {
  int points = 0;      // display pixels tested
  double radius = 0;   // the dots' radius around the green distortion centre, display pixels
  double rms = 0, max = 0;  // |inverse(forward(p)) - p|, display pixels
};

struct CalibrationReport {
  std::string eye;                     // "left" or "right"
  int displayWidth = 0, displayHeight = 0;  // the dot pattern's size in display pixels
  int cameraUndistortedWidth = 0, cameraUndistortedHeight = 0;
  double fx = 0, fy = 0, cx = 0, cy = 0;    // display pinhole of the green fit, display pixels
  double eyeRotationDegrees = 0;       // display from eyeball, angle-axis
  double eyeRotationAxis[3] = {0, 0, 0};
  bool hasEyeToHead = false;
  double eyeToHeadEulerDegrees[3] = {0, 0, 0};
  InverseRoundTrip inverseRoundTrip;
  ChannelReport channels[kChannelCount];  // red, green, blue
};

// From the green geometry fit: display size, pinhole and eye rotation; `eyeToHeadEuler` (the
// printed angles, degrees) when eye-to-head was calibrated, else null.
void RecordDisplayFit(CalibrationReport& report, const ChannelSolve& green, const double* eyeToHeadEuler);

// From a channel's final fit: model, distortion centre, R^2 range, the residual of every used
// dot and of every correspondence the fit left out as an outlier. `data` are the
// correspondences the fit was loaded with.
void RecordChannelFit(CalibrationReport& report, int channel, const ChannelSolve& fit,
                      const ChannelCorrespondences& data);

// From the saved eye and the solver: the models' r2max, the inverse model's round trip over the
// display pixels within the dots' radius (green r2max around the green centre, sampled every
// 4 pixels), the camera's undistorted size and the extraction counts.
void RecordSavedEye(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver);

// The report as a JSON document (members in the README's "Reading the calibration report").
Json::Value CalibrationReportJson(const CalibrationReport& report);

// Creates `folder` and writes calibration_report.json, residuals_<channel>.png for each fitted
// channel and residual_histogram.png into it, each file atomically. False with `error` (one
// line naming the file or folder) at the first one that can't be written.
bool WriteCalibrationReport(const CalibrationReport& report, const std::string& folder, std::string& error);

// The console table: channel, dots used / decoded, outliers, RMS and max residual, and the
// report folder ("" when the report could not be written).
void PrintCalibrationSummary(const CalibrationReport& report, const std::string& folder);

// After a saved calibration: completes the report from the saved eye and the solver, writes it
// into <workDir>/report/<eye>/ and prints the summary. A report that can't be written is a
// warning only; the calibration stands.
void FinishCalibrationReport(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver,
                             const std::string& workDir);
