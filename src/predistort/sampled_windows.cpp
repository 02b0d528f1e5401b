/*
 * Converts float remap maps to OpenCV's fixed-point form, finds the output rectangles whose pixels
 * sample the input, and remaps only inside them. ToFixedPointMap converts the map and then runs
 * SampledWindows on the result. RemapWindows then takes the fixed maps and the windows, fills the
 * border and remaps each window. Its output matches a whole remap only when the windows came from
 * the same map1 it is given.
 */
#include "predistort/sampled_windows.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace tessen {

std::vector<cv::Rect> SampledWindows(const cv::Mat& fixedMap, int srcW, int srcH, int reach, int bandRows) {
  CV_Assert(fixedMap.type() == CV_16SC2 && bandRows > 0);
  const int W = fixedMap.cols, H = fixedMap.rows;
  // This is a rounded-up division: with H 60, bandRows 64 gives one band, while bandRows 7 gives 9
  // bands, the last holding 4 rows.
  const int bands = (H + bandRows - 1) / bandRows;
  // Each band has its own slot, so the parallel workers write without a lock, and joining the
  // slots in band order makes the result independent of scheduling.
  std::vector<std::vector<cv::Rect>> found(static_cast<size_t>(bands));
  // The bands are independent: each is scanned on its own (a large map's scan is as long as
  // building the map on two cores).
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    // Per output column of the band, the first and last row that samples the input (-1: none).
    std::vector<int> top(W), bottom(W);
    for (int b = range.start; b < range.end; ++b) {
      const int first = b * bandRows, end = std::min(H, first + bandRows);
      std::fill(top.begin(), top.end(), -1);
      std::fill(bottom.begin(), bottom.end(), -1);
      for (int y = first; y < end; ++y) {
        const cv::Vec2s* row = fixedMap.ptr<cv::Vec2s>(y);
        for (int x = 0; x < W; ++x) {
          const int sx = row[x][0], sy = row[x][1];
          // A position counts as sampled if it lies within reach of the input: with srcW 40 and
          // reach 4, sx from -4 to 43 counts.
          if (sx < -reach || sx >= srcW + reach || sy < -reach || sy >= srcH + reach) continue;
          // Rows are visited in increasing order, so top is set once, at the first sampling row,
          // and bottom ends at the last.
          if (top[x] < 0) top[x] = y;
          bottom[x] = y;
        }
      }
      for (int x = 0; x < W;) {
        if (top[x] < 0) {
          ++x;
          continue;
        }
        // Each maximal run of sampling columns becomes one rectangle, spanning the smallest top to
        // the largest bottom of the run: columns 10 to 19 with tops 3 to 5 and bottoms 8 to 12
        // give Rect(10, 3, 10, 10).
        int left = x, lo = top[x], hi = bottom[x];
        for (; x < W && top[x] >= 0; ++x) {
          lo = std::min(lo, top[x]);
          hi = std::max(hi, bottom[x]);
        }
        found[static_cast<size_t>(b)].emplace_back(left, lo, x - left, hi - lo + 1);
      }
    }
  });
  std::vector<cv::Rect> windows;
  for (const std::vector<cv::Rect>& band : found) windows.insert(windows.end(), band.begin(), band.end());
  return windows;
}

void ToFixedPointMap(const cv::Mat& map, int interpolation, int srcW, int srcH, cv::Mat fixed[2],
                     std::vector<cv::Rect>& windows) {
  // Nearest neighbour needs only integer positions, so fixed[1] is released and RemapWindows
  // receives an empty map2.
  const bool nearest = interpolation == cv::INTER_NEAREST;
  fixed[0].create(map.size(), CV_16SC2);
  if (nearest) {
    fixed[1].release();
  } else {
    fixed[1].create(map.size(), CV_16UC1);
  }
  // Strips of rows converted on every core: the conversion is element by element.
  cv::parallel_for_(cv::Range(0, map.rows), [&](const cv::Range& rows) {
    // Both outputs are allocated before the parallel loop, and each strip writes only its own rows
    // through these views.
    cv::Mat part[2] = {fixed[0].rowRange(rows.start, rows.end),
                       nearest ? cv::Mat() : fixed[1].rowRange(rows.start, rows.end)};
    cv::convertMaps(map.rowRange(rows.start, rows.end), cv::noArray(), part[0], part[1], CV_16SC2, nearest);
  });
  // The default reach and band height are used here.
  windows = SampledWindows(fixed[0], srcW, srcH);
}

void RemapWindows(const cv::Mat& input, cv::Mat& output, const cv::Mat& map1, const cv::Mat& map2,
                  const std::vector<cv::Rect>& windows, int interpolation, const cv::Scalar& border,
                  bool borderInPlace) {
  // The fill is skipped only when the output already has the maps' size and the input's type. An
  // empty first buffer fails that test, so it is filled even with borderInPlace.
  const bool keep = borderInPlace && output.size() == map1.size() && output.type() == input.type();
  output.create(map1.size(), input.type());
  if (!keep) output.setTo(border);
  for (const cv::Rect& window : windows) {
    // part is a view of output with a matching size and type, so remap writes the window's pixels
    // straight into output.
    cv::Mat part = output(window);
    cv::remap(input, part, map1(window), map2.empty() ? cv::Mat() : map2(window), interpolation,
              cv::BORDER_CONSTANT, border);
  }
}

}  // namespace tessen
