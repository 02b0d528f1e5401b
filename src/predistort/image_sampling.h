// Small image utilities shared by the predistort operation and the terminal layout.
#pragma once

#include <algorithm>

#include <opencv2/core.hpp>

namespace tessen {

// The colour of pixel (x, y) as four values in the image's channel order (blue, green, red,
// alpha for the usual colour images); a 3-channel pixel gives 0 as the fourth value.
// (0, 0, 0, 0) for an empty image or a position outside it.
// Raises OpenCV's assertion error (cv::Exception, code -215) for an image that is not 3- or
// 4-channel or not 8- or 16-bit unsigned.
cv::Scalar GetScalarColorAt(const cv::Mat& img, int x, int y);

// The value of the two-channel float map `m` at column x, row y, interpolated bilinearly in
// 32-bit floats. Coordinates are first clamped to [0, cols-1] x [0, rows-1] (NaN becomes 0),
// so outside the map the edge values repeat. Raises the assertion error unless m is CV_32FC2.
cv::Vec2f bilinearVec2Sample(const cv::Mat& m, float x, float y);

// Newton search for the map position p with m(p) == target, starting at `initial`; the
// Jacobian is taken by central differences one pixel wide. True when |m(p) - target| <
// tolerance is reached within `maxIterations` steps. `out` receives the last position on
// every return. Gives up (false) as soon as p leaves [-1, cols] x [-1, rows]; a step that
// lands on the target in the last permitted iteration still returns false, because the
// test runs at the start of an iteration.
bool invertMapPoint(const cv::Mat& m, cv::Vec2f target, cv::Vec2f initial, cv::Vec2f& out, int maxIterations,
                    float tolerance);

// bilinearVec2Sample without the type check, for loops that check once.
inline cv::Vec2f bilinearVec2SampleUnchecked(const cv::Mat& m, float x, float y) {
  const int cols = m.cols, rows = m.rows;
  x = std::min(x, float(cols - 1));
  x = x > 0.0f ? x : 0.0f;  // also turns NaN into 0
  y = std::min(y, float(rows - 1));
  y = y > 0.0f ? y : 0.0f;
  const int i = int(x), j = int(y);  // x, y >= 0, so truncation is the floor
  const float fx = x - float(i), fy = y - float(j);
  const int i1 = std::min(i + 1, cols - 1), j1 = std::min(j + 1, rows - 1);
  const cv::Vec2f* r0 = m.ptr<cv::Vec2f>(j);
  const cv::Vec2f* r1 = m.ptr<cv::Vec2f>(j1);
  cv::Vec2f out;
  for (int c = 0; c < 2; ++c) {
    const float top = r0[i][c] + (r0[i1][c] - r0[i][c]) * fx;
    const float bottom = r1[i][c] + (r1[i1][c] - r1[i][c]) * fx;
    out[c] = top + (bottom - top) * fy;
  }
  return out;
}

}  // namespace tessen
