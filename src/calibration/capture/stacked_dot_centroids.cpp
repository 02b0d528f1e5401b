/*
 * Refines each base dot's position from the captures that lit it. Add cuts a patch of the smoothed
 * image around the dot's shifted position in each capture and sums the patches per dot. Centroids,
 * called after the Adds, removes the unlit level from each sum and locates the peak: a Gaussian
 * fit when the peak is faint, a half-peak centroid otherwise. Dots never summed keep their base
 * position.
 */
#include "calibration/capture/stacked_dot_centroids.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tessen {

namespace {

// The vertex, relative to the patch centre, of the Gaussian through the brightest pixel within
// r / 2 of the centre and its four neighbours (a parabola through the logarithms, per axis);
// false when one of them is not above 0 or the logarithms do not curve downward.
bool GaussianPeak(const cv::Mat& light, int r, cv::Point2d& vertex) {
  // Searching only within r / 2 keeps the four neighbours inside the patch: with the smallest r of
  // 2, the search spans -1..1 and the neighbours reach -2..2.
  int px = 0, py = 0;
  float best = -HUGE_VALF;
  for (int y = -r / 2; y <= r / 2; ++y) {
    for (int x = -r / 2; x <= r / 2; ++x) {
      if (light.at<float>(r + y, r + x) > best) best = light.at<float>(r + y, r + x), px = x, py = y;
    }
  }
  const auto logAt = [&](int x, int y, double& out) {
    const float v = light.at<float>(r + y, r + x);
    if (!(v > 0)) return false;
    out = std::log(v);
    return true;
  };
  double c, left, right, up, down;
  if (!logAt(px, py, c) || !logAt(px - 1, py, left) || !logAt(px + 1, py, right) || !logAt(px, py - 1, up) ||
      !logAt(px, py + 1, down)) {
    return false;
  }
  // The logarithms of a Gaussian form a parabola whose vertex is half the slope over the
  // curvature; left = -1, c = 0, right = -0.5 gives curveX = 1.5 and an offset of about 0.17.
  const double curveX = 2 * c - left - right, curveY = 2 * c - up - down;
  if (!(curveX > 0 && curveY > 0)) return false;
  vertex = cv::Point2d(px + 0.5 * (right - left) / curveX, py + 0.5 * (down - up) / curveY);
  return true;
}

}  // namespace

// The patch half-width is 2√2 filter sigmas rounded up, with sigma at least 0.5: sigma 1 gives
// radius 3 and 7 x 7 patches.
LitCaptureStack::LitCaptureStack(const DotList& baseDots, double filterSigma, double backgroundLevel,
                                 double noiseSigma, double peakFitSnr)
    : baseDots_(baseDots),
      backgroundLevel_(backgroundLevel),
      noiseSigma_(noiseSigma),
      peakFitSnr_(peakFitSnr),
      radius_(static_cast<int>(std::ceil(2.0 * std::sqrt(2.0) * std::max(filterSigma, 0.5)))),
      sums_(baseDots.size()),
      counts_(baseDots.size(), 0) {}

void LitCaptureStack::Add(const cv::Mat& smoothed, const std::vector<cv::Point2d>& shifts,
                          const std::vector<float>& values, const std::vector<float>& allDots) {
  const cv::Size size(2 * radius_ + 1, 2 * radius_ + 1);
  cv::Mat patch;
  for (size_t i = 0; i < baseDots_.size(); ++i) {
    // A capture lights the dot when its value lies above halfway between the all-dots value and
    // the background; NaN fails this test.
    if (!(values[i] > 0.5 * (allDots[i] + backgroundLevel_))) continue;
    const cv::Point2d at = baseDots_[i] + (i < shifts.size() ? shifts[i] : cv::Point2d());
    // Far outside the image (or not a number) is nothing to cut.
    if (!(at.x > -radius_ && at.y > -radius_ && at.x < smoothed.cols + radius_ && at.y < smoothed.rows + radius_)) {
      continue;
    }
    cv::getRectSubPix(smoothed, size, cv::Point2f(static_cast<float>(at.x), static_cast<float>(at.y)), patch, CV_32F);
    if (sums_[i].empty()) {
      // The clone is needed because the next getRectSubPix call reuses patch's buffer.
      sums_[i] = patch.clone();
    } else {
      sums_[i] += patch;
    }
    ++counts_[i];
  }
}

DotList LitCaptureStack::Centroids(const std::vector<double>& unlit) const {
  DotList positions = baseDots_;
  const int r = radius_;
  for (size_t i = 0; i < baseDots_.size(); ++i) {
    if (counts_[i] == 0 || !std::isfinite(unlit[i])) continue;
    // Each summed patch holds the unlit level once.
    const cv::Mat light = sums_[i] - counts_[i] * unlit[i];
    double peak = 0;
    for (int y = -r / 2; y <= r / 2; ++y) {
      for (int x = -r / 2; x <= r / 2; ++x) peak = std::max<double>(peak, light.at<float>(r + y, r + x));
    }
    if (!(peak > 0)) continue;
    cv::Point2d vertex;
    // The noise of a sum of n patches grows with √n, so fainter peaks get the Gaussian fit and
    // fall back to the centroid when that fit fails.
    if (peak < peakFitSnr_ * noiseSigma_ * std::sqrt(counts_[i]) && GaussianPeak(light, r, vertex)) {
      positions[i] = baseDots_[i] + vertex;
      continue;
    }
    const double half = 0.5 * peak;
    double sum = 0, sx = 0, sy = 0;
    for (int y = -r; y <= r; ++y) {
      for (int x = -r; x <= r; ++x) {
        if (x * x + y * y > r * r) continue;
        const double w = light.at<float>(r + y, r + x) - half;
        if (w <= 0) continue;
        sum += w;
        sx += w * x;
        sy += w * y;
      }
    }
    if (sum > 0) positions[i] = baseDots_[i] + cv::Point2d(sx / sum, sy / sum);
  }
  return positions;
}

}  // namespace tessen
