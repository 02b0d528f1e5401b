/*
 * Decides whether a predistortion map really shows its source image. MeasureMapCoverage walks the
 * two-channel float map row by row, counting elements that land on a source pixel and the distinct
 * rounded pixels they hit, up to a limit. CheckInputVisible calls it with early stopping, judges
 * the two counts, and on failure builds a cause message chosen by the pinhole or sized-image case.
 */
#include "predistort/input_visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/error.h"

namespace tessen {

MapCoverage MeasureMapCoverage(const cv::Mat& map, int srcW, int srcH, int limit, bool stopWhenShown) {
  CV_Assert(map.type() == CV_32FC2);
  MapCoverage coverage;
  // At most `limit` distinct pixels are kept, so the search stays short.
  std::vector<cv::Point> seen;
  for (int y = 0; y < map.rows; ++y) {
    const cv::Vec2f* row = map.ptr<cv::Vec2f>(y);
    for (int x = 0; x < map.cols; ++x) {
      const float px = row[x][0], py = row[x][1];
      // Also false for NaN.
      if (!(px > -0.5f && py > -0.5f && px < srcW - 0.5f && py < srcH - 0.5f)) continue;
      ++coverage.outputPixels;
      // Past the limit only outputPixels keeps counting; inputPixels stays at the limit.
      if (static_cast<int>(seen.size()) >= limit) continue;
      const cv::Point pixel(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
      // Neighbours along a row often round to the same pixel, so checking the last one first skips
      // the linear search.
      if (!seen.empty() && seen.back() == pixel) continue;
      // Linear search, so each element costs at most `limit` comparisons (64 from
      // CheckInputVisible).
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
    }
    // A whole map is read for nothing more once the answer is known (a large map's scan is
    // longer than building it on two cores).
    if (stopWhenShown && static_cast<int>(seen.size()) >= limit &&
        coverage.outputPixels >= kMinOutputPixelsShowingInput)
      break;
  }
  coverage.inputPixels = static_cast<int>(seen.size());
  return coverage;
}

bool CheckInputVisible(const cv::Mat& map, int srcW, int srcH, const MapRequest& request, const std::string& input,
                       std::string* error) {
  // A 5 x 5 input gives min(64, 25) = 25, so a small input shown whole can reach the count and
  // pass.
  const int wanted = static_cast<int>(std::min<long long>(kMinVisibleInputPixels, 1LL * srcW * srcH));
  // Stopped early only when the input is shown; otherwise the counts are whole, for the message.
  const MapCoverage c = MeasureMapCoverage(map, srcW, srcH, wanted, true);
  const bool outside = c.outputPixels < kMinOutputPixelsShowingInput;
  // With a 50 x 50 input, 25 pixels over 20000 outputs fails: 25 < 64 and 20000 >= 64 * 25 = 1600.
  // With a 5 x 5 input, 25 is not below 25, so it passes.
  const bool blownUp =
      !outside && c.inputPixels < wanted && c.outputPixels >= kMaxOutputPixelsPerInputPixel * c.inputPixels;
  if (!outside && !blownUp) return true;

  // A zero image width means the pinhole case, so the message names the focal length.
  const bool pinhole = request.imageWidthMeters == 0.0;
  const double focal = request.flSourceImageFocalLengthInPixels;
  // snprintf truncates any longer cause to this buffer.
  char cause[400];
  if (outside && pinhole) {
    std::snprintf(cause, sizeof cause,
                  "the image lies outside the view or is too small to see: the focal length ( %g pixels ) is far "
                  "too large; about the image's width ( %d ) shows it whole",
                  focal, srcW);
  } else if (outside) {
    std::snprintf(cause, sizeof cause,
                  "the image plane is out of sight or too small to see: check the image pose (an image in front of "
                  "the viewer lies along -z, e.g. t3 = -1) and the image width ( %g m )",
                  request.imageWidthMeters);
  } else if (pinhole) {
    std::snprintf(cause, sizeof cause,
                  "%d of its pixels fill %lld display pixels: the focal length ( %g pixels ) is far too small; "
                  "about the image's width ( %d ) shows it whole",
                  c.inputPixels, c.outputPixels, focal, srcW);
  } else {
    std::snprintf(cause, sizeof cause,
                  "%d of its pixels fill %lld display pixels: the image is far too wide ( %g m ) or too near for "
                  "its pose",
                  c.inputPixels, c.outputPixels, request.imageWidthMeters);
  }
  return Fail(error, "ERROR:  No pixel of the input is visible ( %s ).\n    %s", input.c_str(), cause);
}

}  // namespace tessen
