#include "calibration/simulation/capture_simulator.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <random>

#include "calibration/pattern/bit_code_images.h"
#include "calibration/solve/channel_residual.h"

namespace tessen {

namespace {

constexpr int kW = 1440, kH = 1600;  // a display that is not square

// A camera with Brown-Conrady distortion whose undistorted image is larger than the camera
// image, so that the two principal points differ.
CameraIntrinsics TestCamera() {
  CameraIntrinsics camera;
  camera.width = 640;
  camera.height = 480;
  camera.undist_width = 700;
  camera.undist_height = 520;
  camera.focal_x = 330.0;
  camera.focal_y = 325.0;
  camera.center_x = 351.5;  // undistorted-image coordinates
  camera.center_y = 258.25;
  camera.distort.type = DISTORT_POLY3_TANGENT;
  const double coeffs[5] = {-0.08, 0.015, 0.0006, -0.0004, -0.001};
  for (int i = 0; i < 5; ++i) camera.distort.coeffs[i] = coeffs[i];
  return camera;
}

// A turned eye with sub-pixel offsets, each channel's model centred on its own pinhole.
SimulatedEye TestEye(Distortion_Type type) {
  SimulatedEye eye;
  eye.focus[0] = 610.0;
  eye.focus[1] = 640.0;
  eye.pctr[0] = 702.25;
  eye.pctr[1] = 811.5;
  eye.eye[0] = 0.06;
  eye.eye[1] = -0.09;
  eye.eye[2] = 0.035;
  eye.subpixelOffsets[0][0] = 0.33;
  eye.subpixelOffsets[0][1] = -0.21;
  eye.subpixelOffsets[2][0] = -0.27;
  eye.subpixelOffsets[2][1] = 0.18;
  for (int c = 0; c < 3; ++c) {
    DistortionModel& m = eye.models[c];
    m.type = type;
    m.coeffs[0] = -0.17 - 0.01 * c;
    m.coeffs[1] = 0.02;
    m.coeffs[2] = -0.004;
    m.coeffs[3] = 0.001 * (c + 1);  // DPOLY4's offset / tilt terms
    m.coeffs[4] = 0.0005;
    m.coeffs[5] = 0.003;
    m.coeffs[6] = -0.002;
  }
  SetModelCentresFromPinholes(eye, kW, kH);
  return eye;
}

CaptureSetup TestSetup(int dotCount, Distortion_Type type = DISTORT_DPOLY3) {
  CaptureSetup setup;
  setup.camera = TestCamera();
  setup.eye = TestEye(type);
  setup.pattern.width = kW;
  setup.pattern.height = kH;
  // A jittered grid over the middle of the display: random positions, but spots that never
  // merge in the camera.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-12.0, 12.0);
  const int columns = static_cast<int>(std::ceil(std::sqrt(dotCount)));
  const double step = 1000.0 / columns;
  for (int i = 0; i < dotCount; ++i) {
    const double x = 220.0 + (i % columns + 0.5) * step, y = 300.0 + (i / columns + 0.5) * step;
    setup.pattern.dots.push_back({x + jitter(random), y + jitter(random)});
  }
  return setup;
}

// The truth, fed to the fit's forward model with the truth's parameters, leaves no residual.
TEST(CaptureSimulator, TruthHasNoResidualInTheFitsForwardModel) {
  for (Distortion_Type type : {DISTORT_DPOLY3, DISTORT_DPOLY4_QUADRATIC_TILT, DISTORT_POLY3, DISTORT_FTHETA}) {
    const CaptureSetup setup = TestSetup(300, type);
    const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
    for (int c = 0; c < 3; ++c) {
      double pctr[2];
      setup.eye.ChannelCentre(c, pctr);
      const DistortionModel& model = setup.eye.models[c];
      int checked = 0;
      double worst = 0.0;
      for (size_t id = 0; id < setup.pattern.dots.size(); ++id) {
        const SimulatedDot& dot = truth[c].dots[id];
        if (!dot.drawn) continue;
        ChannelResidualPoint p;
        p.type = model.type;
        p.nSplineCtrlPts = model.nSplineCtrlPts;
        p.r2max = model.r2max;
        p.W = kW;
        p.H = kH;
        NormalisePatternPoint(setup.pattern.dots[id].x, setup.pattern.dots[id].y, kW, kH, p.xp, p.yp);
        // What the extraction measures: the undistorted position, normalised by the camera.
        p.xc = (dot.undistorted.x - setup.camera.center_x) / setup.camera.focal_x;
        p.yc = (dot.undistorted.y - setup.camera.center_y) / setup.camera.focal_y;
        double residual[2];
        ChannelResidual(p, setup.eye.focus, pctr, setup.eye.eye, model.coeffs, residual);
        worst = std::max({worst, std::fabs(residual[0]), std::fabs(residual[1])});
        ++checked;
      }
      EXPECT_GT(checked, 150) << "type " << type << " channel " << c;
      EXPECT_LT(worst, 1e-9) << "type " << type << " channel " << c;
    }
  }
}

// The camera side checked against OpenCV's projection: the display ray, turned into the
// camera's frame and projected with the same Brown-Conrady coefficients, lands where the truth
// says, in camera-image and in undistorted coordinates.
TEST(CaptureSimulator, CameraPositionsMatchOpenCvProjection) {
  const CaptureSetup setup = TestSetup(200);
  const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
  const CameraIntrinsics& cam = setup.camera;
  const double cxc = cam.center_x - (cam.undist_width - cam.width) / 2.0;
  const double cyc = cam.center_y - (cam.undist_height - cam.height) / 2.0;

  // OpenCV's camera looks along +z with y down; ours along -z with y up.
  cv::Matx33d displayToCamera;
  cv::Rodrigues(cv::Vec3d(-setup.eye.eye[0], -setup.eye.eye[1], -setup.eye.eye[2]), displayToCamera);
  const cv::Matx33d toOpenCv = cv::Matx33d::diag({1, -1, -1}) * displayToCamera;
  cv::Vec3d rvec;
  cv::Rodrigues(toOpenCv, rvec);
  const cv::Matx33d cameraImageK(cam.focal_x, 0, cxc, 0, cam.focal_y, cyc, 0, 0, 1);
  const cv::Matx33d undistortedK(cam.focal_x, 0, cam.center_x, 0, cam.focal_y, cam.center_y, 0, 0, 1);
  const std::vector<double> brownConrady = {cam.distort.coeffs[0], cam.distort.coeffs[1], cam.distort.coeffs[2],
                                            cam.distort.coeffs[3], cam.distort.coeffs[4]};

  const int c = 2;
  double centre[2];
  setup.eye.ChannelCentre(c, centre);
  std::vector<cv::Point3d> rays;
  std::vector<size_t> ids;
  for (size_t id = 0; id < setup.pattern.dots.size(); ++id) {
    if (!truth[c].dots[id].drawn) continue;
    // The display position the lens model gives, from the model itself.
    double x, y;
    NormalisePatternPoint(setup.pattern.dots[id].x, setup.pattern.dots[id].y, kW, kH, x, y);
    ApplyDistortion(setup.eye.models[c], x, y);
    const double ax = (x + 1) * kW / 2.0, ay = y * kW / 2.0 + kH / 2.0;
    rays.push_back({(ax - centre[0]) / setup.eye.focus[0], -(ay - centre[1]) / setup.eye.focus[1], -1.0});
    ids.push_back(id);
  }
  ASSERT_GT(rays.size(), 100u);
  std::vector<cv::Point2d> distorted, undistorted;
  cv::projectPoints(rays, rvec, cv::Vec3d(0, 0, 0), cameraImageK, brownConrady, distorted);
  cv::projectPoints(rays, rvec, cv::Vec3d(0, 0, 0), undistortedK, cv::noArray(), undistorted);
  for (size_t k = 0; k < ids.size(); ++k) {
    const SimulatedDot& dot = truth[c].dots[ids[k]];
    EXPECT_NEAR(dot.cameraImage.x, distorted[k].x, 1e-6);
    EXPECT_NEAR(dot.cameraImage.y, distorted[k].y, 1e-6);
    EXPECT_NEAR(dot.undistorted.x, undistorted[k].x, 1e-6);
    EXPECT_NEAR(dot.undistorted.y, undistorted[k].y, 1e-6);
  }
}

TEST(CaptureSimulator, DisplayPinholeIsReadBackFromTheStoredIntrinsics) {
  const double fx = 918.0, fy = 905.5, cx = 1047.6, cy = 1069.2;
  // N K M as the eye solve stores it.
  const cv::Matx33d N(2.0 / kW, 0, -1, 0, -2.0 / kH, 1, 0, 0, 1);
  const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
  const cv::Matx33d stored = N * K * cv::Matx33d::diag({1, -1, -1});
  Matrix33f intrinsics;
  for (int i = 0; i < 9; ++i) intrinsics.m[i] = static_cast<float>(stored.val[i]);
  EXPECT_FLOAT_EQ(intrinsics.m[8], -1.0f);

  double focus[2], pctr[2];
  ASSERT_TRUE(DisplayPinholeFromIntrinsics(intrinsics, kW, kH, focus, pctr));
  EXPECT_NEAR(focus[0], fx, 1e-3);
  EXPECT_NEAR(focus[1], fy, 1e-3);
  EXPECT_NEAR(pctr[0], cx, 1e-3);
  EXPECT_NEAR(pctr[1], cy, 1e-3);

  struct Case {
    const char* what;
    int element;
    float value;
    int W;
  };
  const Case refused[] = {
      {"zero horizontal focal length", 0, 0.0f, kW},
      {"zero vertical focal length", 4, 0.0f, kW},
      {"not-a-number centre", 2, std::nanf(""), kW},
      {"infinite focal length", 4, INFINITY, kW},
      {"no pattern width", 8, -1.0f, 0},
  };
  for (const Case& c : refused) {
    Matrix33f bad = intrinsics;
    bad.m[c.element] = c.value;
    EXPECT_FALSE(DisplayPinholeFromIntrinsics(bad, c.W, kH, focus, pctr)) << c.what;
  }
}

// The value-weighted centroid of a spot in the dark-subtracted capture, around `at`.
cv::Point2d SpotCentroid(const cv::Mat& capture, const cv::Mat& dark, cv::Point2d at) {
  double sum = 0, sx = 0, sy = 0;
  const int x0 = static_cast<int>(std::lround(at.x)), y0 = static_cast<int>(std::lround(at.y));
  for (int y = y0 - 6; y <= y0 + 6; ++y) {
    for (int x = x0 - 6; x <= x0 + 6; ++x) {
      const double v = std::max(0, capture.at<uchar>(y, x) - dark.at<uchar>(y, x) - 8);
      sum += v;
      sx += v * x;
      sy += v * y;
    }
  }
  return {sx / sum, sy / sum};
}

TEST(CaptureSimulator, SpotsAreDrawnWhereTheTruthSaysAndLitByTheirCodeWords) {
  CaptureSetup setup = TestSetup(100);
  setup.displacements.push_back({1, 55, {3.25, -2.5}});
  const CaptureSimulation sim = SimulateCapture(setup);
  const ChannelTruth& green = sim.truth[1];
  const std::vector<cv::Mat>& captures = sim.captures[1];
  // 100 dots: 7 code bits and the parity bit.
  ASSERT_EQ(captures.size(), 2u + 8u);
  for (const cv::Mat& capture : captures) {
    EXPECT_EQ(capture.type(), CV_8UC1);
    EXPECT_EQ(capture.size(), cv::Size(640, 480));
  }

  double worst = 0;
  for (size_t id = 0; id < green.dots.size(); ++id) {
    const SimulatedDot& dot = green.dots[id];
    if (!dot.visible) continue;
    const cv::Point2d found = SpotCentroid(captures[1], captures[0], dot.rendered);
    worst = std::max(worst, cv::norm(found - dot.rendered));
  }
  EXPECT_LT(worst, 0.05);

  // The displaced dot is drawn away from its truth, which stays the model's.
  const SimulatedDot& moved = green.dots[55];
  ASSERT_TRUE(moved.visible);
  EXPECT_EQ(moved.rendered, moved.cameraImage + cv::Point2d(3.25, -2.5));
  EXPECT_EQ(sim.truth[0].dots[55].rendered, sim.truth[0].dots[55].cameraImage);

  // Words of the bit-code images for 100 dots: ID 0 -> 0b10000001, ID 2 -> 0b00000011,
  // ID 99 -> 0b11100100.
  for (const auto& [id, word] : {std::pair{0, 0b10000001}, {2, 0b00000011}, {99, 0b11100100}}) {
    const SimulatedDot& dot = green.dots[static_cast<size_t>(id)];
    if (!dot.visible) continue;
    const cv::Point at(static_cast<int>(std::lround(dot.rendered.x)), static_cast<int>(std::lround(dot.rendered.y)));
    for (int j = 0; j < 8; ++j) {
      const bool lit = captures[static_cast<size_t>(2 + j)].at<uchar>(at) > 100;
      EXPECT_EQ(lit, ((word >> j) & 1) != 0) << "dot " << id << " bit " << j;
    }
  }
}

TEST(CaptureSimulator, SpecksShowInTheChosenCapturesOnly) {
  CaptureSetup setup = TestSetup(100);
  setup.pattern.dots.resize(1);  // 2 bit captures
  setup.displacements.push_back({-1, 0, {1e6, 0}});  // the dot off the camera: nothing but the specks
  setup.specks.push_back({2, {100.4, 200.6}, true, 0b10, 240.0, 0.0});
  setup.specks.push_back({-1, {500.0, 300.0}, false, 0b01, 240.0, 2.0});
  const CaptureSimulation sim = SimulateCapture(setup);
  EXPECT_EQ(sim.truth[0].drawnCount, 0);
  auto brightAt = [](const cv::Mat& capture, int x, int y) { return capture.at<uchar>(y, x) > 150; };
  for (int c = 0; c < 3; ++c) {
    const std::vector<cv::Mat>& k = sim.captures[static_cast<size_t>(c)];
    ASSERT_EQ(k.size(), 4u);
    EXPECT_FALSE(brightAt(k[0], 100, 201)) << c;
    EXPECT_EQ(brightAt(k[1], 100, 201), c == 2) << c;
    EXPECT_FALSE(brightAt(k[2], 100, 201)) << c;
    EXPECT_EQ(brightAt(k[3], 100, 201), c == 2) << c;
    EXPECT_FALSE(brightAt(k[1], 500, 300)) << c;
    EXPECT_TRUE(brightAt(k[2], 500, 300)) << c;
    EXPECT_FALSE(brightAt(k[3], 500, 300)) << c;
  }
}

TEST(CaptureSimulator, SameSeedSameBytesOtherSeedOtherNoise) {
  CaptureSetup setup = TestSetup(60);
  setup.greenOnly = true;
  const CaptureSimulation first = SimulateCapture(setup);
  const CaptureSimulation again = SimulateCapture(setup);
  EXPECT_TRUE(first.captures[0].empty());
  EXPECT_TRUE(first.captures[2].empty());
  ASSERT_EQ(first.captures[1].size(), again.captures[1].size());
  for (size_t k = 0; k < first.captures[1].size(); ++k) {
    EXPECT_EQ(cv::norm(first.captures[1][k], again.captures[1][k], cv::NORM_INF), 0.0) << k;
  }
  setup.seed = 2;
  const CaptureSimulation other = SimulateCapture(setup);
  EXPECT_GT(cv::norm(first.captures[1][0], other.captures[1][0], cv::NORM_L1), 0.0);
  // Dark frames of two channels are separate exposures.
  setup.greenOnly = false;
  const CaptureSimulation all = SimulateCapture(setup);
  EXPECT_GT(cv::norm(all.captures[0][0], all.captures[1][0], cv::NORM_L1), 0.0);
}

// Subtracting the dark frame leaves no noise at the lowest threshold the defaults promise to
// work with.
TEST(CaptureSimulator, NoiseStaysBelowTheLowestThreshold) {
  CaptureSetup setup = TestSetup(1);
  setup.displacements.push_back({-1, 0, {1e6, 0}});
  const CaptureSimulation sim = SimulateCapture(setup);
  for (int c = 0; c < 3; ++c) {
    for (size_t k = 1; k < sim.captures[static_cast<size_t>(c)].size(); ++k) {
      cv::Mat difference;
      cv::subtract(sim.captures[static_cast<size_t>(c)][k], sim.captures[static_cast<size_t>(c)][0], difference);
      double peak;
      cv::minMaxLoc(difference, nullptr, &peak);
      EXPECT_LE(peak, 7.0) << c << " " << k;
    }
  }
}

// FNV-1a over every byte of every capture, channel by channel.
uint64_t CaptureSetHash(const CaptureSimulation& sim) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const std::vector<cv::Mat>& channel : sim.captures) {
    for (const cv::Mat& capture : channel) {
      for (int y = 0; y < capture.rows; ++y) {
        const uchar* row = capture.ptr<uchar>(y);
        for (int x = 0; x < capture.cols; ++x) hash = (hash ^ row[x]) * 0x100000001B3ull;
      }
    }
  }
  return hash;
}

// Without realism options a set is what the simulator has always made: the hash was taken from
// the renderer before those options existed.
TEST(CaptureSimulator, DefaultSetIsTheSameBytesAsEver) {
  CaptureSetup setup = TestSetup(100);
  setup.seed = 11;
  setup.displacements.push_back({1, 55, {3.25, -2.5}});
  setup.specks.push_back({-1, {300.4, 200.6}, true, 0b101, 200.0, 2.0});
  EXPECT_EQ(CaptureSetHash(SimulateCapture(setup)), 0xA4A7065816DF2DEBull);
}

TEST(CaptureSimulator, CaptureNamesFollowTheBitCount) {
  const std::vector<std::string> names = ChannelCaptureNames(2, 4);
  EXPECT_EQ(names, (std::vector<std::string>{"blackframe_blue.png", "darts_blue_all.png", "darts_blue_0.png",
                                              "darts_blue_1.png", "darts_blue_2.png", "darts_blue_3.png"}));
}

}  // namespace

}  // namespace tessen
