/*
 * Checks the video plane helpers against independent references. IsRemappablePixelFormat is tested
 * on a table of accepted and rejected formats. PlaneValuesOfRgb is compared with what libswscale
 * writes when it converts a flat RGB frame into each format. SubsampledPlaneMap for a 4:2:0 chroma
 * plane is compared with the full-size map, sampled at each chroma site and shifted into chroma
 * coordinates. That full map comes from CreateDistortionMaps, and the green DistortionMapBuilder
 * is prepared from the same configuration and request, so the two must agree.
 */
#include "video/video_planes.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"

namespace tessen {

namespace {

// The accepted cases are planar YUV and GBR formats of several depths; the rejected ones are
// semi-planar (NV12, P010), alpha, packed RGB, big-endian, grey and palette formats.
TEST(VideoPlanes, RemappableFormatsArePlanarThreeComponentLittleEndian) {
  const struct {
    AVPixelFormat format;
    bool remappable;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, true},    {AV_PIX_FMT_YUV422P10LE, true}, {AV_PIX_FMT_YUV444P16LE, true},
      {AV_PIX_FMT_GBRP, true},       {AV_PIX_FMT_GBRP12LE, true},    {AV_PIX_FMT_NV12, false},
      {AV_PIX_FMT_P010LE, false},    {AV_PIX_FMT_YUVA420P, false},   {AV_PIX_FMT_RGB24, false},
      {AV_PIX_FMT_YUV420P10BE, false}, {AV_PIX_FMT_GRAY8, false},    {AV_PIX_FMT_PAL8, false},
  };
  // The format's name is streamed into each failure, so a mismatch says which case failed.
  for (const auto& c : cases)
    EXPECT_EQ(IsRemappablePixelFormat(c.format), c.remappable) << av_get_pix_fmt_name(c.format);
}

// The background colour in the planes' values is what FFmpeg's own converter makes of that RGB
// colour, for each matrix, range and depth.
TEST(VideoPlanes, BackgroundValuesAreTheConvertersOwn) {
  const struct {
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
  } cases[] = {
      {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
      {AV_PIX_FMT_YUV444P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_GBRP, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG},
  };
  const int colours[][3] = {{0, 0, 0}, {255, 0, 0}, {40, 200, 90}, {255, 255, 255}};
  for (const auto& c : cases) {
    for (const auto& rgb : colours) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(rgb[0]) + " " +
                   std::to_string(rgb[1]) + " " + std::to_string(rgb[2]));
      AVFrame* in = av_frame_alloc();
      AVFrame* out = av_frame_alloc();
      in->format = AV_PIX_FMT_RGB24;
      out->format = c.format;
      in->width = out->width = in->height = out->height = 8;
      ASSERT_EQ(av_frame_get_buffer(in, 0), 0);
      ASSERT_EQ(av_frame_get_buffer(out, 0), 0);
      // Every pixel of the 8 x 8 input holds the same colour, so any output sample holds the
      // converted colour; the centre sample (4, 4) is the one read.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          for (int k = 0; k < 3; ++k) in->data[0][y * in->linesize[0] + 3 * x + k] = uint8_t(rgb[k]);
      // Input and output have the same size, so nothing is scaled; SWS_ACCURATE_RND asks the
      // converter for its more exact rounding.
      SwsContext* sws = sws_getContext(8, 8, AV_PIX_FMT_RGB24, 8, 8, c.format, SWS_POINT | SWS_ACCURATE_RND,
                                       nullptr, nullptr, nullptr);
      ASSERT_NE(sws, nullptr);
      // Planar RGB has no YUV matrix, so the default coefficients are passed; for every other case
      // the AVColorSpace value selects the converter's matrix.
      const int* matrix = sws_getCoefficients(c.space == AVCOL_SPC_RGB ? SWS_CS_DEFAULT : int(c.space));
      // The source RGB is full range (1); the destination is full (1) for AVCOL_RANGE_JPEG and
      // limited (0) otherwise; brightness 0 with contrast and saturation of 1 << 16 (1.0 in 16.16
      // fixed point) leave the colour unchanged.
      sws_setColorspaceDetails(sws, matrix, 1, matrix, c.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
      sws_scale(sws, in->data, in->linesize, 0, 8, out->data, out->linesize);
      sws_freeContext(sws);
      const cv::Scalar planes = PlaneValuesOfRgb(rgb[0], rgb[1], rgb[2], c.format, c.space, c.range);
      for (int p = 0; p < 3; ++p) {
        const cv::Mat plane = PlaneOf(out, p);
        // The sample is read at the plane's own depth: uint8_t for 8-bit formats, uint16_t for
        // deeper ones.
        const double converted = plane.depth() == CV_8U ? plane.at<uint8_t>(4, 4) : plane.at<uint16_t>(4, 4);
        // The converter rounds in fixed point: a step off at most (four at 10 bits).
        EXPECT_NEAR(planes[p], converted, plane.depth() == CV_8U ? 1 : 4) << "plane " << p;
      }
      av_frame_free(&in);
      av_frame_free(&out);
    }
  }
}

// A chroma sample shows what the luma map shows at the luma position it stands at, moved into
// the source's chroma plane by the same siting: on a smooth map, the full map sampled between
// its pixels there, in both eyes.
TEST(VideoPlanes, SubsampledMapFollowsTheLumaMapAtTheChromaSites) {
  // Both eyes get a 40 x 30 target and the same small cubic term, a smooth map, so bilinear
  // sampling between its pixels lands within 0.01 of the exact value.
  HmdConfiguration config;
  config.device.eye_target_width_in_pixels = 40;
  config.device.eye_target_height_in_pixels = 30;
  config.device.num_windows = 1;
  for (EyeCalibration& eye : config.eyes) {
    eye.distortion.type = DISTORT_POLY3;
    eye.distortion.coeffs[0] = 0.2;
  }
  MapRequest request;
  request.W = 40;
  request.H = 30;
  request.srcW = 64;
  request.srcH = 48;
  request.flSourceImageFocalLengthInPixels = 40;
  cv::Mat luma;
  std::string error;
  ASSERT_TRUE(CreateDistortionMaps(luma, config, request, &error)) << error;
  DistortionMapBuilder green;
  ASSERT_TRUE(green.Prepare(config, kGreenChannel, request, &error)) << error;
  // {0, 0.5} is MPEG-2's left siting (on the luma column, between two rows); {0.5, 0.5} is centred
  // between four luma samples.
  const double sitings[2][2] = {{0, 0.5}, {0.5, 0.5}};
  for (const auto& s : sitings) {
    SCOPED_TRACE("siting " + std::to_string(s[0]) + " " + std::to_string(s[1]));
    const cv::Mat chroma = SubsampledPlaneMap(green, 40, 30, 1, 1, s[0], s[1]);
    // The display is 2W x H = 80 x 30; halved both ways, the chroma map is 40 x 15.
    ASSERT_EQ(chroma.size(), cv::Size(40, 15));
    for (int cy = 0; cy < chroma.rows; ++cy) {
      for (int cx = 0; cx < chroma.cols; ++cx) {
        // Chroma sample (cx, cy) stands at luma (2cx + sitingX, 2cy + sitingY); for example cx 3,
        // cy 2 with siting (0, 0.5) is luma (6, 4.5).
        const float X = float(2 * cx + s[0]), Y = float(2 * cy + s[1]);
        // Not across the seam between the eyes, where the sampler would mix them.
        if (int(X) == 39) continue;
        const cv::Vec2f full = bilinearVec2Sample(luma, X, Y);
        // The map's source position is moved into the chroma plane by the same siting, (value -
        // siting) / 2: a source x of 10.5 with sitingX 0.5 gives chroma x 5.
        const cv::Vec2f expected((full[0] - float(s[0])) / 2, (full[1] - float(s[1])) / 2);
        const cv::Vec2f got = chroma.at<cv::Vec2f>(cy, cx);
        ASSERT_NEAR(got[0], expected[0], 0.01) << cx << " " << cy;
        ASSERT_NEAR(got[1], expected[1], 0.01) << cx << " " << cy;
      }
    }
  }
}

}  // namespace

}  // namespace tessen
