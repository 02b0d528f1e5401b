// The state of one eye's calibration solve: the settings taken from the calibration parameters,
// the eyeball camera, and the decoded dot correspondences of each colour channel.
//
// Its member functions are defined by the steps that use them: dot extraction
// (dot_extraction.cpp), the per-channel two-stage fit (channel_solve.cpp) and the per-eye
// solve (eye_solve.cpp).
#pragma once

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/capped_warnings.h"
#include "base/colour_channel.h"
#include "calibration/setup/extraction_settings.h"
#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

struct CalibrationParams;
struct DotPattern;
struct EyeCalibration;
class ChannelSolve;
struct CalibrationReport;
class StagedFiles;


// One channel's identified dots: entry i of both vectors belongs to the same dot, in base-dot
// order.
struct ChannelCorrespondences {
  std::vector<cv::Point2d> patternPoints;  // display pixels, from the dot pattern (y up)
  std::vector<cv::Point2d> imagePoints;    // undistorted camera pixels (centroids)
  std::vector<int> patternIds;             // the dot's index in the pattern, for reports
};

// What a channel's all-dots capture shows of the camera, in grey levels of the capture minus the
// black frame (see dot_threshold.h for how each is measured).
struct CaptureBrightness {
  double backgroundLevel = 0;  // the brightest background: light the black frame does not remove
  double noiseSigma = 0;       // the background's noise, a standard deviation
  double dotPeaks = 0;         // the typical dot's brightest pixel; 0 when no dot stands out
};

// A decoded dot dropped because its neighbours do not confirm its ID (id_consistency_check.h).
struct DroppedDotId {
  int patternId = -1;
  cv::Point2d camera;     // its centroid, undistorted camera pixels
  cv::Point2d predicted;  // where its neighbours place it (wrong IDs only)
  double distance = 0;    // |camera - predicted|, camera pixels (wrong IDs only)
};

// How many dots each kind of extraction warning cost one channel (for reports).
struct ExtractionCounts {
  int baseDots = 0;           // accepted components of the all-dots capture
  int tooFewPixels = 0;
  int sensorClipping = 0;
  int multipleBitMatches = 0;  // a base dot matched several bit dots of one bit
  int multipleBaseMatches = 0; // a bit dot matched several base dots
  int parityErrors = 0;
  int duplicateIds = 0;
  int idOutOfRange = 0;
  int unclearBits = 0;         // "auto": lit and unlit not told apart in its bit captures
  CappedWarnings warnings;       // the warning lines of each kind above, capped on the console
  // The cuts, one quantity each. A fixed threshold cuts single pixels of capture - black frame:
  int pixelThreshold = 0;          // the bit captures' cut, grey levels
  int allDotsPixelThreshold = 0;   // the all-dots capture's ("all_dots_threshold_margin" higher)
  // "auto" cuts the captures smoothed over a dot's size (dot_matched_filter.h), a finer scale:
  double smoothedCut = 0;          // the all-dots capture's cut, grey levels of the smoothed difference
  double smoothedBitCut = 0;       // the bit captures'
  CaptureBrightness brightness;  // as measured for the threshold
  double smoothingSigma = 0;     // "auto": the dots were cut on captures smoothed by this Gaussian (px)
  int wrongIdsDropped = 0;        // far from where their decoded neighbours place them
  int unconfirmedIdsDropped = 0;  // too few decoded neighbours to confirm them
  std::vector<DroppedDotId> wrongIds;        // the first of them, for the report
  std::vector<DroppedDotId> unconfirmedIds;

  bool SmoothedCuts() const { return smoothingSigma > 0; }
  // The one figure earlier reports gave as "threshold", for their readers: the bit captures' cut
  // of a fixed threshold, the all-dots capture's smoothed cut (rounded) of "auto".
  int ReportedThreshold() const;
};

class CalibrationSolver {
 public:
  int32_t patternWidth = 0;   // display pixels ("resolution" of the dot pattern)
  int32_t patternHeight = 0;
  CameraIntrinsics camera;    // loaded and with its undistorted size fitted
  Distortion_Type distortionType = DISTORT_DPOLY3;  // "distortion_model"
  int32_t dotBrightnessThreshold = 0;
  bool dotBrightnessThresholdAuto = false;  // chosen per channel from the captures instead
  bool useLossFunction = false;
  double lossFunctionParameter = 1.0;
  float eyeballRotationEstimate[3] = {0, 0, 0};   // angle-axis
  bool calibrateEyeToHead = false;
  double eyeballCameraFromHead[3] = {0, 0, 0};    // this eye's entry, angle-axis
  bool greenOnly = false;
  bool outlierRejectionEnabled = false;
  int32_t maxOutliersToReject = 0;
  double outlierErrorThreshold = 10000.0;          // display pixels
  bool crossValidate = false;                      // refit each channel on halves of its dots, for the report
  ExtractionSettings extraction;                   // "extraction": the extraction's and ID check's tuning
  double subpixelOffsets[kChannelCount][2] = {};   // (x, y) display pixels
  ChannelCorrespondences correspondences[kChannelCount];
  ExtractionCounts extractionCounts[kChannelCount];

  // Fills the settings; eyeIndex 0 is the left eye, 1 the right.
  CalibrationSolver(const CalibrationParams& params, const DotPattern& pattern, const CameraIntrinsics& camera,
                    int eyeIndex);
  CalibrationSolver() = default;

  // Reads the capture set in `captureDir` and refills the three channels' correspondences.
  // False, with `error` (base/error.h) such as "ERROR:  Could not read input image ( %s ).", when
  // a capture can't be read (the second line says which files, in which format, the folder
  // must hold) or the pattern or camera can't be decoded, and "ERROR:  No dot correspondences to
  // solve the <c> channel with." with the reason when no pixel of a channel's all-dots capture
  // rises above its threshold.
  bool ExtractCorrespondences(const std::string& captureDir, const DotPattern& pattern, std::string* error);

  // Two-stage fit of one channel (stage 1 full, stage 2 on the cut-down radius k). Prints the
  // first stage's heading (naming the model), each solve's RMSE line and the fitted pinhole
  // (ChannelSolve::PrintPinhole); with `verbose` also the second stage's heading, the solver's tables and each stage's whole solution.
  // False, with `error` (base/error.h), when a solve fails (ChannelSolve::Solve).
  bool SolveChannelTwoStage(ChannelSolve& out, int channel, float k, Distortion_Type type, bool verbose,
                            std::string* error) const;

  // The whole eye: intrinsics, eye-to-head (when asked for) and the three channel models into
  // `eye`; dumps go to `solvePointsDir` unless it is empty (staged in `dumps` when given, to be
  // put in place once the fit is saved). `report`, when given, receives the geometry and each
  // channel's final fit; either may be null. False, with `error`, when a solve fails.
  bool SolveCalibration(EyeCalibration& eye, const std::string& solvePointsDir, CalibrationReport* report,
                        StagedFiles* dumps, std::string* error);
};

}  // namespace tessen
