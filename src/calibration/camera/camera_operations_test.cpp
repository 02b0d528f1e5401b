#include "calibration/camera/camera_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "base/error.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/testing/camera_test_support.h"
#include "calibration/camera/undistortion.h"

namespace tessen {

namespace {

// 640 x 480, equal focal lengths (so the mean focal length is OpenCV's focal length), barrel
// distortion, the undistorted size fitted.
CameraIntrinsics BarrelCamera(double k1) {
  CameraIntrinsics camera = TestCamera(640, 480, 100.0, 100.0, 322.5, 236.0, DISTORT_POLY2_TANGENT);
  camera.distort.coeffs[0] = k1;
  FitUndistortedSize(camera);
  return camera;
}

// Distances from `centre` of the pixels the circles drew: green and nothing of the labels'
// blue. The image starts black, so anti-aliased edges keep that signature.
std::vector<double> CirclePixelDistances(const cv::Mat& image, cv::Point2d centre) {
  std::vector<double> distances;
  for (int v = 0; v < image.rows; ++v) {
    for (int u = 0; u < image.cols; ++u) {
      const cv::Vec3b p = image.at<cv::Vec3b>(v, u);
      if (p[1] > 0 && p[0] == 0 && p[2] == 0) distances.push_back(std::hypot(u - centre.x, v - centre.y));
    }
  }
  return distances;
}

// Pixels of the labels' colour (blue above green, as (255, 100, 100) blended onto black).
int LabelPixelsIn(const cv::Mat& image, cv::Rect area) {
  int count = 0;
  const cv::Mat part = image(area & cv::Rect(0, 0, image.cols, image.rows));
  for (int v = 0; v < part.rows; ++v) {
    for (int u = 0; u < part.cols; ++u) {
      const cv::Vec3b p = part.at<cv::Vec3b>(v, u);
      count += p[0] > p[1] ? 1 : 0;
    }
  }
  return count;
}

// Draws as /fovcircles does: the error printed.
bool Draw(cv::Mat& image, const CameraIntrinsics& camera, double angleDegrees) {
  std::string error;
  if (DrawFieldOfViewCircles(image, camera, angleDegrees, &error)) return true;
  PrintError(error);
  return false;
}

TEST(FieldOfViewCircles, UndistortedImageCirclesHaveTheTangentRadius) {
  const CameraIntrinsics camera = BarrelCamera(-0.1);
  cv::Mat image(camera.undist_height, camera.undist_width, CV_8UC3, cv::Scalar::all(0));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Draw(image, camera, 90.0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // tan(45 degrees) = 1: the radius is the focal length, about the undistorted principal point.
  const std::vector<double> d = CirclePixelDistances(image, {camera.center_x, camera.center_y});
  ASSERT_GT(d.size(), 400u);
  for (double distance : d) EXPECT_NEAR(distance, 100.0, 2.0);
  // The label sits below the circle: baseline at cy + R + 15.
  const int baseline = static_cast<int>(camera.center_y + 115);
  EXPECT_GT(LabelPixelsIn(image, cv::Rect(static_cast<int>(camera.center_x) - 12, baseline - 12, 24, 14)), 10);
  EXPECT_EQ(LabelPixelsIn(image, cv::Rect(0, 0, image.cols, baseline - 14)), 0);
}

TEST(FieldOfViewCircles, ALabelBelowTheImageMovesInsideTheCircle) {
  const CameraIntrinsics camera = BarrelCamera(-0.1);
  cv::Mat image(camera.undist_height, camera.undist_width, CV_8UC3, cv::Scalar::all(0));
  // A circle whose lowest point is 5 px above the bottom edge: below it there is no room.
  const double R = camera.undist_height - camera.center_y - 5.0;
  const double angle = 360.0 / CV_PI * std::atan(R / camera.focal_x);
  ASSERT_TRUE(Draw(image, camera, angle));
  // On the circle near its lowest point, over a dark backing.
  const int bottom = static_cast<int>(camera.center_y + R);
  EXPECT_GT(LabelPixelsIn(image, cv::Rect(static_cast<int>(camera.center_x) - 80, bottom - 40, 160, 45)), 10);
}

TEST(FieldOfViewCircles, CameraImageCirclesAreDistortedByTheLens) {
  const CameraIntrinsics camera = BarrelCamera(-0.05);
  double cxc = 0.0, cyc = 0.0;
  CameraImagePrincipalPoint(camera, cxc, cyc);
  cv::Mat image(camera.height, camera.width, CV_8UC3, cv::Scalar::all(0));
  ASSERT_TRUE(Draw(image, camera, 0.0));

  // Oracle: OpenCV projects the point at the half angle through the same Brown-Conrady lens.
  const cv::Matx33d K(camera.focal_x, 0, cxc, 0, camera.focal_y, cyc, 0, 0, 1);
  const cv::Mat coeffs = (cv::Mat_<double>(1, 5) << camera.distort.coeffs[0], 0, 0, 0, 0);
  std::vector<double> radii;
  for (int angle = 70; angle <= 130; angle += 10) {
    const std::vector<cv::Point3d> ray = {{std::tan(angle * CV_PI / 360), 0, 1}};
    std::vector<cv::Point2d> pixel;
    cv::projectPoints(ray, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, coeffs, pixel);
    radii.push_back(pixel[0].x - cxc);
  }
  ASSERT_LT(radii.back(), 100.0 * std::tan(65 * CV_PI / 180) - 20);  // barrel: pulled well in
  std::vector<int> hits(radii.size(), 0);
  for (double distance : CirclePixelDistances(image, {cxc, cyc})) {
    bool onACircle = false;
    for (size_t i = 0; i < radii.size(); ++i) {
      if (std::fabs(distance - radii[i]) <= 2.0) {
        onACircle = true;
        ++hits[i];
      }
    }
    EXPECT_TRUE(onACircle) << distance;
  }
  for (size_t i = 0; i < radii.size(); ++i) EXPECT_GT(hits[i], 300) << "circle of radius " << radii[i];
}

TEST(FieldOfViewCircles, AnImageOfNeitherSizeGetsNothing) {
  const CameraIntrinsics camera = BarrelCamera(-0.1);
  cv::Mat image(camera.height, camera.undist_width, CV_8UC3, cv::Scalar::all(0));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Draw(image, camera, 0.0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR:  Image dimensions don't match camera distorted or undistorted dimensions.\n");
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
}

TEST(FieldOfViewCircles, ACircleTheLensFoldsBackIsSkipped) {
  // k1 = -0.3: at 130 degrees r^2 = tan(65)^2 = 4.6, so 1 + k1 r^2 < 0 and the radius is negative;
  // at 70 degrees it is fine.
  const CameraIntrinsics camera = BarrelCamera(-0.3);
  cv::Mat image(camera.height, camera.width, CV_8UC3, cv::Scalar::all(0));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Draw(image, camera, 130.0));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("WARNING:  Cannot draw the 130 degree circle (radius -", 0), 0u) << printed;
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
  EXPECT_TRUE(Draw(image, camera, 70.0));
  EXPECT_GT(cv::countNonZero(image.reshape(1)), 100);
}

}  // namespace

}  // namespace tessen
