// The eyeball camera's calibration against the board simulator's true camera: the fitted file,
// once written and loaded as /calibrate loads it, sends every ray where the true camera does.
#include "calibration/camera/camera_calibration.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <opencv2/calib3d.hpp>

#include <chrono>
#include <cmath>
#include <fstream>

#include "base/plot_axes.h"
#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/testing/camera_test_support.h"
#include "calibration/simulation/board_rendering.h"
#include "distortion/poly_distorter.h"

namespace tessen {
namespace {

CameraIntrinsics TrueCamera(int width, int height, double fx, double fy, double cx, double cy,
                            const std::vector<double>& k) {
  CameraIntrinsics camera = TestCamera(width, height, fx, fy, cx, cy, DISTORT_POLY3_TANGENT);
  for (size_t i = 0; i < k.size(); ++i) camera.distort.coeffs[i] = k[i];
  std::string error;
  EXPECT_TRUE(CheckAndFitCameraIntrinsics(camera, "truth", &error)) << error;
  return camera;
}

// The record written as the camera file and loaded back with LoadCameraIntrinsics.
CameraIntrinsics WrittenAndLoaded(const CameraIntrinsics& camera) {
  ScopedTempDir dir("tessen_camera_fit_");
  std::ofstream(dir.Path("camera.json")) << Json::StyledWriter().write(WriteCameraIntrinsics(camera));
  CameraIntrinsics loaded;
  std::string error;
  EXPECT_TRUE(LoadCameraIntrinsics(dir.Path("camera.json"), loaded, &error)) << error;
  return loaded;
}

struct RayErrors {
  double rms = 0.0, max = 0.0;
  int count = 0;
};

// Where `fitted` puts the rays that `truth` puts inside the central `fraction` of its image, in
// pixels from the truth's position: rays on a fine grid of normalised directions.
RayErrors CompareRays(const CameraIntrinsics& truth, const CameraIntrinsics& fitted, double fraction) {
  RayErrors errors;
  double sum = 0.0;
  const double lo = (1.0 - fraction) / 2, hi = 1.0 - lo;
  for (double y = -2.0; y <= 2.0; y += 0.02) {
    for (double x = -3.0; x <= 3.0; x += 0.02) {
      cv::Point2d t, f;
      if (!ProjectToCameraImage(truth, cv::Vec3d(x, y, 1.0), &t)) continue;
      if (t.x < lo * truth.width || t.x > hi * truth.width || t.y < lo * truth.height || t.y > hi * truth.height) continue;
      // Only rays the truth sees on its one-to-one part (a ray past the fold lands inside too).
      double xr = x, yr = y;
      ApplyDistortion(truth.distort, xr, yr);
      if (std::hypot(xr, yr) < 0.5 * std::hypot(x, y)) continue;
      EXPECT_TRUE(ProjectToCameraImage(fitted, cv::Vec3d(x, y, 1.0), &f));
      const double e = cv::norm(f - t);
      sum += e * e;
      errors.max = std::max(errors.max, e);
      ++errors.count;
    }
  }
  errors.rms = std::sqrt(sum / std::max(1, errors.count));
  return errors;
}

// Camera-image principal point of a loaded camera.
cv::Point2d PrincipalPoint(const CameraIntrinsics& c) {
  return {c.center_x - (c.undist_width - c.width) * 0.5, c.center_y - (c.undist_height - c.height) * 0.5};
}

struct Fitted {
  CameraFit fit;
  std::vector<std::vector<cv::Point2f>> corners;
};

Fitted FitSimulatedBoards(const CameraIntrinsics& truth, const BoardSimulationOptions& options, Distortion_Type type) {
  Fitted out;
  for (const SimulatedBoardView& view : SimulateBoardViews(truth, options)) {
    const BoardView found = FindBoardView(view.image, options.innerCorners);
    if (found.found) out.corners.push_back(found.corners);
  }
  std::string error;
  EXPECT_TRUE(FitCamera(out.corners, cv::Size(truth.width, truth.height), options.innerCorners, options.squareSize,
                        type, &out.fit, &error))
      << error;
  return out;
}

TEST(CameraCalibration, LensModelsByName) {
  struct Case {
    const char* name;
    bool accepted;
    Distortion_Type type;
  };
  for (const Case& c : {Case{"DISTORT_POLY3_TANGENT", true, DISTORT_POLY3_TANGENT},
                        Case{"distort_poly2_tangent", true, DISTORT_POLY2_TANGENT},
                        Case{"DISTORT_POLY3", false, DISTORT_NONE}, Case{"DISTORT_POLY3_TANGENT_SCALED", false, DISTORT_NONE},
                        Case{"poly3", false, DISTORT_NONE}, Case{"", false, DISTORT_NONE}}) {
    Distortion_Type type = DISTORT_NONE;
    EXPECT_EQ(CameraLensModelFromName(c.name, &type), c.accepted) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

// A 640 x 400 wide-angle camera with strong barrel distortion and some decentring.
class SmallCameraFit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    truth_ = new CameraIntrinsics(TrueCamera(640, 400, 330.0, 331.5, 322.4, 197.3, {-0.2, 0.05, 0.003, -0.002, -0.004}));
    BoardSimulationOptions options;
    options.views = 10;
    poly3_ = new Fitted(FitSimulatedBoards(*truth_, options, DISTORT_POLY3_TANGENT));
  }
  static void TearDownTestSuite() {
    delete truth_;
    delete poly3_;
  }
  static CameraIntrinsics* truth_;
  static Fitted* poly3_;
};
CameraIntrinsics* SmallCameraFit::truth_ = nullptr;
Fitted* SmallCameraFit::poly3_ = nullptr;

TEST_F(SmallCameraFit, TheWrittenFileLoadsAndPlacesRaysWhereTheTrueCameraDoes) {
  ASSERT_EQ(poly3_->corners.size(), 10u);
  const CameraFit& fit = poly3_->fit;
  EXPECT_LT(fit.rms, 0.15);
  ASSERT_EQ(fit.viewRms.size(), 10u);
  ASSERT_EQ(fit.cornerErrors.size(), 10u);
  EXPECT_EQ(fit.cornerErrors[0].size(), 54u);
  EXPECT_EQ(fit.camera.distort.type, DISTORT_POLY3_TANGENT);

  // Through the file: a swapped or misnormalised coefficient would move rays by pixels.
  const CameraIntrinsics loaded = WrittenAndLoaded(fit.camera);
  const RayErrors rays = CompareRays(*truth_, loaded, 0.8);
  EXPECT_GT(rays.count, 1000);
  // Ten views of a small camera pin the principal point to a few tenths of a pixel; a swapped
  // tangential pair would move the image's corners by about 2 pixels.
  EXPECT_LT(rays.rms, 0.4);
  EXPECT_LT(rays.max, 1.0);
  EXPECT_NEAR(loaded.focal_x, truth_->focal_x, 0.005 * truth_->focal_x);
  EXPECT_NEAR(loaded.focal_y, truth_->focal_y, 0.005 * truth_->focal_y);
  EXPECT_LT(cv::norm(PrincipalPoint(loaded) - PrincipalPoint(*truth_)), 1.5);
}

TEST_F(SmallCameraFit, PerViewErrorsAreThoseOfOpenCvsOwnProjection) {
  // The view's RMS is the root mean square of its corners' errors.
  const CameraFit& fit = poly3_->fit;
  double all = 0.0;
  size_t count = 0;
  for (size_t v = 0; v < fit.viewRms.size(); ++v) {
    double sum = 0.0;
    for (double e : fit.cornerErrors[v]) sum += e * e;
    EXPECT_NEAR(fit.viewRms[v], std::sqrt(sum / fit.cornerErrors[v].size()), 1e-12);
    all += sum;
    count += fit.cornerErrors[v].size();
  }
  EXPECT_NEAR(fit.rms, std::sqrt(all / count), 1e-12);
}

// The intrinsics' covariance: its standard deviations are OpenCV's own estimate
// (calibrateCamera's stdDeviationsIntrinsics, computed from its solver's Jacobian), and
// the file carries the whole matrix through a write and a load.
TEST_F(SmallCameraFit, TheCovarianceMatchesOpenCvsStandardDeviationsAndIsWritten) {
  const CameraFit& fit = poly3_->fit;
  ASSERT_EQ(fit.camera.covariance.size(), size_t(kCameraCovarianceSize * kCameraCovarianceSize));
  std::vector<cv::Point3f> board;
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 9; ++column) board.emplace_back(column * 0.03f, row * 0.03f, 0.0f);
  const std::vector<std::vector<cv::Point3f>> objects(poly3_->corners.size(), board);
  cv::Mat K, D, deviations, extrinsic, perView;
  std::vector<cv::Mat> rvecs, tvecs;
  cv::calibrateCamera(objects, poly3_->corners, cv::Size(640, 400), K, D, rvecs, tvecs, deviations, extrinsic,
                              perView, 0, cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-12));
  // OpenCV's order: fx, fy, cx, cy, k1, k2, p1, p2, k3, ...: the file's order. OpenCV scales by
  // SSR / (corners - parameters), counting a corner once although it gives two residual values;
  // ours by SSR / (residual values - parameters), the unbiased noise estimate (the simulator's
  // truth checks agree with it). Same Jacobian otherwise.
  const double corners = 54.0 * poly3_->corners.size(), parameters = 9 + 6.0 * poly3_->corners.size();
  const double toOurs = std::sqrt((corners - parameters) / (2 * corners - parameters));
  for (int k = 0; k < kCameraCovarianceSize; ++k) {
    const double ours = std::sqrt(fit.camera.covariance[size_t(k) * kCameraCovarianceSize + k]);
    const double theirs = toOurs * deviations.at<double>(k);
    EXPECT_NEAR(ours, theirs, 0.02 * theirs) << kCameraCovarianceNames[k];
  }
  // Symmetric, and the correlations the diagonal alone would lose are there (focal lengths and
  // the first radial term move together).
  const auto at = [&](int a, int b) { return fit.camera.covariance[size_t(a) * kCameraCovarianceSize + b]; };
  for (int a = 0; a < kCameraCovarianceSize; ++a)
    for (int b = 0; b < a; ++b) EXPECT_NEAR(at(a, b), at(b, a), 1e-12 * (std::fabs(at(a, b)) + 1e-30));
  EXPECT_GT(std::fabs(at(0, 1)) / std::sqrt(at(0, 0) * at(1, 1)), 0.5);

