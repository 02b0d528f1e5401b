// The board simulator: its corners are where the camera model puts them, as OpenCV's own
// corner finder reads them from the pictures, and the pictures depend only on the seed.
#include "calibration/simulation/board_rendering.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>

#include "calibration/camera/camera_calibration.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/testing/camera_test_support.h"

namespace tessen {
namespace {

// A small wide-angle camera with strong barrel distortion, loaded as /calibrate loads one.
CameraIntrinsics SmallCamera() {
  CameraIntrinsics camera = TestCamera(640, 400, 330.0, 331.0, 322.4, 197.3, DISTORT_POLY3_TANGENT);
  const double k[] = {-0.2, 0.05, 0.0006, -0.0004, -0.004};
  for (int i = 0; i < 5; ++i) camera.distort.coeffs[i] = k[i];
  std::string error;
  EXPECT_TRUE(CheckAndFitCameraIntrinsics(camera, "small", &error)) << error;
  return camera;
}

TEST(BoardRendering, PosesLandTheBoardOnTheImageAndSpreadOverIt) {
  const CameraIntrinsics camera = SmallCamera();
  BoardSimulationOptions options;
  options.views = 14;
  std::vector<cv::Vec3d> rotations, translations;
  MakeBoardPoses(camera, options, &rotations, &translations);
  ASSERT_EQ(rotations.size(), 14u);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (size_t v = 0; v < rotations.size(); ++v) {
    cv::Matx33d R;
    cv::Rodrigues(rotations[v], R);
    // Tilted: the board's normal is not the line of sight to its centre.
    const cv::Vec3d centre = R * cv::Vec3d(4 * options.squareSize, 2.5 * options.squareSize, 0) + translations[v];
    const double cosine = std::abs((R * cv::Vec3d(0, 0, 1)).dot(cv::normalize(centre)));
    EXPECT_LT(cosine, std::cos(10.0 * CV_PI / 180.0)) << "view " << v;
    EXPECT_GT(cosine, std::cos(50.0 * CV_PI / 180.0)) << "view " << v;
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < 9; ++i) {
        cv::Point2d p;
        ASSERT_TRUE(ProjectToCameraImage(camera, R * cv::Vec3d(i * 0.03, j * 0.03, 0) + translations[v], &p));
        EXPECT_TRUE(p.x > 0 && p.y > 0 && p.x < camera.width - 1 && p.y < camera.height - 1) << p;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
  }
  // The corners of the image are reached: the lens model is fixed there.
  EXPECT_LT(minX, 0.1 * camera.width);
  EXPECT_GT(maxX, 0.9 * camera.width);
  EXPECT_LT(minY, 0.12 * camera.height);
  EXPECT_GT(maxY, 0.88 * camera.height);
}

TEST(BoardRendering, OpenCvFindsTheCornersWhereTheCameraModelPutsThem) {
  const CameraIntrinsics camera = SmallCamera();
  BoardSimulationOptions options;
  options.views = 6;
  const std::vector<SimulatedBoardView> views = SimulateBoardViews(camera, options);
  ASSERT_EQ(views.size(), 6u);
  double sum = 0.0, worst = 0.0;
  int count = 0;
  for (const SimulatedBoardView& view : views) {
    ASSERT_EQ(view.image.size(), cv::Size(640, 400));
    ASSERT_EQ(view.image.type(), CV_8UC1);
    const BoardView found = FindBoardView(view.image, options.innerCorners);
    ASSERT_TRUE(found.found);
    // The finder may start at either end of the board (it is symmetric under a half turn).
    const bool reversed = cv::norm(cv::Point2d(found.corners[0]) - view.corners[0]) >
                          cv::norm(cv::Point2d(found.corners[0]) - view.corners.back());
    for (size_t i = 0; i < found.corners.size(); ++i) {
      const cv::Point2d truth = view.corners[reversed ? found.corners.size() - 1 - i : i];
      const double e = cv::norm(cv::Point2d(found.corners[i]) - truth);
      sum += e * e;
      worst = std::max(worst, e);
      ++count;
    }
  }
  // A sharp, anti-aliased board: OpenCV's corners within a tenth of a pixel of the truth.
  EXPECT_LT(std::sqrt(sum / count), 0.1);
  EXPECT_LT(worst, 0.35);
}

TEST(BoardRendering, TheSeedFixesEveryByte) {
  const CameraIntrinsics camera = SmallCamera();
  BoardSimulationOptions options;
  options.views = 2;
  const std::vector<SimulatedBoardView> a = SimulateBoardViews(camera, options);
  const std::vector<SimulatedBoardView> b = SimulateBoardViews(camera, options);
  options.seed = 2;
  const std::vector<SimulatedBoardView> c = SimulateBoardViews(camera, options);
  ASSERT_EQ(a.size(), 2u);
  for (size_t v = 0; v < a.size(); ++v) {
    EXPECT_EQ(cv::norm(a[v].image, b[v].image, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a[v].image, c[v].image, cv::NORM_INF), 0.0);
  }
}

}  // namespace
}  // namespace tessen
