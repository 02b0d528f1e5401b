// The calibration report of one eye, as a record: how well each colour channel's final model
// fits its dots, where it fits badly, and what the rest of the solve found.
//
// The record is plain data so that the writers (calibration_report.h) and the pictures
// (residual_plots.h) are pure functions of it; the solve fills the fit's part as it runs
// (solve/report_recording.h), the /calibrate run the rest (run/report_finishing.h).
//
// Residuals are those of each channel's final coefficient fit, A - B of the channel model
// (channel_residual.h) in display pixels, exactly as in the solve-points dumps. Their x runs to
// the right and their y downwards, like the rows of the display image.
#pragma once

#include <string>
#include <vector>

#include "calibration/capture/extraction_results.h"
#include "calibration/report/compare_hmd.h"
#include "calibration/setup/calibration_params.h"
#include "distortion/distortion_model.h"

namespace tessen {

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

// How sure a channel's final fit is of where each display pixel's direction lies: the 1 sigma
// (display pixels) of the fitted model's position A(p) for display pixel p, from the fit's
// covariance (solve/projection_uncertainty.h), on a grid over the whole display.
struct UncertaintyMap {
  bool computed = false;
  int step = 0;               // grid spacing, display pixels
  int columns = 0, rows = 0;  // grid point (i, j) is display pixel (i step, j step), rows downward
  std::vector<float> sigma;   // rows x columns, row by row
  int coveredPoints = 0;      // grid points inside the dot-covered area (CoveredArea)
  double coveredMedian = 0, coveredMax = 0;  // over those points
  double centre = 0;          // at display pixel (W/2, H/2)
  double corners[4] = {};     // at the corner pixels: top left, top right, bottom left, bottom right
  double noiseSigma = 0;      // the residual noise of the fit, sqrt(SSR / (n - p)), display pixels
  int residuals = 0, parameters = 0;  // n and p of that estimate
  // With the eyeball camera's covariance (solve/projection_uncertainty.h ComputeCameraCovariance)
  // `sigma` and the figures above are the sum of two parts, in quadrature: the fit's own (from
  // the dots' noise) and the camera's (from its intrinsics' error). Their figures over the
  // covered area:
  bool cameraIncluded = false;
  double fitCoveredMedian = 0, fitCoveredMax = 0;
  double cameraCoveredMedian = 0, cameraCoveredMax = 0;
};

// The channel fitted again on two disjoint halves of its dots (even and odd pattern IDs), with
// the full fit's geometry and model settings (solve/cross_validation.h).
struct CrossValidation {
  bool computed = false;
  int dotsEven = 0, dotsOdd = 0;
  int coveredPoints = 0;                            // grid points compared (the uncertainty grid's)
  double disagreementRms = 0, disagreementMax = 0;  // |A_even(p) - A_odd(p)| over the covered area
  double heldOutRms = 0, heldOutMax = 0;            // each half's residual at the other half's dots
};

struct ChannelReport {
  bool fitted = false;
  Distortion_Type model = DISTORT_NONE;
  int dotsDecoded = 0;                 // the channel's correspondences
  std::vector<ReportedDot> used;       // the dots of the final fit
  std::vector<ReportedDot> outliers;   // rejected by the final fit's outlier step
  // The part of the residuals neighbouring dots share (SystematicResidual, calibration_verdict.h)
  // over the final fit's dots before its outlier step removed any: what the model cannot follow.
  double systematicBeforeOutliers = 0;
  double maxR2 = 0;                    // largest R^2 of the used dots around the distortion centre
  double r2max = 0;                    // the model's r2max as saved in the HMD file
  double centreX = 0, centreY = 0;     // distortion centre (the channel's pctr), display pixels, y down
  ExtractionCounts extraction;         // what dot extraction and decoding dropped, and why
  UncertaintyMap uncertainty;
  CrossValidation crossValidation;     // computed only with "cross_validate"
};

struct InverseRoundTrip {
  int points = 0;      // display pixels tested
  double radius = 0;   // the dots' radius around the green distortion centre, display pixels
  double rms = 0, max = 0;  // |inverse(forward(p)) - p|, display pixels
};

// What the run was given, so that a report read later says what it is the report of: the files
// as the command line named them, the parameters, the program's version and when it ran.
struct RunInputs {
  bool recorded = false;
  std::string hmdFile, captureFolder, cameraFile, parametersFile;
  CalibrationParams parameters;
  std::string version, date;  // ProgramVersion(), CurrentUtcTime() (base/program_version.h)
};

struct CalibrationReport {
  std::string eye;                     // "left" or "right"
  RunInputs run;
  int displayWidth = 0, displayHeight = 0;  // the dot pattern's size in display pixels
  // The eye's undistort_r2_cutoff in the HMD file before this calibration (0: not set): the part
  // of the display the lens shows, whose measured share the verdict judges (covered_area.h).
  float lensR2Cutoff = 0.0f;
  int cameraUndistortedWidth = 0, cameraUndistortedHeight = 0;
  double fx = 0, fy = 0, cx = 0, cy = 0;    // display pinhole of the green fit, display pixels
  double eyeRotationDegrees = 0;       // display from eyeball, angle-axis
  double eyeRotationAxis[3] = {0, 0, 0};
  bool hasEyeToHead = false;
  double eyeToHeadEulerDegrees[3] = {0, 0, 0};
  InverseRoundTrip inverseRoundTrip;   // measured only once the fit is saved
  ExtractionSettings extractionSettings;  // the tuning the extraction, the ID check and the verdict used
  ChannelReport channels[kChannelCount];  // red, green, blue
  // How far this fit moved the eye's picture from the model the HMD file held before it, over the
  // area both measured; compared only when the eye held a model.
  ModelChange previousModel;
  // Judged before the save: why the fit cannot be a headset's (solve/fit_plausibility.h; empty
  // for a sound fit), and the verdict with its reasons (calibration_verdict.h).
  std::vector<std::string> degenerate;
  std::string quality;                 // "GOOD", "CHECK" or "POOR"; empty until judged
  std::vector<std::string> qualityReasons;
  bool saved = false;                  // the HMD file holds this fit
};

// Fills `report.run` from what the run was given, with this program's version and the time now.
void RecordRunInputs(CalibrationReport& report, const CalibrationParams& params, const std::string& parametersFile,
                     const std::string& captureFolder, const std::string& cameraFile, const std::string& hmdFile);

}  // namespace tessen