  const CameraIntrinsics loaded = WrittenAndLoaded(fit.camera);
  ASSERT_EQ(loaded.covariance.size(), fit.camera.covariance.size());
  for (size_t k = 0; k < loaded.covariance.size(); ++k) {
    EXPECT_NEAR(loaded.covariance[k], fit.camera.covariance[k], 1e-12 * std::fabs(fit.camera.covariance[k])) << k;
  }
}

TEST_F(SmallCameraFit, TheTwoTermModelLeavesK3Out) {
  std::string error;
  CameraFit fit;
  ASSERT_TRUE(FitCamera(poly3_->corners, cv::Size(640, 400), cv::Size(9, 6), 0.03, DISTORT_POLY2_TANGENT, &fit, &error))
      << error;
  EXPECT_EQ(fit.camera.distort.type, DISTORT_POLY2_TANGENT);
  EXPECT_EQ(fit.camera.distort.coeffs[4], 0.0);
  const CameraIntrinsics loaded = WrittenAndLoaded(fit.camera);
  EXPECT_EQ(loaded.distort.type, DISTORT_POLY2_TANGENT);
  // Without k3 the fit bends k1 and k2 to make up for it: close to the truth in the middle of the
  // image, not exact.
  EXPECT_LT(CompareRays(*truth_, loaded, 0.5).rms, 1.5);
}

