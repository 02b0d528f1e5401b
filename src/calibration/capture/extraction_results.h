// What dot extraction gives each colour channel: the identified dots the fit takes, and the
// counts of what it dropped and why, which the report reads. Plain records, filled by
// CaptureExtraction::ExtractCorrespondences (dot_extraction.h).
#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

#include "base/capped_warnings.h"
#include "calibration/setup/extraction_settings.h"

namespace tessen {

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
  int ReportedThreshold() const {
    return SmoothedCuts() ? static_cast<int>(std::lround(smoothedCut)) : pixelThreshold;
  }
};

}  // namespace tessen
