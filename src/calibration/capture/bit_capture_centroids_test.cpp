#include "calibration/capture/bit_capture_centroids.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#include "calibration/capture/dot_decoding.h"
#include "calibration/pattern/bit_code_images.h"

namespace tessen {

namespace {

// 200 dots on a 20-pixel grid, seen in the all-dots capture and in the bit captures that light
// them, each centroid off by noise of 0.4 px per axis, each bit capture shifted by its own
// shake: the mean comes closer to the truth by about sqrt of the photographs, the shakes taken
// out; an undecoded dot keeps its own centroid.
TEST(AverageCentroidsOverBitCaptures, AveragesTheNoiseAndTakesOutTheShake) {
  const int dots = 200, codeBits = bitCodeBits(dots);
  cv::RNG rng(3);
  std::vector<cv::Point2d> truth;
  std::vector<DotList> lists(static_cast<size_t>(codeBits) + 2);
  std::vector<int32_t> ids;
  for (int i = 0; i < dots; ++i) {
    truth.emplace_back(40 + 20 * (i % 20), 40 + 20 * (i / 20));
    lists[0].push_back(truth.back() + cv::Point2d(rng.gaussian(0.4), rng.gaussian(0.4)));
    ids.push_back(i == 7 ? kNoDotId : i);
  }
  for (int b = 0; b <= codeBits; ++b) {
    const cv::Point2d shake(rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0));
    for (int i = dots - 1; i >= 0; --i) {  // another order than the base dots'
      if ((bitCodeWord(i, codeBits) >> b) & 1) {
        lists[static_cast<size_t>(b) + 1].push_back(truth[i] + shake + cv::Point2d(rng.gaussian(0.4), rng.gaussian(0.4)));
      }
    }
    lists[static_cast<size_t>(b) + 1].emplace_back(900, 900);  // a stray spot pairs with nothing
  }
  const DotList before = lists[0];
  AverageCentroidsOverBitCaptures(lists, ids, codeBits);
  double errorBefore = 0, errorAfter = 0;
  for (int i = 0; i < dots; ++i) {
    errorBefore += std::pow(cv::norm(before[i] - truth[i]), 2);
    errorAfter += std::pow(cv::norm(lists[0][i] - truth[i]), 2);
  }
  EXPECT_EQ(lists[0][7], before[7]);
  // Each dot is lit in about half the 9 bit captures: about 5.5 photographs, RMS / 2.3.
  EXPECT_LT(std::sqrt(errorAfter / dots), 0.55 * std::sqrt(errorBefore / dots));
}

}  // namespace

}  // namespace tessen