TEST_F(SmallCameraFit, TheSquareSizeScalesOnlyThePoses) {
  // Ten times the simulated squares, and the ends of the range /calibratecamera takes (OpenCV's
  // fit is not the same beyond them: at 1e-4 or 1e4 m it stops early, focal lengths pixels off).
  for (const double squareSize : {0.3, 1e-3, 1e3}) {
    std::string error;
    CameraFit big;
    ASSERT_TRUE(FitCamera(poly3_->corners, cv::Size(640, 400), cv::Size(9, 6), squareSize, DISTORT_POLY3_TANGENT, &big,
                          &error))
        << squareSize << " " << error;
    // The same optimum, reached by a different path: equal to far below the fit's own accuracy.
    EXPECT_NEAR(big.camera.focal_x, poly3_->fit.camera.focal_x, 1e-5 * big.camera.focal_x) << squareSize;
    EXPECT_NEAR(big.camera.center_y, poly3_->fit.camera.center_y, 1e-3) << squareSize;
    EXPECT_NEAR(big.rms, poly3_->fit.rms, 1e-6) << squareSize;
    EXPECT_NEAR(big.tiltSpreadDegrees, poly3_->fit.tiltSpreadDegrees, 1e-3) << squareSize;
  }
}

// Copies of one photograph fit to a tiny RMS with a camera that is wrong: the board lies the
// same way in all of them, and the verdict refuses the set, saying why and what to do. The
// simulated set, its board tilted 25 to 45 degrees in random directions, stays good.
TEST_F(SmallCameraFit, CopiesOfOneViewCannotDetermineTheCamera) {
  ASSERT_GE(poly3_->corners.size(), 4u);
  const std::vector<std::string> names(10, "board.png");
  const CameraVerdict good = JudgeCameraFit(poly3_->fit, names);
  EXPECT_GT(poly3_->fit.tiltSpreadDegrees, kGoodBoardTiltSpread);
  EXPECT_TRUE(good.accepted);
  EXPECT_EQ(good.text.rfind("good: ", 0), 0u) << good.text;

  for (const size_t copies : {size_t{3}, size_t{6}}) {
    const std::vector<std::vector<cv::Point2f>> same(copies, poly3_->corners[3]);
    CameraFit fit;
    std::string error;
    ASSERT_TRUE(FitCamera(same, cv::Size(640, 400), cv::Size(9, 6), 0.03, DISTORT_POLY3_TANGENT, &fit, &error)) << error;
    EXPECT_LT(fit.rms, 0.3);  // it looks good by its RMS
    EXPECT_LT(fit.tiltSpreadDegrees, 0.01);
    const CameraVerdict verdict = JudgeCameraFit(fit, names);
    EXPECT_FALSE(verdict.accepted) << verdict.text;
    EXPECT_EQ(verdict.text.rfind("refused: the board lies the same way in every view", 0), 0u) << verdict.text;
    EXPECT_EQ(verdict.refusal,
              "ERROR:  The " + std::to_string(copies) +
                  " views cannot determine the camera: the board's planes differ by only 0.0 degrees (at least 5 "
                  "needed); add photographs with the board tilted 20 to 45 degrees, in different directions; no file "
                  "written.");
  }
}

