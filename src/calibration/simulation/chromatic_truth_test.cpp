// /chromatic checked against the capture simulator's forward model of a headset whose colour
// channels differ: white dots pre-distorted per channel must be seen by all three channels in
// the same direction; without /chromatic they are not (the lens's colour fringe).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "calibration/simulation/capture_simulator.h"
#include "predistort/predistort_image.h"

namespace tessen {

namespace {

constexpr int kW = 400, kH = 400;           // one eye's display
constexpr int kSrcW = 640, kSrcH = 400;     // the source image
constexpr float kFocal = 400;               // source pixels per unit tangent
constexpr double kFx = 340, kFy = 336;      // the display's green pinhole, display px per unit tangent
constexpr double kCx = 205.5, kCy = 196.25;  // its centre, display pixels, rows downward

// The truth headset: per channel (red, green, blue) a lens model and a sub-pixel offset of the
// projection centre, as the calibration fits them.
struct TruthChannel {
  double coeffs[3];
  double offset[2];
};
const TruthChannel kTruth[3] = {
    {{-0.16, 0.018, -0.004}, {0.6, -0.4}},
    {{-0.18, 0.020, -0.005}, {0.0, 0.0}},
    {{-0.20, 0.023, -0.006}, {-0.7, 0.5}},
};

// The simulator's eye of the truth headset, each model centred on its channel's projection
// centre as the calibration exports it.
SimulatedEye TruthEye() {
  SimulatedEye eye;
  eye.focus[0] = kFx;
  eye.focus[1] = kFy;
  eye.pctr[0] = kCx;
  eye.pctr[1] = kCy;
  for (int c = 0; c < 3; ++c) {
    eye.subpixelOffsets[c][0] = kTruth[c].offset[0];
    eye.subpixelOffsets[c][1] = kTruth[c].offset[1];
    eye.models[c].type = DISTORT_DPOLY3;
    for (int k = 0; k < 3; ++k) eye.models[c].coeffs[k] = kTruth[c].coeffs[k];
  }
  SetModelCentresFromPinholes(eye, kW, kH);
  return eye;
}

// The direction (tangents, x right, y up) that channel c shows at display point (x, y) (rows
// downward, the map's pixel coordinates, whose model input the pattern point (x, H - y) gives):
// the simulator's ray for that pattern point, in the frame of a camera looking straight in.
cv::Point2d TruthDirection(const SimulatedEye& eye, int c, double x, double y) {
  double xc = 0, yc = 0;
  EXPECT_TRUE(PatternDotToCamera(eye, c, cv::Point2d(x, kH - y), kW, kH, xc, yc));
  return {xc, -yc};  // the simulator's y_c grows downward
}

std::string Number(double v) {
  std::ostringstream s;
  s << std::setprecision(17) << v;
  return s.str();
}

// The HMD file of the truth headset as the calibration writes it: intrinsics N K M of the
// green pinhole, each channel's model with its centre at its own projection centre.
std::string TruthHmdJson(const SimulatedEye& truth) {
  std::string models;
  const char* keys[3] = {"distortion_red", "distortion", "distortion_blue"};
  for (int c = 0; c < 3; ++c) {
    const DistortionModel& m = truth.models[c];
    models += std::string(c ? ", " : "") + "\"" + keys[c] + "\": {\"type\": \"DISTORT_DPOLY3\", \"coeffs\": [" +
              Number(m.coeffs[0]) + ", " + Number(m.coeffs[1]) + ", " + Number(m.coeffs[2]) +
              "], \"center_x\": " + Number(m.center_x) + ", \"center_y\": " + Number(m.center_y) + "}";
  }
  const std::string intrinsics = "[[" + Number(2 * kFx / kW) + ", 0, " + Number(1 - 2 * kCx / kW) + "], [0, " +
                                 Number(2 * kFy / kH) + ", " + Number(2 * kCy / kH - 1) + "], [0, 0, -1]]";
  const std::string eye = "{\"intrinsics\": " + intrinsics + ", " + models + "}";
  return "{\"device_class\": \"hmd\", \"device\": {\"eye_target_width_in_pixels\": " + std::to_string(kW) +
         ", \"eye_target_height_in_pixels\": " + std::to_string(kH) +
         ", \"num_windows\": 1, \"first_eye\": \"eEYE_LEFT\", \"last_eye\": \"eEYE_RIGHT\"}, "
         "\"tracking_to_eye_transform\": [" +
         eye + ", " + eye + "]}";
}

// White Gaussian dots on black, on a grid over the source.
std::vector<cv::Point2d> DrawDots(cv::Mat& image) {
  image = cv::Mat::zeros(kSrcH, kSrcW, CV_8UC3);
  std::vector<cv::Point2d> dots;
  const double sigma = 2.5;
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 9; ++i) {
      const cv::Point2d d(40 + i * 70 + 0.37 * j, 20 + j * 60 + 0.21 * i);
      dots.push_back(d);
      for (int y = int(d.y) - 10; y <= int(d.y) + 10; ++y) {
        for (int x = int(d.x) - 10; x <= int(d.x) + 10; ++x) {
          if (x < 0 || y < 0 || x >= kSrcW || y >= kSrcH) continue;
          const double r2 = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y);
          const uchar v = cv::saturate_cast<uchar>(255 * std::exp(-r2 / (2 * sigma * sigma)));
          image.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
        }
      }
    }
  }
  return dots;
}

