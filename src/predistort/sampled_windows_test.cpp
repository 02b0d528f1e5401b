/*
 * Checks four things. First, remapping only within SampledWindows gives exactly the pixels of a
 * whole cv::remap, for every interpolation and for 8-bit colour, 16-bit four-channel and grey
 * inputs. Second, narrower bands shrink the windowed area. Third, with borderInPlace a second
 * frame keeps the first frame's border. Fourth, a map that misses the input has no window.
 * FloatMap supplies the side-by-side map the first two tests share.
 */
#include "predistort/sampled_windows.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace tessen {
namespace {

// A side-by-side display of two 90 x 60 eyes, each showing a 40 x 30 input scaled up, turned
// and placed off centre, so that most of each eye lies beyond the input, partly by less than
// the interpolation's reach; a few map entries are far out or not numbers.
cv::Mat FloatMap() {
  cv::Mat map(60, 180, CV_32FC2);
  for (int y = 0; y < map.rows; ++y) {
    for (int x = 0; x < map.cols; ++x) {
      // ex is the column within each 90-wide eye, so both eyes get the same map and each band
      // finds two windows.
      const int ex = x % 90;
      // The map is affine: at ex 30 and y 25, u is 0 and v is (25 - 20) * 0.6 = 3.
      const double u = (ex - 30) * 0.7 + (y - 25) * 0.2, v = (y - 20) * 0.6 - (ex - 30) * 0.1;
      map.at<cv::Vec2f>(y, x) = cv::Vec2f(float(u), float(v));
    }
  }
  // These far-out and non-number entries must leave the windowed and the whole remap equal.
  map.at<cv::Vec2f>(5, 5) = cv::Vec2f(1e9f, -1e9f);
  map.at<cv::Vec2f>(6, 6) = cv::Vec2f(NAN, NAN);
  return map;
}

TEST(SampledWindows, WindowedRemapGivesTheWholeRemapsPixels) {
  cv::Mat input8(30, 40, CV_8UC3), input16(30, 40, CV_16UC4), grey(30, 40, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(input8, cv::RNG::UNIFORM, 0, 256);
  rng.fill(input16, cv::RNG::UNIFORM, 0, 65536);
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  const cv::Scalar border(11, 22, 33, 44);
  for (int interpolation : {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_LANCZOS4}) {
    cv::Mat map1, map2;
    cv::convertMaps(FloatMap(), cv::noArray(), map1, map2, CV_16SC2, interpolation == cv::INTER_NEAREST);
    const std::vector<cv::Rect> windows = SampledWindows(map1, 40, 30);
    // The 60 rows fit in one band of the default 64 rows, and the two eyes give one window each.
    ASSERT_EQ(windows.size(), 2u) << "one band: one per eye";
    const int eyesArea = windows[0].area() + windows[1].area();
    // The two windows must cover less than three quarters of the 180 x 60 output, that is, less
    // than 8100 pixels.
    EXPECT_LT(eyesArea, map1.size().area() * 3 / 4);
    // Bands of 7 rows follow the slanted outline of each eye's input.
    const std::vector<cv::Rect> banded = SampledWindows(map1, 40, 30, 4, 7);
    int bandedArea = 0;
    for (const cv::Rect& window : banded) bandedArea += window.area();
    // Seven-row bands must cut the area to under nine tenths of the single-band windows.
    EXPECT_LT(bandedArea, eyesArea * 9 / 10);
    for (const std::vector<cv::Rect>* cut : {&windows, &banded}) {
      for (const cv::Mat* input : {&input8, &input16, &grey}) {
        cv::Mat whole, windowed;
        cv::remap(*input, whole, map1, map2, interpolation, cv::BORDER_CONSTANT, border);
        RemapWindows(*input, windowed, map1, map2, *cut, interpolation, border);
        ASSERT_EQ(windowed.type(), whole.type());
        // A NORM_INF of 0 means no pixel differs in any channel.
        EXPECT_EQ(cv::norm(whole, windowed, cv::NORM_INF), 0.0)
            << "interpolation " << interpolation << ", " << cut->size() << " windows";
      }
    }
  }
}

TEST(SampledWindows, ASecondFrameIntoTheSameBufferKeepsTheBorder) {
  cv::Mat first(30, 40, CV_8UC3), second(30, 40, CV_8UC3);
  cv::RNG rng(8);
  rng.fill(first, cv::RNG::UNIFORM, 0, 256);
  rng.fill(second, cv::RNG::UNIFORM, 0, 256);
  cv::Mat map1, map2;
  cv::convertMaps(FloatMap(), cv::noArray(), map1, map2, CV_16SC2, false);
  const std::vector<cv::Rect> windows = SampledWindows(map1, 40, 30, 4, 7);
  const cv::Scalar border(5, 6, 7);
  cv::Mat buffer, whole;
  // The buffer starts empty, so this first call fills the border even though borderInPlace is
  // true.
  RemapWindows(first, buffer, map1, map2, windows, cv::INTER_LINEAR, border, true);  // a fresh buffer is filled
  // This call skips the fill, so the border must survive from the first frame.
  RemapWindows(second, buffer, map1, map2, windows, cv::INTER_LINEAR, border, true);
  cv::remap(second, whole, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
  EXPECT_EQ(cv::norm(whole, buffer, cv::NORM_INF), 0.0);
}

TEST(SampledWindows, AMapThatMissesTheInputHasNoWindow) {
  // Every entry points to (-50, 500), beyond the 40 x 30 input by far more than the reach of 4.
  cv::Mat map(20, 30, CV_32FC2, cv::Scalar(-50.0f, 500.0f));
  cv::Mat map1, map2;
  cv::convertMaps(map, cv::noArray(), map1, map2, CV_16SC2, false);
  EXPECT_TRUE(SampledWindows(map1, 40, 30).empty());
  cv::Mat input(30, 40, CV_8UC3, cv::Scalar(200, 200, 200)), output;
  // With no windows the whole output is the border colour.
  RemapWindows(input, output, map1, map2, {}, cv::INTER_LINEAR, cv::Scalar(1, 2, 3));
  EXPECT_EQ(output.at<cv::Vec3b>(10, 10), cv::Vec3b(1, 2, 3));
}

}  // namespace
}  // namespace tessen