TEST(CameraCalibration, FewerThanThreeViewsAreRefused) {
  const std::vector<std::vector<cv::Point2f>> two(2, std::vector<cv::Point2f>(54));
  CameraFit fit;
  std::string error;
  EXPECT_FALSE(FitCamera(two, cv::Size(640, 400), cv::Size(9, 6), 0.03, DISTORT_POLY3_TANGENT, &fit, &error));
  EXPECT_EQ(error, "ERROR:  2 usable views of the board; at least 3 are needed.");
}

TEST(CameraCalibration, TheVerdictNamesAViewFarAboveTheOthers) {
  struct Case {
    std::vector<double> viewRms;
    double rms;
    double tiltSpread;
    bool accepted;
    int outlier;
    const char* start;  // how the verdict begins
  };
  const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png", "e.png"};
  for (const Case& c : {Case{{0.05, 0.06, 0.04, 0.05, 0.05}, 0.05, 40.0, true, -1, "good: RMS 0.050 px over 5 views"},
                        Case{{0.05, 0.06, 0.45, 0.05, 0.05}, 0.2, 40.0, true, 2, "good: "},
                        // Three times the median but within a tenth of a pixel: sharp views all.
                        Case{{0.02, 0.02, 0.07, 0.02, 0.02}, 0.03, 40.0, true, -1, "good: "},
                        Case{{1.2, 1.1, 1.3, 1.2, 1.0}, 1.2, 40.0, false, -1, "refused: RMS 1.200 px"},
                        // Sharp, but the board hardly tilted between views: usable, or not at all.
                        Case{{0.05, 0.06, 0.04, 0.05, 0.05}, 0.05, 12.0, true, -1,
                             "usable, but the board's planes differ by only 12.0 degrees between views"},
                        Case{{0.05, 0.06, 0.04, 0.05, 0.05}, 0.05, 4.0, false, -1,
                             "refused: the board lies the same way in every view (its planes within 4.0 degrees"}}) {
    CameraFit fit;
    fit.viewRms = c.viewRms;
    fit.rms = c.rms;
    fit.tiltSpreadDegrees = c.tiltSpread;
    const CameraVerdict verdict = JudgeCameraFit(fit, names);
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.text;
    EXPECT_EQ(verdict.refusal.empty(), c.accepted) << verdict.refusal;
    EXPECT_EQ(verdict.text.rfind(c.start, 0), 0u) << verdict.text;
    EXPECT_EQ(verdict.outlierView, c.outlier) << verdict.text;
    if (c.outlier >= 0) {
      EXPECT_NE(verdict.text.find("c.png is likely a bad view"), std::string::npos) << verdict.text;
    }
  }
}