struct Misregistration {
  double maxPixels = 0, rmsPixels = 0;
  int dots = 0;
};

// For each dot and channel, the brightness-weighted mean of the directions the left eye's
// display pixels show (through the truth) where the dot appears; the spread of the three
// channels' means, in display pixels of the green pinhole.
Misregistration Measure(const SimulatedEye& truth, const cv::Mat& output, const std::vector<cv::Point2d>& dots) {
  std::vector<cv::Point3d> sums[3];  // (weighted tx, weighted ty, weight)
  for (auto& s : sums) s.assign(dots.size(), cv::Point3d(0, 0, 0));
  // A dot cut by the display's edge is cut differently in each channel; it is left out.
  std::vector<bool> cut(dots.size(), false);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const cv::Vec3b px = output.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) {
        const double value = px[2 - c];  // stored blue, green, red
        if (value < 8) continue;
        const cv::Point2d t = TruthDirection(truth, c, x, y);
        // The dot the direction belongs to: the nearest one in the source.
        const cv::Point2d s(kFocal * t.x + kSrcW * 0.5, -kFocal * t.y + kSrcH * 0.5);
        size_t best = 0;
        for (size_t k = 1; k < dots.size(); ++k)
          if (cv::norm(dots[k] - s) < cv::norm(dots[best] - s)) best = k;
        if (cv::norm(dots[best] - s) > 15) continue;
        sums[c][best] += cv::Point3d(value * t.x, value * t.y, value);
        if (x < 2 || y < 2 || x >= kW - 2 || y >= kH - 2) cut[best] = true;
      }
    }
  }
  Misregistration m;
  double sumSquares = 0;
  for (size_t k = 0; k < dots.size(); ++k) {
    if (cut[k] || sums[0][k].z < 2000 || sums[1][k].z < 2000 || sums[2][k].z < 2000) continue;
    cv::Point2d mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = cv::Point2d(sums[c][k].x / sums[c][k].z, sums[c][k].y / sums[c][k].z);
    for (int c : {0, 2}) {
      const double dx = (mean[c].x - mean[1].x) * kFx, dy = (mean[c].y - mean[1].y) * kFy;
      const double d = std::sqrt(dx * dx + dy * dy);
      m.maxPixels = std::max(m.maxPixels, d);
      sumSquares += d * d;
    }
    ++m.dots;
  }
  m.rmsPixels = m.dots ? std::sqrt(sumSquares / (2.0 * m.dots)) : 0;
  return m;
}

TEST(ChromaticPredistortion, ChannelsMeetInTheDirectionsTheTruthHeadsetShows) {
  ScopedTempDir dir("tessen_chromatic_");
  const SimulatedEye truth = TruthEye();
  std::ofstream(dir.Path("hmd.json")) << TruthHmdJson(truth);
  cv::Mat source;
  const std::vector<cv::Point2d> dots = DrawDots(source);
  ASSERT_TRUE(cv::imwrite(dir.Path("dots.png"), source));

  Misregistration result[2];
  for (bool chromatic : {false, true}) {
    const int bgColor[3] = {0, 0, 0}, bgColorPixel[2] = {-1, -1};
    const std::string out = dir.Path(chromatic ? "chromatic.png" : "plain.png");
    testing::internal::CaptureStdout();
    const int status = PredistortImage(dir.Path("hmd.json"), kFocal, dir.Path("dots.png"), out, true, Matrix34{}, 0,
                                       0, bgColor, bgColorPixel, 1, false, chromatic);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    const cv::Mat output = cv::imread(out, cv::IMREAD_COLOR);
    ASSERT_EQ(output.size(), cv::Size(2 * kW, kH));
    result[chromatic] = Measure(truth, output, dots);
  }
  std::printf("colour misregistration of %d dots, display px: without /chromatic max %.3f RMS %.3f; "
              "with /chromatic max %.3f RMS %.3f\n",
              result[1].dots, result[0].maxPixels, result[0].rmsPixels, result[1].maxPixels, result[1].rmsPixels);
  EXPECT_GE(result[1].dots, 30);
  EXPECT_LE(result[1].maxPixels, 0.1);
  EXPECT_GT(result[0].maxPixels, 1.0);  // the fringe that /chromatic removes
}

}  // namespace

}  // namespace tessen
