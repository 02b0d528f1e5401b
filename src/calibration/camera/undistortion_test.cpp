#include "calibration/camera/undistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "calibration/camera/camera_loading.h"
#include "calibration/camera/testing/camera_test_support.h"

namespace tessen {

namespace {

// A 320 x 240 eyeball-like camera with Brown-Conrady distortion, its principal point a little
// off the image centre, with the undistorted size fitted.
CameraIntrinsics BrownConradyCamera(Distortion_Type type) {
  CameraIntrinsics camera = TestCamera(320, 240, 250.0, 247.5, 163.25, 117.8, type);
  const double k[5] = {-0.31, 0.11, 0.0012, -0.0008, type == DISTORT_POLY3_TANGENT ? -0.02 : 0.0};
  for (int i = 0; i < 5; ++i) camera.distort.coeffs[i] = k[i];
  FitUndistortedSize(camera);
  return camera;
}

// The source position a fixed-point map pair holds for pixel (u, v).
cv::Point2d SourceOf(const cv::Mat& map1, const cv::Mat& map2, int u, int v) {
  const cv::Vec2s whole = map1.at<cv::Vec2s>(v, u);
  const uint16_t fraction = map2.at<uint16_t>(v, u);
  return {whole[0] + (fraction & 31) / 32.0, whole[1] + (fraction >> 5) / 32.0};
}

TEST(UndistortSetup, AgreesWithOpenCvsUndistortionMaps) {
  for (Distortion_Type type : {DISTORT_POLY2_TANGENT, DISTORT_POLY3_TANGENT}) {
    const CameraIntrinsics camera = BrownConradyCamera(type);
    ASSERT_GT(camera.undist_width, camera.width);  // so the two principal points differ
    double cxc = 0.0, cyc = 0.0;
    CameraImagePrincipalPoint(camera, cxc, cyc);

    // OpenCV's coefficient order is k1, k2, p1, p2, k3: c0, c1, c2, c3, c4.
    const cv::Matx33d K(camera.focal_x, 0, cxc, 0, camera.focal_y, cyc, 0, 0, 1);
    const cv::Matx33d newK(camera.focal_x, 0, camera.center_x, 0, camera.focal_y, camera.center_y, 0, 0, 1);
    const cv::Mat coeffs = (cv::Mat_<double>(1, 5) << camera.distort.coeffs[0], camera.distort.coeffs[1],
                            camera.distort.coeffs[2], camera.distort.coeffs[3], camera.distort.coeffs[4]);
    const cv::Size size(camera.undist_width, camera.undist_height);
    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(K, coeffs, cv::Matx33d::eye(), newK, size, CV_32FC1, mapX, mapY);

    cv::Mat map1, map2;
    undistort_setup(camera, size.width, size.height, map1, map2);
    ASSERT_EQ(map1.type(), CV_16SC2);
    ASSERT_EQ(map2.type(), CV_16UC1);
    ASSERT_EQ(map1.size(), size);
    ASSERT_EQ(map2.size(), size);
    double worst = 0.0;
    for (int v = 0; v < size.height; ++v) {
      for (int u = 0; u < size.width; ++u) {
        const cv::Point2d s = SourceOf(map1, map2, u, v);
        worst = std::max({worst, std::fabs(s.x - mapX.at<float>(v, u)), std::fabs(s.y - mapY.at<float>(v, u))});
      }
    }
    EXPECT_LE(worst, 1.0 / 32) << "type " << type;
  }
}

TEST(UndistortSetup, ASizeOtherThanTheFittedOneWarnsAndKeepsTheImagesCentred) {
  const CameraIntrinsics camera = BrownConradyCamera(DISTORT_POLY3_TANGENT);
  cv::Mat map1, map2, small1, small2;
  undistort_setup(camera, camera.undist_width, camera.undist_height, map1, map2);
  testing::internal::CaptureStderr();
  undistort_setup(camera, camera.undist_width - 20, camera.undist_height - 10, small1, small2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: undistort_setup width=" + std::to_string(camera.undist_width - 20) +
                " height=" + std::to_string(camera.undist_height - 10) +
                " doesn't match calibration w=" + std::to_string(camera.undist_width) +
                " h=" + std::to_string(camera.undist_height) + ".\n");
  // The smaller image is the middle of the full one.
  const cv::Rect middle(10, 5, camera.undist_width - 20, camera.undist_height - 10);
  EXPECT_EQ(cv::norm(small1, map1(middle), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(small2, map2(middle), cv::NORM_INF), 0.0);
}

TEST(UndistortSetup, PositionsBeyondSixteenBitsOrNotANumberRemapToZero) {
  CameraIntrinsics camera = TestCamera(64, 48, 50.0, 50.0, 32.0, 24.0, DISTORT_POLY2_TANGENT);
  camera.distort.coeffs[0] = 1e30;  // every pixel but the principal point flies off
  const cv::Mat white(48, 64, CV_8UC3, cv::Scalar::all(255));

  cv::Mat map1, map2;
  undistort_setup(camera, 64, 48, map1, map2);
  const cv::Mat out = cv2::undistort_have_setup(white, map1, map2);
  EXPECT_EQ(out.at<cv::Vec3b>(24, 32), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(cv::countNonZero(out.reshape(1)), 3);
  EXPECT_EQ(map1.at<cv::Vec2s>(0, 0), cv::Vec2s(-32768, -32768));

  camera.distort.coeffs[0] = std::nan("");
  undistort_setup(camera, 64, 48, map1, map2);
  EXPECT_EQ(cv::countNonZero(cv2::undistort_have_setup(white, map1, map2).reshape(1)), 0);
}

TEST(UndistortHaveSetup, RemapsBilinearlyWithABlackBorder) {
  // An identity-model camera: the fitted 322 x 242 image holds the camera image one pixel in
  // from each side, with a black frame where no camera pixel is.
  CameraIntrinsics camera = TestCamera(320, 240, 200.0, 200.0, 160.0, 120.0, DISTORT_POLY3);
  FitUndistortedSize(camera);

  cv::Mat source(240, 320, CV_16UC4);
  cv::randu(source, 0, 65535);
  cv::Mat map1, map2;
  undistort_setup(camera, camera.undist_width, camera.undist_height, map1, map2);
  const cv::Mat out = cv2::undistort_have_setup(source, map1, map2);
  ASSERT_EQ(out.type(), CV_16UC4);
  ASSERT_EQ(out.size(), cv::Size(322, 242));
  EXPECT_EQ(cv::norm(out(cv::Rect(1, 1, 320, 240)), source, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::countNonZero(out.row(0).reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(out.col(321).reshape(1)), 0);
}

// Undistorting only around points gives, in each square, the whole remap's pixels bit for bit
// (float and 8-bit images, squares cut by the image's edges, points beyond it or not a number),
// and 0 everywhere else.
TEST(UndistortAround, IsTheWholeRemapInTheSquaresAndZeroElsewhere) {
  const CameraIntrinsics camera = BrownConradyCamera(DISTORT_POLY3);
  cv::Mat map1, map2;
  undistort_setup(camera, camera.undist_width, camera.undist_height, map1, map2);
  const std::vector<cv::Point2d> points = {{100.4, 80.7},  {101.9, 83.2},  {0.2, 5.5},     {-3.5, 100.0},
                                           {map1.cols - 0.5, map1.rows - 1.2}, {400.0, -20.0},
                                           {std::nan(""), 10.0},              {250.0, 1e300}};
  const int half = 4;
  for (const int type : {CV_32F, CV_8U}) {
    cv::Mat source(camera.height, camera.width, type);
    cv::randu(source, 0, 255);
    const cv::Mat whole = cv2::undistort_have_setup(source, map1, map2);
    cv::Mat around;
    cv2::undistort_around(source, map1, map2, points, half, around);
    ASSERT_EQ(around.size(), whole.size());
    ASSERT_EQ(around.type(), whole.type());
    cv::Mat inSquares = cv::Mat::zeros(whole.size(), CV_8U);
    for (const cv::Point2d& p : points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.y) > 1e6) continue;
      const cv::Rect square(int(std::floor(p.x)) - half, int(std::floor(p.y)) - half, 2 * half + 1, 2 * half + 1);
      inSquares(square & cv::Rect(0, 0, whole.cols, whole.rows)).setTo(1);
    }
    int compared = 0;
    for (int y = 0; y < whole.rows; ++y) {
      for (int x = 0; x < whole.cols; ++x) {
        const double want = inSquares.at<uint8_t>(y, x) ? (type == CV_32F ? whole.at<float>(y, x) : whole.at<uint8_t>(y, x)) : 0.0;
        const double got = type == CV_32F ? around.at<float>(y, x) : around.at<uint8_t>(y, x);
        ASSERT_EQ(got, want) << x << " " << y;
        compared += inSquares.at<uint8_t>(y, x);
      }
    }
    EXPECT_GT(compared, 2 * 81);  // the squares inside, and the ones the edges cut
    // Reused, the image keeps what it held outside the squares.
    cv::Mat reused(whole.size(), type, cv::Scalar(7));
    const uchar* buffer = reused.data;
    cv2::undistort_around(source, map1, map2, points, half, reused);
    EXPECT_EQ(reused.data, buffer);
    cv::Mat expected(whole.size(), type, cv::Scalar(7));
    whole.copyTo(expected, inSquares);
    EXPECT_EQ(cv::norm(reused, expected, cv::NORM_INF), 0.0);
  }
}

}  // namespace

}  // namespace tessen
