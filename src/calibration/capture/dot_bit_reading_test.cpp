#include "calibration/capture/dot_bit_reading.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/extraction_results.h"
#include "calibration/pattern/bit_code_images.h"

namespace tessen {

namespace {

// The brightness of 300 dots, each lit by its code in the bit captures: a dot height of
// `height` above a background that differs from dot to dot, noise sigma 1.
struct Readings {
  DotList dots;
  std::vector<float> allDots;
  std::vector<std::vector<float>> bits;
};

Readings Simulate(int dots, int codeBits, double height, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> background(2.0, 9.0);
  Readings r;
  r.bits.assign(static_cast<size_t>(codeBits) + 1, {});
  for (int id = 0; id < dots; ++id) {
    r.dots.emplace_back(20.0 * (id % 20), 20.0 * (id / 20));
    const double level = background(random);
    r.allDots.push_back(static_cast<float>(level + height + noise(random)));
    const uint32_t word = bitCodeWord(id, codeBits);
    for (int b = 0; b <= codeBits; ++b) {
      r.bits[static_cast<size_t>(b)].push_back(
          static_cast<float>(level + (((word >> b) & 1) ? height : 0.0) + noise(random)));
    }
  }
  return r;
}

}  // namespace

// Dots 7 noise sigmas high are decoded from their brightness alone, whatever their background;
// noise blobs (all captures at the background) get no ID, most of them as unclear.
TEST(ReadDotIds, DecodesFaintDotsAndRefusesNoise) {
  const int dots = 300, codeBits = bitCodeBits(dots);
  Readings r = Simulate(dots, codeBits, 7.0, 5);
  const size_t blobs = 20;
  std::mt19937 random(9);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (size_t k = 0; k < blobs; ++k) {
    r.dots.emplace_back(500.0 + 20 * k, 500.0);
    r.allDots.push_back(static_cast<float>(5.0 + 3.0 + noise(random)));  // just above a cut
    for (std::vector<float>& bit : r.bits) bit.push_back(static_cast<float>(5.0 + noise(random)));
  }
  ExtractionCounts counts;
  std::vector<double> unlit;
  testing::internal::CaptureStdout();
  const std::vector<int32_t> ids = ReadDotIds(r.dots, r.allDots, r.bits, 1.0, unlit, &counts);
  counts.warnings.PrintSummary();
  testing::internal::GetCapturedStdout();
  int right = 0;
  for (int id = 0; id < dots; ++id) right += ids[static_cast<size_t>(id)] == id;
  EXPECT_GE(right, dots - 3);
  for (size_t k = 0; k < blobs; ++k) EXPECT_EQ(ids[dots + k], kNoDotId);
  EXPECT_GE(counts.unclearBits, static_cast<int>(blobs) / 2);  // the rest fail the parity check
  ASSERT_EQ(unlit.size(), r.dots.size());
}

// A dot lit in every bit capture has no unlit level: dropped as unclear; too many bit captures
// decode nothing.
TEST(ReadDotIds, EdgeCases) {
  const std::vector<std::vector<float>> allLit(4, std::vector<float>{10.0f});
  std::vector<double> unlit;
  ExtractionCounts counts;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadDotIds({{5, 5}}, {10.0f}, allLit, 1.0, unlit, &counts), std::vector<int32_t>{kNoDotId});
  EXPECT_EQ(ReadDotIds({{5, 5}}, {10.0f}, std::vector<std::vector<float>>(17, {0.0f}), 1.0, unlit, &counts),
            std::vector<int32_t>{kNoDotId});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(counts.unclearBits, 1);
}

// Bilinear sampling agrees with OpenCV's sub-pixel patch; outside the image is 0.
TEST(SampleAtDots, AgreesWithGetRectSubPix) {
  cv::Mat image(40, 50, CV_32F);
  cv::randu(image, 0.0, 100.0);
  const DotList dots = {{3.25, 7.5}, {20.9, 30.1}, {48.5, 38.75}, {-3.0, 5.0}};
  const cv::Point2d shift(0.5, -0.25);
  const std::vector<float> values = SampleAtDots(image, dots, std::vector<cv::Point2d>(dots.size(), shift));
  for (size_t i = 0; i < 3; ++i) {
    cv::Mat patch;
    cv::getRectSubPix(image, cv::Size(1, 1), cv::Point2f(dots[i].x + shift.x, dots[i].y + shift.y), patch, CV_32F);
    EXPECT_NEAR(values[i], patch.at<float>(0, 0), 1e-3) << i;
  }
  EXPECT_EQ(values[3], 0.0f);
}

// A camera like the example's: 1920 x 1080, strong barrel distortion, undistorted image larger.
CameraIntrinsics ShakeCamera() {
  CameraIntrinsics camera;
  camera.width = 1920;
  camera.height = 1080;
  camera.undist_width = 2400;
  camera.undist_height = 1400;
  camera.focal_x = camera.focal_y = 620.0;
  camera.center_x = 957.3 + 240.0;  // undistorted-image coordinates
  camera.center_y = 541.8 + 160.0;
  camera.distort.type = DISTORT_POLY3_TANGENT;
  const double coeffs[5] = {-0.09, 0.02, 0.0004, -0.0003, -0.002};
  std::copy(coeffs, coeffs + 5, camera.distort.coeffs);
  return camera;
}