TEST(CameraCalibration, TheCoveragePictureShowsEveryCornerAtItsCameraPixel) {
  CameraFit fit;
  fit.rms = 0.1;
  fit.cornerErrors = {{0.0, 0.3}};
  const std::vector<std::vector<cv::Point2f>> views = {{cv::Point2f(100, 100), cv::Point2f(500, 300)}};
  const cv::Mat picture = DrawCornerCoverage(cv::Size(640, 400), views, fit, "good");
  const CoverageLayout layout = LayOutCornerCoverage(cv::Size(640, 400));
  ASSERT_EQ(picture.size(), layout.picture);
  ASSERT_EQ(picture.type(), CV_8UC3);
  // The image one to one, with room for the axes left and below and the legend right.
  EXPECT_EQ(layout.image.size(), cv::Size(640, 400));
  EXPECT_GE(layout.image.x, kAxisMarginLeft);
  EXPECT_GE(picture.rows - layout.image.br().y, kAxisMarginBottom);
  EXPECT_GE(picture.cols - layout.image.br().x, 100);
  // A wide camera's picture has larger text, and so wider margins.
  const CoverageLayout wide = LayOutCornerCoverage(cv::Size(1920, 1080));
  EXPECT_GT(wide.text, 1.5);
  EXPECT_GT(wide.image.x, layout.image.x);
  // The scale's two ends: the good corner blue-ish, the worst red-ish.
  const cv::Vec3b good = picture.at<cv::Vec3b>(layout.image.tl() + cv::Point(100, 100)),
                  bad = picture.at<cv::Vec3b>(layout.image.tl() + cv::Point(500, 300));
  EXPECT_GT(good[0], good[2]);
  EXPECT_GT(bad[2], bad[0]);
}

// The targets: 14 views of a 9 x 6 board through a 1920 x 1080 camera with strong barrel
// distortion.
TEST(SlowCameraCalibration, FullSizeCameraMeetsItsAccuracyTargets) {
  const CameraIntrinsics truth =
      TrueCamera(1920, 1080, 620.0, 621.0, 957.3, 541.8, {-0.09, 0.02, 0.0004, -0.0003, -0.002});
  BoardSimulationOptions options;
  options.views = 14;
  const auto start = std::chrono::steady_clock::now();
  const Fitted fitted = FitSimulatedBoards(truth, options, DISTORT_POLY3_TANGENT);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(fitted.corners.size(), 14u);
  const CameraIntrinsics loaded = WrittenAndLoaded(fitted.fit.camera);
  const RayErrors rays = CompareRays(truth, loaded, 0.8);
  // The whole image, for the record: its far corners lie beyond every board and are extrapolated.
  const RayErrors whole = CompareRays(truth, loaded, 1.0);
  std::printf("whole image: rays RMS %.4f px, max %.4f px\n", whole.rms, whole.max);
  const cv::Point2d pp = PrincipalPoint(loaded) - PrincipalPoint(truth);
  std::printf("rays: RMS %.4f px, max %.4f px over %d; focal %+.4f%% %+.4f%%; principal point %+.3f %+.3f px; "
              "fit RMS %.4f px; %.1f s rendering, finding and fitting\n",
              rays.rms, rays.max, rays.count, 100 * (loaded.focal_x / truth.focal_x - 1),
              100 * (loaded.focal_y / truth.focal_y - 1), pp.x, pp.y, fitted.fit.rms, seconds);
  EXPECT_LT(rays.rms, 0.1);
  EXPECT_LT(rays.max, 0.3);
  EXPECT_NEAR(loaded.focal_x, truth.focal_x, 0.002 * truth.focal_x);
  EXPECT_NEAR(loaded.focal_y, truth.focal_y, 0.002 * truth.focal_y);
  EXPECT_LT(cv::norm(pp), 1.5);
}

}  // namespace
}  // namespace tessen
