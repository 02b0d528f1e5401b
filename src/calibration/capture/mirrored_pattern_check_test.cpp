#include "calibration/capture/mirrored_pattern_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessen {

namespace {

// A 10 x 10 grid of pattern dots (y up) seen by a camera (y down) turned by `angle`, with the
// pattern's x flipped when `mirrored`, and a barrel bend; `wrong` dots get another dot's place.
ChannelCorrespondences Seen(double angle, bool mirrored, int wrong) {
  ChannelCorrespondences dots;
  for (int i = 0; i < 100; ++i) {
    const cv::Point2d p(100.0 + 40 * (i % 10), 100.0 + 40 * (i / 10));
    const double x = (mirrored ? 500 - p.x : p.x) - 280, y = -(p.y - 280);  // y up -> y down
    const double bend = 1 - 1e-6 * (x * x + y * y);
    const double c = std::cos(angle), s = std::sin(angle);
    dots.patternPoints.push_back(p);
    dots.imagePoints.emplace_back(960 + 0.5 * bend * (c * x - s * y), 540 + 0.5 * bend * (s * x + c * y));
    dots.patternIds.push_back(i);
  }
  for (int k = 0; k < wrong; ++k) std::swap(dots.imagePoints[static_cast<size_t>(k)], dots.imagePoints[99 - k]);
  return dots;
}

TEST(DotsSeenMirrored, TellsAMirroredPatternFromATurnedOne) {
  for (const double angle : {0.0, 0.3, M_PI / 2, M_PI, -2.0}) {
    SCOPED_TRACE(angle);
    EXPECT_FALSE(DotsSeenMirrored(Seen(angle, false, 0)));
    EXPECT_TRUE(DotsSeenMirrored(Seen(angle, true, 0)));
    EXPECT_TRUE(DotsSeenMirrored(Seen(angle, true, 10)));  // a few wrong IDs left in change nothing
  }
  ChannelCorrespondences few = Seen(0, true, 0);
  few.patternPoints.resize(kMirrorCheckMinDots - 1);
  few.imagePoints.resize(kMirrorCheckMinDots - 1);
  EXPECT_FALSE(DotsSeenMirrored(few));  // too few to tell
}

}  // namespace

}  // namespace tessen
