#include "predistort/plane_maps.h"

#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "predistort/image_sampling.h"

namespace tessen {

namespace {

// The strip-by-strip remap, with red and blue maps computed a strip at a time by builders,
// against whole-image remaps through plane maps made from whole channel maps: rectangles that
// read rows beyond the strip they write (strips are rows 0..31, 32..63, ...) must give the same
// pixels.
TEST(RemapPlanes, StripsGiveTheSameImageAsWholeRemaps) {
  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(LoadHmdConfiguration(config, std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json", &error))
      << error;
  const int W = 90, H = 77, srcW = 120, srcH = 100;
  MapRequest request;
  request.W = W;
  request.H = H;
  request.srcW = srcW;
  request.srcH = srcH;
  request.flSourceImageFocalLengthInPixels = 60;
  cv::Mat green;
  ASSERT_TRUE(CreateChannelDistortionMap(green, config, kGreenChannel, request, &error)) << error;
  DistortionMapBuilder red, blue;
  ASSERT_TRUE(red.Prepare(config, kRedChannel, request, &error)) << error;
  ASSERT_TRUE(blue.Prepare(config, kBlueChannel, request, &error)) << error;
  ChannelMapSource channels[3];
  channels[kGreenChannel].whole = &green;
  channels[kRedChannel].builder = &red;
  channels[kBlueChannel].builder = &blue;
  // The oracle's red and blue maps held whole: a strip of them is a view, and a sample past its
  // last row reads the map's own next row.
  cv::Mat redWhole, blueWhole;
  ASSERT_TRUE(CreateChannelDistortionMap(redWhole, config, kRedChannel, request, &error)) << error;
  ASSERT_TRUE(CreateChannelDistortionMap(blueWhole, config, kBlueChannel, request, &error)) << error;
  ChannelMapSource wholeChannels[3];
  wholeChannels[kGreenChannel].whole = &green;
  wholeChannels[kRedChannel].whole = &redWhole;
  wholeChannels[kBlueChannel].whole = &blueWhole;

  ScanoutRects rects;
  for (int e = 0; e < 2; ++e) {
    // Red reads rows below the strip it writes (source rows 30..74 into rows 5..44), blue rows
    // above it.
    rects.redSrc[e] = {e * W + 2, 30, W - 5, 45};
    rects.redDst[e] = {e * W + 1, 5, W - 3, 40};
    rects.blueSrc[e] = {e * W, 0, W, H};
    rects.blueDst[e] = {e * W + 4, 30, W - 8, H - 33};
  }
  cv::Mat source(srcH, srcW, CV_8UC3);
  cv::randu(source, 0, 256);
  cv::Mat planes[3];
  SplitPlanes(source, planes);
  const cv::Scalar background(10, 20, 30, 0);

  for (bool chromatic : {false, true}) {
    for (bool scan : {false, true}) {
      PlaneMapPlan plans[3], wholePlans[3];
      MakePlanePlans(channels, chromatic, scan, rects, plans);
      MakePlanePlans(wholeChannels, chromatic, scan, rects, wholePlans);
      cv::Mat strips;
      RemapPlanes(planes, plans, green.size(), cv::INTER_LINEAR, background, strips);
      cv::Mat remapped[3];
      for (int p = 0; p < 3; ++p) {
        cv::remap(planes[p], remapped[p], WholePlaneMap(wholePlans[p], green.size()), cv::noArray(), cv::INTER_LINEAR,
                  cv::BORDER_CONSTANT, cv::Scalar(background[p]));
      }
      cv::Mat whole;
      cv::merge(remapped, 3, whole);
      ASSERT_EQ(strips.size(), whole.size());
      EXPECT_EQ(cv::norm(strips, whole, cv::NORM_INF), 0) << "chromatic " << chromatic << " scan " << scan;
    }
  }
  // The red plane map inside a destination rectangle, against the red map sampled at the
  // matching point of the source rectangle.
  PlaneMapPlan plans[3];
  MakePlanePlans(channels, true, true, rects, plans);
  const cv::Mat redPlane = WholePlaneMap(plans[2], green.size());
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = rects.redDst[e];
    const ScanoutArea& r = rects.redSrc[e];
    for (int y = int(d.y); y < int(d.y + d.height); ++y) {
      for (int x = int(d.x); x < int(d.x + d.width); ++x) {
        const float sx = float(r.width) * (float(x - d.x) / float(d.width)) + float(r.x);
        const float sy = float(r.height) * (float(y - d.y) / float(d.height)) + float(r.y);
        const cv::Vec2f want = bilinearVec2Sample(redWhole, sx, sy), got = redPlane.at<cv::Vec2f>(y, x);
        ASSERT_NEAR(got[0], want[0], 1e-3) << x << "," << y;
        ASSERT_NEAR(got[1], want[1], 1e-3) << x << "," << y;
      }
    }
  }

  // Without /chromatic or rectangles every plane is remapped through the green map itself.
  MakePlanePlans(channels, false, false, rects, plans);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(WholePlaneMap(plans[p], green.size()).data, green.data);
}

}  // namespace

}  // namespace tessen