// OpenCV's own model of the same camera, camera-image pixels <-> undistorted pixels: the oracle.
struct OpenCvCamera {
  cv::Matx33d K, undistortedK;
  std::vector<double> coefficients;
  explicit OpenCvCamera(const CameraIntrinsics& c)
      : K(c.focal_x, 0, c.center_x - 0.5 * (c.undist_width - c.width), 0, c.focal_y,
          c.center_y - 0.5 * (c.undist_height - c.height), 0, 0, 1),
        undistortedK(c.focal_x, 0, c.center_x, 0, c.focal_y, c.center_y, 0, 0, 1),
        coefficients(c.distort.coeffs, c.distort.coeffs + 5) {}
  cv::Point2d ToCamera(const cv::Point2d& u) const {
    const std::vector<cv::Point3d> ray = {{(u.x - undistortedK(0, 2)) / undistortedK(0, 0),
                                           (u.y - undistortedK(1, 2)) / undistortedK(1, 1), 1.0}};
    std::vector<cv::Point2d> image;
    cv::projectPoints(ray, cv::Vec3d(), cv::Vec3d(), K, coefficients, image);
    return image[0];
  }
  cv::Point2d ToUndistorted(const cv::Point2d& d) const {
    std::vector<cv::Point2d> out;
    cv::undistortPoints(std::vector<cv::Point2d>{d}, out, K, coefficients, cv::noArray(), undistortedK,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-12));
    return out[0];
  }
};

// Camera shake moves the photograph on the sensor: a turn about the optical axis and a shift,
// one rigid motion of camera-image pixels, which the lens's distortion makes a different shift at
// each place of the undistorted image. Measured from the paired dots (every other dot lit,
// their centroids 0.1 px noisy, stray spots among them), the dots' shifts agree with OpenCV's
// own undistortion of the moved point to a hundredth of a pixel (RMS; 0.02 at the far corners).
TEST(CaptureMotion, EachDotsShiftFromTheCameraImagesMotion) {
  const CameraIntrinsics camera = ShakeCamera();
  const OpenCvCamera oracle(camera);
  struct Motion {
    const char* what;
    double degrees;
    cv::Point2d shift;
  };
  const Motion motions[] = {{"shift", 0.0, {0.83, -0.47}}, {"turn 0.1 degrees and shift", 0.1, {-0.35, 0.9}},
                            {"turn -0.3 degrees", -0.3, {0.0, 0.0}}};
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 0.1);
  for (const Motion& m : motions) {
    SCOPED_TRACE(m.what);
    const double c = std::cos(m.degrees * CV_PI / 180), s = std::sin(m.degrees * CV_PI / 180);
    const cv::Point2d axis(oracle.K(0, 2), oracle.K(1, 2));
    const auto move = [&](const cv::Point2d& d) {
      const cv::Point2d r = d - axis;
      return axis + cv::Point2d(c * r.x - s * r.y, s * r.x + c * r.y) + m.shift;
    };
    DotList base, bits;
    std::vector<cv::Point2d> truth;
    for (double y = 250; y < 1200; y += 30) {
      for (double x = 300; x < 2100; x += 30) {
        base.emplace_back(x, y);
        truth.push_back(oracle.ToUndistorted(move(oracle.ToCamera(base.back()))) - base.back());
        if (base.size() % 2) bits.push_back(base.back() + truth.back() + cv::Point2d(noise(random), noise(random)));
      }
    }
    for (int k = 0; k < 30; ++k) bits.push_back(base[static_cast<size_t>(37 * k)] + cv::Point2d(4.0, -3.0));

    const CaptureMotion motion = MeasureCaptureMotion(base, bits, camera);
    EXPECT_GT(motion.pairs, static_cast<int>(base.size() / 2) - 10);
    const std::vector<cv::Point2d> shifts = DotShifts(base, motion, camera);
    ASSERT_EQ(shifts.size(), base.size());
    double worst = 0, spread = 0, sum = 0;
    for (size_t i = 0; i < base.size(); ++i) {
      worst = std::max(worst, cv::norm(shifts[i] - truth[i]));
      sum += std::pow(cv::norm(shifts[i] - truth[i]), 2);
      spread = std::max(spread, cv::norm(truth[i] - truth[truth.size() / 2]));
    }
    EXPECT_LT(std::sqrt(sum / base.size()), 0.01);
    EXPECT_LT(worst, 0.02);
    EXPECT_GT(spread, 0.1);  // one shift for every dot would be wrong by this much
  }
}

// Too few pairs, or none, measure nothing: the identity, no dot moved.
TEST(CaptureMotion, TooFewPairsMeasureNothing) {
  const CameraIntrinsics camera = ShakeCamera();
  DotList base, bits;
  for (int i = 0; i < 60; ++i) {
    base.emplace_back(500.0 + 30.0 * (i % 10), 400.0 + 30.0 * (i / 10));
    if (i < kMinShiftPairs - 1) bits.push_back(base.back() + cv::Point2d(0.5, 0.5));
  }
  for (const DotList& b : {bits, DotList()}) {
    const CaptureMotion motion = MeasureCaptureMotion(base, b, camera);
    EXPECT_EQ(motion.pairs, 0);
    for (const cv::Point2d& shift : DotShifts(base, motion, camera)) EXPECT_EQ(shift, cv::Point2d());
  }
  EXPECT_EQ(MeasureCaptureMotion({}, base, camera).pairs, 0);
}

}  // namespace tessen
