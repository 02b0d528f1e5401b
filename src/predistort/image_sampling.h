// Small image utilities shared by the predistort operation and the terminal layout.
#pragma once

#include <algorithm>
#include <cmath>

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

// bilinearVec2Sample of a cols x rows map whose elements `at(i, j)` (column, row) gives: the same
// operations, for maps that are not held whole (a map computed where it is read).
template <typename ElementAt>
cv::Vec2f BilinearVec2SampleOf(const ElementAt& at, int cols, int rows, float x, float y) {
  x = std::min(x, float(cols - 1));
  x = x > 0.0f ? x : 0.0f;  // also turns NaN into 0
  y = std::min(y, float(rows - 1));
  y = y > 0.0f ? y : 0.0f;
  const int i = int(x), j = int(y);  // x, y >= 0, so truncation is the floor
  const float fx = x - float(i), fy = y - float(j);
  const int i1 = std::min(i + 1, cols - 1), j1 = std::min(j + 1, rows - 1);
  const cv::Vec2f p00 = at(i, j), p10 = at(i1, j), p01 = at(i, j1), p11 = at(i1, j1);
  cv::Vec2f out;
  for (int c = 0; c < 2; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * fx;
    const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
    out[c] = top + (bottom - top) * fy;
  }
  return out;
}

// invertMapPoint over a map that `sample(x, y)` interpolates (BilinearVec2SampleOf), cols x rows:
// the same search, step for step.
template <typename Sample>
bool InvertMapPointWith(const Sample& sample, int mapCols, int mapRows, cv::Vec2f target, cv::Vec2f initial,
                        cv::Vec2f& out, int maxIterations, float tolerance) {
  float x = initial[0], y = initial[1];
  if (maxIterations <= 0) {
    out = cv::Vec2f(x, y);
    return false;
  }
  const float cols = float(mapCols), rows = float(mapRows);
  for (int iteration = 0;; ++iteration) {
    const cv::Vec2f s = sample(x, y);
    const float ex = s[0] - target[0], ey = s[1] - target[1];
    if (std::sqrt(ex * ex + ey * ey) < tolerance) {
      out = cv::Vec2f(x, y);
      return true;
    }
    const cv::Vec2f right = sample(x + 1, y), left = sample(x - 1, y);
    const cv::Vec2f down = sample(x, y + 1), up = sample(x, y - 1);
    const float a = (right[0] - left[0]) * 0.5f, c = (right[1] - left[1]) * 0.5f;
    const float b = (down[0] - up[0]) * 0.5f, d = (down[1] - up[1]) * 0.5f;
    const float det = d * a - c * b;
    float stepX = 0, stepY = 0;
    if (det != 0) {
      const float inv = 1.0f / det;
      stepX = (ex * d - ey * b) * inv;
      stepY = (ey * a - ex * c) * inv;
    }
    x -= stepX;
    y -= stepY;
    if (x < -1 || x > cols || y < -1 || y > rows) {
      out = cv::Vec2f(x, y);
      return false;
    }
    if (iteration + 1 >= maxIterations) {
      out = cv::Vec2f(x, y);
      return false;
    }
  }
}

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
