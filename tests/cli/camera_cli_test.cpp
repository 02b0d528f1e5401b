// /undistort and /fovcircles end to end: console lines, exit status, the image written or not.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// The fixture writes a small camera file with known intrinsics and loads it into camera_ with the
// library's loader. The tests then compare the binary's output against results computed in-process
// from the same camera.
class CameraCli : public testing::Test {
 protected:
  void SetUp() override {
    // 160 x 120, barrel distortion; "undist_width" 10 above the width puts the principal point
    // at 77.5 in the camera image.
    std::ofstream(Path("camera.json")) << R"({
      // an eyeball camera
      "interface": "test", "width": 160, "height": 120, "undist_width": 170,
      "focal_x": 90, "focal_y": 91, "center_x": 82.5, "center_y": 61,
      "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.25, 0.06, 0.001, 0.0005, -0.005]}})";
    std::string error;
    // camera_ supplies the undistorted size, so Header and the expected images follow whatever the
    // loader derives rather than fixed numbers.
    ASSERT_TRUE(LoadCameraIntrinsics(Path("camera.json"), camera_, &error)) << error;
    cv::Mat photo(120, 160, CV_8UC3);
    // Random pixels make any misplaced remap or channel swap show up in the exact comparisons
    // below.
    cv::randu(photo, 0, 256);
    ASSERT_TRUE(cv::imwrite(Path("photo.png"), photo));
    // 60 x 50 matches neither the camera size nor the undistorted size, so it drives the
    // size-mismatch errors.
    ASSERT_TRUE(cv::imwrite(Path("odd.png"), cv::Mat(50, 60, CV_8UC3, cv::Scalar::all(9))));
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // The binary runs with the temporary folder as its working folder, so relative names such as
  // "camera.json" resolve there and are echoed back as given.
  TessenRun Run(const std::vector<std::string>& args) const { return RunTessen(args, dir_.path().string()); }
  // Header holds the lines a run prints once the camera has loaded. Failures before that point
  // expect only the banner.
  std::string Header() const {
    return BannerLines() + "Reading camera intrinsics from:  camera.json\n" + "Undistorted image size:  " +
           std::to_string(camera_.undist_width) + "  " + std::to_string(camera_.undist_height) + "\n";
  }

  ScopedTempDir dir_{"tessen_camera_cli_"};
  CameraIntrinsics camera_;
};

TEST_F(CameraCli, UndistortWritesTheUndistortedPhotograph) {
  const TessenRun run = Run({"/undistort", "camera.json", "photo.png", "out.png"});
  EXPECT_EQ(run.out, Header());
  EXPECT_EQ(run.status, 0);

  cv::Mat map1, map2;
  undistort_setup(camera_, camera_.undist_width, camera_.undist_height, map1, map2);
  // The expected image goes through the same two-step remap, undistort_setup then
  // undistort_have_setup, on the same input.
  const cv::Mat expected = cv2::undistort_have_setup(cv::imread(Path("photo.png")), map1, map2);
  const cv::Mat out = cv::imread(Path("out.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(out.size(), cv::Size(camera_.undist_width, camera_.undist_height));
  ASSERT_EQ(out.type(), CV_8UC3);
  // NORM_INF of 0 demands that every pixel matches exactly, not approximately.
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
}

TEST_F(CameraCli, FovCirclesDrawsIntoCameraAndUndistortedImages) {
  TessenRun run = Run({"/fovcircles", "camera.json", "photo.png", "circles.png"});
  EXPECT_EQ(run.out, Header());
  EXPECT_EQ(run.status, 0);
  const cv::Mat photo = cv::imread(Path("photo.png"));
  const cv::Mat circles = cv::imread(Path("circles.png"));
  // With an image at the camera's size, the circles are drawn into a copy of the same size, and it
  // must differ from the photograph somewhere.
  ASSERT_EQ(circles.size(), photo.size());
  EXPECT_GT(cv::norm(circles, photo, cv::NORM_L1), 0.0);

  // An all-black image at the undistorted size selects the other geometry, since /fovcircles
  // accepts either size (its error message names both).
  cv::imwrite(Path("undistorted.png"),
              cv::Mat(camera_.undist_height, camera_.undist_width, CV_8UC3, cv::Scalar::all(0)));
  run = Run({"/fovcircles", "camera.json", "undistorted.png", "one.png", "90"});
  EXPECT_EQ(run.out, Header());
  EXPECT_EQ(run.status, 0);
  // One green circle of radius (90 + 91) / 2 about the undistorted principal point: the
  // principal point itself stays black, a pixel on the circle's right is green.
  const cv::Mat one = cv::imread(Path("one.png"));
  // Truncating the principal point gives a pixel well inside the circle, so it must still be
  // black.
  const cv::Point centre(static_cast<int>(camera_.center_x), static_cast<int>(camera_.center_y));
  EXPECT_EQ(one.at<cv::Vec3b>(centre), cv::Vec3b(0, 0, 0));
  // The sample sits on the row of the principal point, 90.5 pixels to its right (the radius); the
  // added 0.5 makes the truncating cast round to the nearest pixel.
  const cv::Vec3b onCircle = one.at<cv::Vec3b>(static_cast<int>(camera_.center_y + 0.5),
                                               static_cast<int>(camera_.center_x + 90.5 + 0.5));
  // Channels are in BGR order, so index 1 is green and index 2 is red: the pixel is green with no
  // red.
  EXPECT_GT(onCircle[1], 100);
  EXPECT_EQ(onCircle[2], 0);
}

TEST_F(CameraCli, FailuresExitWithOneAndLeaveTheOutputAlone) {
  // Compared with camera.json, this file lacks "interface", "undist_width" and "distort", and the
  // binary reports such intrinsics as null.
  std::ofstream(Path("null.json")) << R"({"width": 160, "height": 120, "focal_x": 90, "focal_y": 91,
                                          "center_x": 80, "center_y": 60})";
  // kept.png holds non-image bytes and stands for an existing output. The cases aimed at it fail
  // on size, and the check after the loop shows it is left unchanged.
  std::ofstream(Path("kept.png")) << "previous";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner, or after the header when it starts with "+"
    std::string notWritten;
  };
  // The .notanimage extension matches no image format, so the write itself fails after the input
  // has been read.
  const std::string writeError = "ERROR:  Could not write outputimage ( out.notanimage ).\n";
  const Case cases[] = {
      {{"/undistort", "missing.json", "photo.png", "out.png"},
       "Reading camera intrinsics from:  missing.json\nERROR:  Could not read camera intrinsics ( missing.json ).\n"
       "    it does not exist\n",
       "out.png"},
      {{"/fovcircles", "null.json", "photo.png", "out.png"},
       "Reading camera intrinsics from:  null.json\nERROR:  Camera intrinsics are null.\n", "out.png"},
      {{"/undistort", "camera.json", "missing.png", "out.png"}, "+ERROR:  Could not read input image ( missing.png ).\n",
       "out.png"},
      {{"/fovcircles", "camera.json", "missing.png", "out.png"}, "+ERROR:  Could not read input image ( missing.png ).\n",
       "out.png"},
      {{"/undistort", "camera.json", "odd.png", "kept.png"},
       "+ERROR:  Input image is 60 x 50, but the camera's images are 160 x 120.\n", ""},
      {{"/fovcircles", "camera.json", "odd.png", "kept.png"},
       "+ERROR:  Image dimensions don't match camera distorted or undistorted dimensions.\n    the image is 60 x 50; "
       "the camera's images are 160 x 120, undistorted " +
           std::to_string(camera_.undist_width) + " x " + std::to_string(camera_.undist_height) + "\n",
       ""},
      {{"/undistort", "camera.json", "photo.png", "out.notanimage"}, "+" + writeError, "out.notanimage"},
      {{"/fovcircles", "camera.json", "photo.png", "out.notanimage"}, "+" + writeError, "out.notanimage"},
      {{"/undistort", "camera.json", "photo.png", "no/such/out.png"},
       "ERROR:  The output folder does not exist ( no/such ).\n", ""},
      {{"/fovcircles", "camera.json", "photo.png", "no/such/out.png"},
       "ERROR:  The output folder does not exist ( no/such ).\n", ""},
      {{"/fovcircles", "camera.json", "photo.png", "out.png", "180"},
       "ERROR:  Field-of-view angle 180 is not between 0 and 180 degrees.\n", "out.png"},
      {{"/fovcircles", "camera.json", "photo.png", "out.png", "-90"},
       "ERROR:  Field-of-view angle -90 is not between 0 and 180 degrees.\n", "out.png"},
  };
  for (const Case& c : cases) {
    const TessenRun run = Run(c.args);
    const std::string expected =
        c.out[0] == '+' ? Header() + c.out.substr(1) : BannerLines() + c.out;
    EXPECT_EQ(run.out, expected) << c.args[0] << " " << c.args[2] << " " << c.args[3];
    EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args[3];
    if (!c.notWritten.empty()) {
      EXPECT_FALSE(fs::exists(Path(c.notWritten))) << c.notWritten;
    }
  }
  // The mismatched-size runs must not have touched kept.png: it still holds its original bytes.
  std::ifstream kept(Path("kept.png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "previous");
  // Nothing else appeared: no temporary left behind by a failed write.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 5u);  // camera.json, photo.png, odd.png, null.json, kept.png
}

// The bundled photograph is a checkerboard of squares 0.125 normalised units wide (light
// 215 f + 10, dark 45 f + 10, f = (1 + 0.2 r^2)^-1.5 the light fall-off), rendered through the
// bundled camera with OpenCV's model of the same lens. Undistorted, every square must be back
// in its place: four points well inside each square have its shade.
TEST_F(CameraCli, BundledExampleUndistortsToTheSquareBoard) {
  const std::string examples = std::string(TESSEN_SOURCE_DIR) + "/examples/calibration/";
  const TessenRun run = Run({"/undistort", examples + "camera.json", examples + "checkerboard_photo.png", "u.png"});
  EXPECT_EQ(run.out, BannerLines() + "Reading camera intrinsics from:  " + examples + "camera.json\n" +
                         "Undistorted image size:  2258  1154\n");
  ASSERT_EQ(run.status, 0);
  CameraIntrinsics camera;
  std::string error;
  ASSERT_TRUE(LoadCameraIntrinsics(examples + "camera.json", camera, &error)) << error;
  const cv::Mat out = cv::imread(Path("u.png"), cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(out.size(), cv::Size(2258, 1154));

  // A point (x, y) in normalised units lands at pixel (center_x + x * focal_x, center_y + y *
  // focal_y) in the undistorted image.
  const double square = 0.125;
  int checked = 0, wrong = 0;
  // The squares span x from -2.5 to 2.5 and y from -1.25 to 1.25; samples that fall outside the
  // image are skipped.
  for (int j = -10; j < 10; ++j) {
    for (int i = -20; i < 20; ++i) {
      // Sampling at 0.2 and 0.8 of a square keeps each point 0.2 of a square from every edge, so
      // rounding or a small remap error cannot cross into a neighbour.
      for (double dy : {0.2, 0.8}) {
        for (double dx : {0.2, 0.8}) {
          const double x = (i + dx) * square, y = (j + dy) * square;
          const cv::Point p(cvRound(camera.center_x + x * camera.focal_x),
                            cvRound(camera.center_y + y * camera.focal_y));
          if (p.x < 0 || p.y < 0 || p.x >= out.cols || p.y >= out.rows) continue;
          const double fall = 1.0 / std::pow(1.0 + 0.2 * (x * x + y * y), 1.5);
          // & 1 gives the parity even for negative sums (-1 & 1 is 1), where % 2 would give -1.
          // For example, i = 0, j = -1 is light and i = j = 0 is dark.
          const bool light = ((i + j) & 1) != 0;
          // The threshold 130 f + 10 lies halfway between light 215 f + 10 and dark 45 f + 10. At
          // the centre, f = 1 gives 225 and 55 against a threshold of 140.
          const bool seenLight = out.at<uchar>(p) > 130 * fall + 10;
          ++checked;
          wrong += light != seenLight ? 1 : 0;
        }
      }
    }
  }
  // Requiring more than 1500 samples stops the test passing vacuously if most points were skipped
  // as off the image.
  EXPECT_GT(checked, 1500);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
