/*
 * Checks the dot placement against fixed expectations. It compares the uniform draw with
 * std::generate_canonical, and two small placements with their known dots and progress lines. It
 * compares a set of areas with placeDotsByFullScan's dots and log, and checks the count of
 * candidate positions, the two refusals and the stable centre sort. The PlaceDots fixture turns
 * the verbose console on around each test, so captured stdout holds exactly the lines placeDots
 * prints.
 */
#include "calibration/pattern/dot_pattern_generation.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "calibration/pattern/testing/dot_placement_reference.h"

namespace tessen {

namespace {

// Builds the expected dot lists from {x, y} pairs, so they can be compared with pattern.dots by
// EXPECT_EQ.
std::vector<cv::Point2d> Points(std::initializer_list<std::pair<double, double>> xy) {
  std::vector<cv::Point2d> points;
  for (const auto& p : xy) points.emplace_back(p.first, p.second);
  return points;
}

// The lines of the passes that place dots `from` to `to`, both included: FoundLines(1, 5) is five
// lines, "found 1 points\n" to "found 5 points\n".
std::string FoundLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "found " + std::to_string(i) + " points\n";
  return text;
}

// Both generators share a seed. The per-draw equality holds because generate_canonical<double, 53>
// over a 32-bit mt19937 also takes ceil(53 / 32) = 2 outputs per draw, lowest first.
TEST(CanonicalUniform, MatchesTheStandardLibraryBelowOneAndKeepsOneItself) {
  std::mt19937 ours(916724239u);
  std::mt19937 standard(916724239u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(canonicalUniform(ours), (std::generate_canonical<double, 53>(standard))) << "draw " << i;
  }
  EXPECT_EQ(canonicalUniformFromOutputs(0, 0), 0.0);
  // a is the low word: 1 / 2^64.
  EXPECT_EQ(canonicalUniformFromOutputs(1, 0), std::ldexp(1.0, -64));
  // b is weighted by 2^32: 2^32 / 2^64 = 2^-32.
  EXPECT_EQ(canonicalUniformFromOutputs(0, 1), std::ldexp(1.0, -32));
  // Two all-ones outputs round up to 2^64: exactly 1.0 (libstdc++ would return 1 - 2^-53).
  EXPECT_EQ(canonicalUniformFromOutputs(0xFFFFFFFFu, 0xFFFFFFFFu), 1.0);
  // The sum is 2^64 - 1024, halfway between the neighbouring doubles 2^64 - 2048 and 2^64 (spacing
  // 2048 there). Ties-to-even picks 2^64, so the quotient is 1.0.
  EXPECT_EQ(canonicalUniformFromOutputs(0xFFFFFC00u, 0xFFFFFFFFu), 1.0);  // a tie, to even
  // The sum is 2^64 - 2048, which a double holds exactly, so the quotient is 1 - 2^-53.
  EXPECT_EQ(canonicalUniformFromOutputs(0xFFFFF800u, 0xFFFFFFFFu), 1.0 - std::ldexp(1.0, -53));
}

// The placement's progress lines ("found N points", "new dist limit: ...") are what /verbose
// shows; these tests read them.
class PlaceDots : public ::testing::Test {
 protected:
  void SetUp() override { SetVerboseConsole(true); }
  // Switched off again so that later tests print no progress lines.
  void TearDown() override { SetVerboseConsole(false); }
};

TEST_F(PlaceDots, SmallWorkedExamplePlacesAndSortsTheKnownDots) {
  DotPattern pattern;
  testing::internal::CaptureStdout();
  std::string error;
  // L starts at 0.2 * 80 = 16, so L^2 = 256. Five "found" lines and no "new dist limit" line mean
  // every pass's best distance exceeded 256. With margin 10, x candidates lie in 10.5..89.5.
  EXPECT_TRUE(placeDots(pattern, 100, 80, 5, 10.0f, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), FoundLines(1, 5));
  EXPECT_EQ(pattern.width, 100);
  EXPECT_EQ(pattern.height, 80);
  EXPECT_EQ(pattern.dots, Points({{71.5, 20.5}, {10.5, 67.5}, {14.5, 11.5}, {87.5, 69.5}, {48.5, 53.5}}));

  sortDotsFromCentre(pattern);
  // The centre is (50, 40). The keys are 184.5 for (48.5, 53.5), 842.5 for (71.5, 20.5), 2072.5
  // for (14.5, 11.5), 2276.5 for (87.5, 69.5) and 2316.5 for (10.5, 67.5).
  EXPECT_EQ(pattern.dots, Points({{48.5, 53.5}, {71.5, 20.5}, {14.5, 11.5}, {87.5, 69.5}, {10.5, 67.5}}));
}

TEST_F(PlaceDots, ShrinkingLimitWorkedExamplePrintsSixtyTwoLines) {
  DotPattern pattern;
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_TRUE(placeDots(pattern, 40, 40, 60, 0.0f, &error));
  EXPECT_EQ(pattern.dots.size(), 60u);
  // L = 0.2 * 40 = 8. After 21 dots a pass fails, and L becomes 5.6, printed with %lf as 5.600000.
  // After 16 more it becomes 0.7 * 5.6 = 3.92. That makes 60 found lines plus two limit lines.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), FoundLines(1, 21) + "new dist limit: 5.600000\n" +
                                                        FoundLines(22, 37) + "new dist limit: 3.920000\n" +
                                                        FoundLines(38, 60));
  // With margin 0 and u below 1, floor(u * 40) runs from 0 to 39, so the centres lie in 0.5..39.5.
  for (const cv::Point2d& dot : pattern.dots) {
    EXPECT_TRUE(dot.x >= 0.5 && dot.x <= 39.5 && dot.y >= 0.5 && dot.y <= 39.5) << dot;
  }
}

