#include "predistort/input_visibility.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessen {

namespace {

// A 4 x 8 map whose every element holds `value`, but for the first `spread` elements of row 0,
// which hold (k, 0) for k = 0 .. spread-1.
cv::Mat Map(cv::Vec2f value, int spread = 0) {
  cv::Mat map(4, 8, CV_32FC2, cv::Scalar(value[0], value[1]));
  for (int k = 0; k < spread; ++k) map.at<cv::Vec2f>(0, k) = cv::Vec2f(float(k), 0.0f);
  return map;
}

TEST(MeasureMapCoverage, CountsOutputPixelsOnTheInputAndTheDistinctInputPixelsUpToTheLimit) {
  struct Case {
    cv::Mat map;
    int limit;
    long long outputPixels;
    int inputPixels;
  };
  const Case cases[] = {
      {Map({-1, -1}), 16, 0, 0},            // no source position anywhere
      {Map({5, 5}), 16, 32, 1},             // the focal length 0 map: one pixel everywhere
      {Map({9.4f, 9.4f}), 16, 32, 1},       // rounds to the last pixel
      {Map({9.6f, 5}), 16, 0, 0},           // rounds beyond it
      {Map({-0.6f, 5}), 16, 0, 0},
      {Map({std::nanf(""), 5}), 16, 0, 0},
      {Map({-1, -1}, 8), 16, 8, 8},         // (0, 0) .. (7, 0)
      {Map({-1, -1}, 8), 5, 8, 5},          // stops counting input pixels at the limit
      {Map({2, 0}, 8), 16, 32, 8},          // repeats are one pixel
  };
  for (const Case& c : cases) {
    const MapCoverage coverage = MeasureMapCoverage(c.map, 10, 10, c.limit);
    EXPECT_EQ(coverage.outputPixels, c.outputPixels);
    EXPECT_EQ(coverage.inputPixels, c.inputPixels);
  }
  // Told to stop once the input is shown, the scan ends after the row where it is: 8 of 32.
  EXPECT_EQ(MeasureMapCoverage(Map({2, 0}, 8), 10, 10, 5, true).outputPixels, 8);
  EXPECT_EQ(MeasureMapCoverage(Map({5, 5}), 10, 10, 16, true).outputPixels, 32) << "never shown: whole";
}

TEST(CheckInputVisible, RefusesBackgroundOnlyAndAFewPixelsBlownUpButNotASmallPicture) {
  MapRequest request;
  request.flSourceImageFocalLengthInPixels = 100;
  std::string error;
  cv::Mat map(100, 200, CV_32FC2, cv::Scalar(-1, -1));
  // Three output pixels on the input: nothing to see.
  for (int k = 0; k < 3; ++k) map.at<cv::Vec2f>(0, k) = {float(k), 0};
  EXPECT_FALSE(CheckInputVisible(map, 50, 50, request, "in.png", &error));
  EXPECT_EQ(error.rfind("ERROR:  No pixel of the input is visible ( in.png ).\n    the image lies outside the view", 0),
            0u)
      << error;
  // A 5 x 5 corner of the output showing 25 input pixels: a small picture.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) map.at<cv::Vec2f>(y, x) = {float(x), float(y)};
  EXPECT_TRUE(CheckInputVisible(map, 50, 50, request, "in.png", &error));
  // The same 25 input pixels over the whole output: blown up.
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) map.at<cv::Vec2f>(y, x) = {float(x % 5), float(y % 5)};
  EXPECT_FALSE(CheckInputVisible(map, 50, 50, request, "in.png", &error));
  EXPECT_NE(error.find("25 of its pixels fill 20000 display pixels: the focal length ( 100 pixels ) is far too small"),
            std::string::npos)
      << error;
  // A 5 x 5 input shown whole over the same output is a picture, however large.
  EXPECT_TRUE(CheckInputVisible(map, 5, 5, request, "icon.png", &error));
}

}  // namespace

}  // namespace tessen
