#include "base/plot_axes.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace tessen {

namespace {

TEST(NiceTicks, StepsOfOneTwoFiveWithinTheRange) {
  struct Case {
    double lo, hi;
    int maxCount;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0, 1920, 12, {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800}},
      {0, 1920, 5, {0, 500, 1000, 1500}},
      {0, 96, 3, {0, 50}},
      {0.003, 0.021, 4, {0.005, 0.01, 0.015, 0.02}},
      {-3, 3, 7, {-3, -2, -1, 0, 1, 2, 3}},
      {5, 5, 3, {5}},
      {2, 1, 3, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = NiceTicks(c.lo, c.hi, c.maxCount);
    ASSERT_EQ(ticks.size(), c.expected.size()) << c.lo << " " << c.hi << " " << c.maxCount;
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.expected[i], 1e-12);
  }
}

TEST(ColourScale, LogScaleRunsFromItsFloorToTheDecadeAboveTheMaximum) {
  const ColourScale walkthrough = LogScaleUpTo(117.6);
  EXPECT_TRUE(walkthrough.logarithmic);
  EXPECT_DOUBLE_EQ(walkthrough.high, 1000.0);
  EXPECT_DOUBLE_EQ(walkthrough.low, 1e-3);
  EXPECT_NEAR(walkthrough.Position(0.01), 1.0 / 6.0, 1e-12);  // hundredths of a pixel still show
  EXPECT_NEAR(walkthrough.Position(1.0), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(walkthrough.Position(0.0), 0.0);  // below low and zero alike take the bottom
  EXPECT_DOUBLE_EQ(walkthrough.Position(NAN), 0.0);
  EXPECT_DOUBLE_EQ(walkthrough.Position(5000.0), 1.0);
  EXPECT_NE(walkthrough.Colour(0.01), walkthrough.Colour(0.0));
  EXPECT_DOUBLE_EQ(LogScaleUpTo(0.03).high, 0.1);
  EXPECT_DOUBLE_EQ(LogScaleUpTo(100.0).high, 100.0);
  const ColourScale none = LogScaleUpTo(0.0, 0.5);
  EXPECT_DOUBLE_EQ(none.low, 0.5);
  EXPECT_DOUBLE_EQ(none.high, 5.0);
}

TEST(ColourScale, ClippedScaleEndsAtTheRoundedPercentileOfTheMaskedValues) {
  cv::Mat values(10, 10, CV_32F);
  for (int i = 0; i < 100; ++i) values.at<float>(i) = float(i);  // 0..99
  values.at<float>(99) = NAN;
  EXPECT_DOUBLE_EQ(ClippedLinearScale(values, 90).high, 100.0);  // p90 = 88 -> 100
  cv::Mat mask = cv::Mat::zeros(10, 10, CV_8U);
  mask.rowRange(0, 2).setTo(255);  // values 0..19
  EXPECT_DOUBLE_EQ(ClippedLinearScale(values, 90, mask).high, 20.0);  // p90 = 17 -> 20
  EXPECT_DOUBLE_EQ(ClippedLinearScale(cv::Mat::zeros(3, 3, CV_32F), 95).high, 1.0);
  const ColourScale s = ClippedLinearScale(values, 90);
  EXPECT_EQ(s.Colour(100.0), s.Colour(1e6));  // beyond the clip: the top colour
  EXPECT_NE(s.Colour(0.0), s.Colour(100.0));
}

TEST(ContrastRatio, FollowsTheLuminanceOfTheColours) {
  EXPECT_NEAR(ContrastRatio(cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(cv::Scalar(10, 200, 30), cv::Scalar(10, 200, 30)), 1.0, 1e-12);
  // Green is far lighter than blue at the same sample value.
  EXPECT_GT(ContrastRatio(cv::Scalar(0, 255, 0), cv::Scalar(0, 0, 0)),
            ContrastRatio(cv::Scalar(255, 0, 0), cv::Scalar(0, 0, 0)));
}

// The axes draw on the outline and in the margins, never inside the display area; the outline
// of a disc runs along its edge, not through its middle.
TEST(DisplayAxes, TicksAndLabelsStayOutsideTheDisplayAndTheOutlineFollowsTheArea) {
  const int W = 200, H = 100;
  const DisplayPlacement place = PlaceDisplay(W, H, 0, kAxisMarginTop, 472);
  EXPECT_DOUBLE_EQ(place.scale, 2.0);
  EXPECT_EQ(AxesHeight(place), 200 + kAxisMarginBottom);
  cv::Mat canvas(kAxisMarginTop + AxesHeight(place), 472, CV_8UC3, cv::Scalar(0, 0, 0));
  DrawDisplayAxes(canvas, place, cv::Scalar(255, 255, 255));
  const cv::Rect area = place.Area();
  EXPECT_EQ(area, cv::Rect(kAxisMarginLeft, kAxisMarginTop, 400, 200));
  cv::Mat grey;
  cv::cvtColor(canvas, grey, cv::COLOR_BGR2GRAY);
  const cv::Rect inside(area.x + 2, area.y + 2, area.width - 4, area.height - 4);
  EXPECT_EQ(cv::countNonZero(grey(inside)), 0);
  EXPECT_GT(cv::countNonZero(grey(cv::Rect(0, 0, kAxisMarginLeft - 2, canvas.rows))), 50);       // y labels
  EXPECT_GT(cv::countNonZero(grey(cv::Rect(0, area.br().y + 2, canvas.cols, kAxisMarginBottom - 2))), 50);  // x

  cv::Mat mask = cv::Mat::zeros(H, W, CV_8U);
  cv::circle(mask, cv::Point(100, 50), 30, cv::Scalar(255), cv::FILLED);
  cv::Mat outlined(canvas.size(), CV_8UC3, cv::Scalar(0, 0, 0));
  DrawAreaOutline(outlined, place, mask, cv::Scalar(0, 0, 255), 1);
  const cv::Point2d centre = place.ToPicture(100.5, 50.5);
  EXPECT_EQ(outlined.at<cv::Vec3b>(int(centre.y), int(centre.x)), cv::Vec3b(0, 0, 0));
  int onEdge = 0;
  for (int k = 0; k < 8; ++k) {
    const double a = k * CV_PI / 4;
    const cv::Point2d edge = place.ToPicture(100.5 + 30.5 * std::cos(a), 50.5 + 30.5 * std::sin(a));
    const cv::Rect near(int(edge.x) - 2, int(edge.y) - 2, 5, 5);
    cv::Mat part;
    cv::cvtColor(outlined(near), part, cv::COLOR_BGR2GRAY);
    onEdge += cv::countNonZero(part) > 0;
  }
  EXPECT_EQ(onEdge, 8);
}

// The font has no degree sign (its UTF-8 bytes would come out as "??"): a ring is drawn in its
// place, raised to the top of the digits, and the measured size covers all the ink.
TEST(PlotText, DegreeSignIsARaisedRingWithinTheMeasuredSize) {
  for (double scale : {0.4, 0.5, 1.0}) {
    int baseline = 0;
    const cv::Size plain = PlotTextSize("110", scale), withSign = PlotTextSize("110\xC2\xB0", scale, &baseline);
    EXPECT_EQ(withSign.height, plain.height);
    EXPECT_GT(withSign.width, plain.width + 2);
    cv::Mat canvas(withSign.height + baseline + 20, withSign.width + 20, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Point origin(10, 10 + withSign.height);
    PutPlotText(canvas, "110\xC2\xB0", origin, scale, cv::Scalar(255, 255, 255));
    cv::Mat grey;
    cv::cvtColor(canvas, grey, cv::COLOR_BGR2GRAY);
    const cv::Rect measured(origin.x - 1, origin.y - withSign.height - 1, withSign.width + 2,
                            withSign.height + baseline + 2);
    EXPECT_EQ(cv::countNonZero(grey), cv::countNonZero(grey(measured))) << scale;
    // The ring: ink right of the digits in the upper half only.
    const int right = origin.x + plain.width + 1;
    const cv::Rect upper(right, measured.y, measured.br().x - right, withSign.height / 2 + 1);
    const cv::Rect lower(right, origin.y - withSign.height / 3, measured.br().x - right, withSign.height / 3 + baseline);
    EXPECT_GT(cv::countNonZero(grey(upper)), 3) << scale;
    EXPECT_EQ(cv::countNonZero(grey(lower)), 0) << scale;
  }
}

}  // namespace

}  // namespace tessen