// The grid search must give the very dots, order and lines of the plain scan: small and thin
// areas, margin 0 and fractional margins, areas filled to the last position (L shrinks many
// times, down to below one pixel) and a negative-span margin.
TEST_F(PlaceDots, GridSearchGivesTheSameResultAsTheFullScan) {
  struct Case {
    int W, H, N;
    float m;
  };
  // 17 x 9 = 153 and, with margin 2, 21 x 21 = 441 are every candidate position. Margin 7 on 12 x
  // 10 crosses, giving a negative span with 3 x 5 positions.
  const Case cases[] = {
      {100, 80, 5, 10.0f}, {40, 40, 60, 0.0f}, {17, 9, 153, 0.0f},  {25, 25, 441, 2.0f},
      {64, 48, 300, 3.5f}, {300, 7, 150, 0.0f}, {1, 1, 1, 0.0f},     {9, 9, 16, 2.5f},
      {12, 10, 4, 7.0f},   {2160, 1200, 400, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << ", " << c.N << " dots, margin " << c.m);
    // The reference's dots and printed log are compared below with the grid placement's dots and
    // captured stdout.
    const ReferencePlacement expected = placeDotsByFullScan(c.W, c.H, c.N, c.m);
    DotPattern pattern;
    testing::internal::CaptureStdout();
    std::string error;
    EXPECT_TRUE(placeDots(pattern, c.W, c.H, c.N, c.m, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.log);
    EXPECT_EQ(pattern.dots, expected.dots);
  }
}

TEST_F(PlaceDots, CountsTheDistinctPositionsInsideTheMargins) {
  struct Case {
    int W, H;
    float m;
    long long positions;
  };
  // 100 x 80 with margin 10: x gives ceil(90) - floor(10) = 80 pixels and y gives 70 - 10 = 60. 0
  // x 0 with margin 0 has equal edges, which gives one pixel per axis. A NaN margin gives 0 per
  // axis.
  const Case cases[] = {
      {100, 80, 10.0f, 80 * 60},
      {40, 40, 0.0f, 1600},
      {10, 10, 0.5f, 100},       // 0.5 .. 9.5 on both axes
      {7, 5, 1.75f, 5 * 3},      // x: floor of 1.75 .. 5.25, y: floor of 1.75 .. 3.25
      {10, 10, 5.0f, 1},         // margins meet: every candidate is (5.5, 5.5)
      {10, 10, 6.0f, 3 * 3},     // margins cross: 4.5 .. 6.5
      {0, 0, 0.0f, 1},
      {10, 10, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countCandidatePositions(c.W, c.H, c.m), c.positions) << c.W << " x " << c.H << ", margin " << c.m;
  }
}

TEST_F(PlaceDots, RefusesMoreDotsThanPositionsInsteadOfLoopingForever) {
  DotPattern pattern;
  pattern.dots = Points({{1, 1}});
  std::string error;
  testing::internal::CaptureStdout();
  // 17 x 9 with margin 0 has exactly 153 positions, so 154 is refused before any pass. The preset
  // dot is gone because placeDots clears the list first.
  EXPECT_FALSE(placeDots(pattern, 17, 9, 154, 0.0f, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller prints the message
  EXPECT_EQ(error, "ERROR:  Cannot place 154 dots: only 153 distinct positions inside the margins.");
  EXPECT_TRUE(pattern.dots.empty());

  testing::internal::CaptureStdout();
  // float(100 - 1e30) - 1e30 is about -2e30, so the candidates fall far outside +-2^31. %g prints
  // the margin as 1e+30.
  EXPECT_FALSE(placeDots(pattern, 100, 100, 1, 1e30f, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, "ERROR:  A margin of 1e+30 does not fit a pattern of 100 x 100 pixels.");
}

TEST_F(PlaceDots, NoDotsWantedGivesAnEmptyPatternSilently) {
  // Zero and negative counts both return true before any range check, yet width and height are
  // still set.
  for (int n : {0, -3}) {
    DotPattern pattern;
    pattern.dots = Points({{1, 1}});
    testing::internal::CaptureStdout();
    std::string error;
    EXPECT_TRUE(placeDots(pattern, 30, 20, n, 0.0f, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(pattern.dots.empty());
    EXPECT_EQ(pattern.width, 30);
    EXPECT_EQ(pattern.height, 20);
  }
}

// The centre is (2, 2). Three dots have key 0.5 and three have key 4.5. Within each group the
// stable sort keeps the input order.
TEST(SortDotsFromCentre, DotsAtEqualDistanceKeepTheirOrder) {
  DotPattern pattern;
  pattern.width = 4;
  pattern.height = 4;
  pattern.dots = Points({{3.5, 3.5}, {2.5, 1.5}, {0.5, 0.5}, {1.5, 1.5}, {1.5, 2.5}, {3.5, 0.5}});
  sortDotsFromCentre(pattern);
  EXPECT_EQ(pattern.dots, Points({{2.5, 1.5}, {1.5, 1.5}, {1.5, 2.5}, {3.5, 3.5}, {0.5, 0.5}, {3.5, 0.5}}));
}

}  // namespace

}  // namespace tessen
