// Whether the photographed dots are the mirror image of the pattern file's.
//
// Neither the camera nor the lens mirrors the display: the map from pattern positions (display
// pixels, x right, y up from the bottom edge) to undistorted camera positions (x right, y down)
// turns and bends, and flips y once, so its affine approximation A has det A < 0. A dot pattern
// mirrored left/right or up/down (the wrong file, or x or y flipped in it) is decoded and
// confirmed by its neighbours like the right one, but gives det A > 0, and a fit that would
// mirror every pixel (a negative focal length).
// A is the least-squares affine map through a channel's confirmed dots (cv::estimateAffine2D,
// robust to the few wrong IDs the check might leave).
#pragma once

#include "calibration/capture/extraction_results.h"

namespace tessen {

// Fewer confirmed dots say nothing about the handedness.
constexpr size_t kMirrorCheckMinDots = 10;

// True when the affine map through the dots (their patternPoints to imagePoints) has a positive
// determinant; false with fewer than kMirrorCheckMinDots dots or when no map can be fitted.
bool DotsSeenMirrored(const ChannelCorrespondences& dots);

}  // namespace tessen
