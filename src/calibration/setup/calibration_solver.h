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

#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

struct CalibrationParams;
struct DotPattern;
struct EyeCalibration;
class ChannelSolve;
struct CalibrationReport;
class StagedFiles;

// Channel index 0 red, 1 green, 2 blue, everywhere in the calibration solve.
constexpr int kChannelCount = 3;
constexpr int kGreenChannel = 1;
extern const char* const kChannelNames[kChannelCount];  // "red", "green", "blue"

// One channel's identified dots: entry i of both vectors belongs to the same dot, in base-dot
// order.
struct ChannelCorrespondences {
  std::vector<cv::Point2d> patternPoints;  // display pixels, from the dot pattern (y up)
  std::vector<cv::Point2d> imagePoints;    // undistorted camera pixels (centroids)
  std::vector<int> patternIds;             // the dot's index in the pattern, for reports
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
  int wrongIdsDropped = 0;        // far from where their decoded neighbours place them
  int unconfirmedIdsDropped = 0;  // too few decoded neighbours to confirm them
  std::vector<DroppedDotId> wrongIds;        // the first of them, for the report
  std::vector<DroppedDotId> unconfirmedIds;
};

class CalibrationSolver {
 public:
  int32_t patternWidth = 0;   // display pixels ("resolution" of the dot pattern)
  int32_t patternHeight = 0;
  CameraIntrinsics camera;    // loaded and with its undistorted size fitted
  Distortion_Type distortionType = DISTORT_DPOLY3;  // "distortion_model"
  int32_t dotBrightnessThreshold = 0;
  bool useLossFunction = false;
  double lossFunctionParameter = 1.0;
  float eyeballRotationEstimate[3] = {0, 0, 0};   // angle-axis
  bool calibrateEyeToHead = false;
  double eyeballCameraFromHead[3] = {0, 0, 0};    // this eye's entry, angle-axis
  bool greenOnly = false;
  bool outlierRejectionEnabled = false;
  int32_t maxOutliersToReject = 0;
  double outlierErrorThreshold = 10000.0;          // display pixels
  double subpixelOffsets[kChannelCount][2] = {};   // (x, y) display pixels
  ChannelCorrespondences correspondences[kChannelCount];
  ExtractionCounts extractionCounts[kChannelCount];

  // Fills the settings; eyeIndex 0 is the left eye, 1 the right.
  CalibrationSolver(const CalibrationParams& params, const DotPattern& pattern, const CameraIntrinsics& camera,
                    int eyeIndex);
  CalibrationSolver() = default;

  // Reads the capture set in `captureDir` and refills the three channels' correspondences.
  // False, after "ERROR:  Could not read input image ( %s ).\n", when a capture can't be read.
  bool ExtractCorrespondences(const std::string& captureDir, const DotPattern& pattern);

  // Two-stage fit of one channel (stage 1 full, stage 2 on the cut-down radius k).
  bool SolveChannelTwoStage(ChannelSolve& out, int channel, float k, Distortion_Type type, bool verbose) const;

  // The whole eye: intrinsics, eye-to-head (when asked for) and the three channel models into
  // `eye`; dumps go to `solvePointsDir` unless it is empty (staged in `dumps` when given, to be
  // put in place once the fit is saved). `report`, when given, receives the geometry and each
  // channel's final fit.
  bool SolveCalibration(EyeCalibration& eye, const std::string& solvePointsDir, CalibrationReport* report = nullptr,
                        StagedFiles* dumps = nullptr);
};

}  // namespace tessen
