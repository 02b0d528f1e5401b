/*
 * Refines each decoded dot's all-dots centroid with its matches from the bit captures that light
 * it. For each capture, a FLANN KD-tree over that capture's dots gives each eligible base dot its
 * nearest neighbour. The median offset of those pairs is taken as the capture's shift, and pairs
 * close to that shift add their shifted positions to sum. The totals in sum and seen carry across
 * captures, and the final means replace the base dots.
 */
#include "calibration/capture/bit_capture_centroids.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cmath>

#include "calibration/capture/dot_decoding.h"
#include "calibration/pattern/bit_code_images.h"

namespace tessen {

namespace {

// Takes its vector by value, so nth_element reorders a copy. An even count gives the upper middle:
// {1,2,3,4} gives 3.
double Median(std::vector<double> v) {
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  return *middle;
}

}  // namespace

void AverageCentroidsOverBitCaptures(std::vector<DotList>& dotLists, const std::vector<int32_t>& ids, int codeBits) {
  if (dotLists.empty()) return;
  DotList& base = dotLists[0];
  const size_t n = std::min(base.size(), ids.size());
  // IDs from maxId up are skipped: with 8 code bits maxId is 255, so only IDs 0 to 254 are
  // averaged.
  const int32_t maxId = (1 << std::min(codeBits, 15)) - 1;
  std::vector<cv::Point2d> sum(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
  // Each count starts at 1 for the base centroid already in the sum, so a dot with no pairs keeps
  // its own position.
  std::vector<int> seen(n, 1);

  for (size_t b = 1; b < dotLists.size(); ++b) {
    const DotList& bits = dotLists[b];
    if (bits.empty()) continue;
    cv::Mat pool(static_cast<int>(bits.size()), 2, CV_32F);
    for (size_t k = 0; k < bits.size(); ++k) {
      pool.at<float>(static_cast<int>(k), 0) = static_cast<float>(bits[k].x);
      pool.at<float>(static_cast<int>(k), 1) = static_cast<float>(bits[k].y);
    }
    cv::flann::Index index(pool, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_EUCLIDEAN);
    std::vector<size_t> dots;
    std::vector<int> partner;
    for (size_t i = 0; i < n; ++i) {
      const int32_t id = ids[i];
      if (id == kNoDotId || id < 0 || id >= maxId) continue;
      // List b holds bit capture b-1, so bit b-1 of the code word must be set.
      if (!((bitCodeWord(id, codeBits) >> (b - 1)) & 1)) continue;
      if (!(std::fabs(base[i].x) < 1e9 && std::fabs(base[i].y) < 1e9)) continue;
      std::vector<float> query = {static_cast<float>(base[i].x), static_cast<float>(base[i].y)};
      std::vector<int> found(1, -1);
      std::vector<float> squared(1, 0);
      index.knnSearch(query, found, squared, 1, cv::flann::SearchParams(cvflann::FLANN_CHECKS_UNLIMITED));
      if (found[0] < 0 || squared[0] > kBitPairRadius * kBitPairRadius) continue;
      dots.push_back(i);
      partner.push_back(found[0]);
    }
    if (dots.size() < static_cast<size_t>(kMinBitPairs)) continue;
    std::vector<double> dx, dy;
    for (size_t k = 0; k < dots.size(); ++k) {
      const cv::Point2d d = bits[static_cast<size_t>(partner[k])] - base[dots[k]];
      dx.push_back(d.x);
      dy.push_back(d.y);
    }
    const cv::Point2d shift(Median(dx), Median(dy));
    for (size_t k = 0; k < dots.size(); ++k) {
      const cv::Point2d moved = bits[static_cast<size_t>(partner[k])] - shift;
      if (cv::norm(moved - base[dots[k]]) > kBitPairTolerance) continue;
      sum[dots[k]] += moved;
      ++seen[dots[k]];
    }
  }
  for (size_t i = 0; i < n; ++i) base[i] = sum[i] / seen[i];
}

}  // namespace tessen
