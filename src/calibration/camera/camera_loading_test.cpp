#include "calibration/camera/camera_loading.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <fstream>
#include <string>

#include "base/error.h"
#include "base/scoped_temp_dir.h"
#include "calibration/camera/testing/camera_test_support.h"

namespace tessen {

namespace {

// Loads as the operations do: the error printed.
bool LoadPrinting(const std::string& path, CameraIntrinsics& camera) {
  std::string error;
  if (LoadCameraIntrinsics(path, camera, &error)) return true;
  PrintError(error);
  return false;
}

class CameraLoading : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.Path(name), std::ios::binary) << text;
    return dir_.Path(name);
  }
  // Loads `text`; returns what was printed.
  std::string Load(const std::string& text, CameraIntrinsics& camera, bool expected) {
    const std::string path = Write("camera.json", text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPrinting(path, camera), expected) << text;
    return testing::internal::GetCapturedStdout();
  }

  ScopedTempDir dir_{"tessen_camera_loading_"};
};

// A camera whose model leaves every point where it is.
CameraIntrinsics IdentityCamera(int width, int height) {
  return TestCamera(width, height, 200.0, 210.0, width / 2.0, height / 2.0, DISTORT_POLY3);
}

// A camera whose model scales every point by `scale` about the principal point:
// POLY3_TANGENT_SCALED with L = 1 + c5 and nothing else.
CameraIntrinsics ScalingCamera(int width, int height, double scale) {
  CameraIntrinsics camera = IdentityCamera(width, height);
  camera.distort.type = DISTORT_POLY3_TANGENT_SCALED;
  camera.distort.coeffs[5] = scale - 1.0;
  return camera;
}

TEST_F(CameraLoading, FileProblemsPrintTheirMessage) {
  const std::string missing = dir_.Path("missing.json");
  testing::internal::CaptureStdout();
  CameraIntrinsics camera;
  EXPECT_FALSE(LoadPrinting(missing, camera));
  EXPECT_FALSE(LoadPrinting(dir_.path().string(), camera));  // a folder
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR:  Could not read camera intrinsics ( " + missing + " ).\n    it does not exist\n" +
                "ERROR:  Could not read camera intrinsics ( " + dir_.path().string() + " ).\n    it is a folder\n");

  const std::string path = dir_.Path("camera.json");
  EXPECT_EQ(Load("", camera, false), "ERROR:  Could not read camera intrinsics ( " + path + " ).\n    it is empty\n");
  const std::string notJson = "ERROR:  Could not parse camera intrinsics( " + path + " ).\nERROR:  the file is not JSON.\n";
  EXPECT_EQ(Load("{ \"width\": ", camera, false), notJson);
  // JsonCpp throws on deep nesting; that too is a file we cannot parse.
  EXPECT_EQ(Load(std::string(100000, '['), camera, false), notJson);
  // A member of the wrong type is named on a second line.
  EXPECT_EQ(Load("{ \"width\": \"wide\" }", camera, false),
            "ERROR:  Could not parse camera intrinsics( " + path + " ).\n"
            "ERROR:  \"width\" is not an integer.\n");
  EXPECT_EQ(Load("[1, 2]", camera, false),
            "ERROR:  Could not parse camera intrinsics( " + path + " ).\n"
            "ERROR:  the document is not an object.\n");
}

TEST_F(CameraLoading, NullCamerasAreRefused) {
  const std::string good = R"("width": 320, "height": 240, "focal_x": 300, "focal_y": 300,
                              "center_x": 160, "center_y": 120)";
  struct Case {
    std::string json;
    bool accepted;
  };
  const Case cases[] = {
      {"{" + good + R"(, "distort": {"type": "DISTORT_POLY3", "coeffs": [0.1]}})", true},
      {"{" + good + "}", false},  // no model: DISTORT_NONE
      {"{" + good + R"(, "distort": {"type": "DISTORT_POLY2_TANGENT"}})", false},
      {"{" + good + R"(, "distort": {"type": "DISTORT_POLY2_TANGENT", "center_x": 0.01}})", true},
      {"{" + good + R"(, "distort": {"type": "DISTORT_POLY2_TANGENT", "coeffs": [0, 0, 0, 0, 0, 0, 0, 1e-9]}})", true},
      {"{" + good + R"(, "distort": {"type": "DISTORT_POLY3"}})", true},  // all zero is fine here
      {R"({"width": 0, "height": 240, "focal_x": 300, "focal_y": 300, "center_x": 160, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": 320, "height": 0, "focal_x": 300, "focal_y": 300, "center_x": 160, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": -320, "height": 240, "focal_x": 300, "focal_y": 300, "center_x": 160, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": 320, "height": 240, "focal_y": 300, "center_x": 160, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": 320, "height": 240, "focal_x": 300, "center_x": 160, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": 320, "height": 240, "focal_x": 300, "focal_y": 300, "center_y": 120,
           "distort": {"type": "DISTORT_POLY3"}})", false},
      {R"({"width": 320, "height": 240, "focal_x": 300, "focal_y": 300, "center_x": 160, "center_y": 0.0,
           "distort": {"type": "DISTORT_POLY3"}})", false},
  };
  for (const Case& c : cases) {
    CameraIntrinsics camera;
    const std::string printed = Load(c.json, camera, c.accepted);
    EXPECT_EQ(printed, c.accepted ? "" : "ERROR:  Camera intrinsics are null.\n") << c.json;
  }
}

TEST_F(CameraLoading, RefusesACameraTheMapsCannotAddress) {
  CameraIntrinsics camera;
  EXPECT_EQ(Load(R"({"width": 40000, "height": 240, "focal_x": 300, "focal_y": 300, "center_x": 160,
                     "center_y": 120, "distort": {"type": "DISTORT_POLY3"}})",
                 camera, false),
            "ERROR:  Camera image size 40000 x 240 is too large (at most 8192 pixels a side).\n");
}

TEST_F(CameraLoading, RefusesFocalLengthsAndLensesNoCameraHas) {
  const std::string size = R"("width": 320, "height": 240, "center_x": 160, "center_y": 120, )";
  const std::string path = dir_.Path("camera.json");
  struct Case {
    std::string json;
    std::string printed;  // its start; "" for an accepted camera
  };
  const Case cases[] = {
      {R"("focal_x": -300, "focal_y": 300, "distort": {"type": "DISTORT_POLY3"})",
       "ERROR:  Camera focal_x -300 is outside 1 to 1000000 pixels ( " + path + " ).\n"},
      {R"("focal_x": 300, "focal_y": 1e30, "distort": {"type": "DISTORT_POLY3"})",
       "ERROR:  Camera focal_y 1e+30 is outside 1 to 1000000 pixels ( " + path + " ).\n"},
      {R"("focal_x": 0.5, "focal_y": 300, "distort": {"type": "DISTORT_POLY3"})",
       "ERROR:  Camera focal_x 0.5 is outside 1 to 1000000 pixels ( " + path + " ).\n"},
      // r (1 - r^2) turns at r = 0.577, inside the image's half-width of 0.53 / 0.385: every border
      // point maps inside, the fit grows to its cap, and the fold is inside the maps.
      {R"("focal_x": 300, "focal_y": 300, "distort": {"type": "DISTORT_POLY3", "coeffs": [-1]})",
       "ERROR:  The camera's lens model folds back at r = 0.57"},
      // r (1 - 0.68 r^2) turns at r = 0.70, just beyond the 320 x 240 image's corner at r = 0.67,
      // but reaches only 0.47 there: the image's right edge (0.53) is never reached, the fit grows
      // to its cap, and the undistorted image beyond r = 0.70 would repeat the photograph. A fold
      // is measured against the whole undistorted image, not the photograph's corner.
      {R"("focal_x": 300, "focal_y": 300, "distort": {"type": "DISTORT_POLY3", "coeffs": [-0.68]})",
       "ERROR:  The camera's lens model folds back at r = 0.70"},
      // r / (1 - 4 r^2): a pole at r = 0.5, inside the 320 x 240 image's corner at r = 0.67.
      {R"("focal_x": 300, "focal_y": 300, "distort": {"type": "DISTORT_DPOLY3", "coeffs": [-4]})",
       "ERROR:  The camera's lens model "},
      // A barrel lens that folds only far outside the view (r = 2.4) is fine.
      {R"("focal_x": 300, "focal_y": 300,
          "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.09, 0.02, 0.0004, -0.0003, -0.002]})",
       ""},
      {R"("focal_x": 1, "focal_y": 1, "distort": {"type": "DISTORT_POLY3"})",
       "ERROR:  The camera's lens model is used out to r = "},
  };
  for (const Case& c : cases) {
    CameraIntrinsics camera;
    const std::string printed = Load("{" + size + c.json + "}", camera, c.printed.empty());
    EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << c.json << "\n" << printed;
    if (c.printed.empty()) EXPECT_EQ(printed, "");
  }
}

TEST_F(CameraLoading, FitsTheUndistortedSizeAfterMovingThePrincipalPoint) {
  CameraIntrinsics camera;
  const std::string model = R"(, "focal_x": 200, "focal_y": 210, "distort": {"type": "DISTORT_POLY3"})";
  // Identity model: the first pass maps the border onto the camera image's own border (bounds
  // inclusive), the second puts column and row -1 outside.
  EXPECT_EQ(Load(R"({"width": 320, "height": 240, "center_x": 160, "center_y": 120)" + model + "}", camera, true),
            "");
  EXPECT_EQ(camera.undist_width, 322);
  EXPECT_EQ(camera.undist_height, 242);
  EXPECT_EQ(camera.center_x, 161.0);
  EXPECT_EQ(camera.center_y, 121.0);
  EXPECT_EQ(camera.width, 320);
  EXPECT_EQ(camera.height, 240);

  // "undist_width" 100 above "width": the principal point is 50 pixels left in the camera
  // image; "undist_height" 9 below "height": 4.5 pixels lower.
  Load(R"({"width": 320, "height": 240, "undist_width": 420, "undist_height": 231, "center_x": 260,
           "center_y": 101)" + model + "}", camera, true);
  EXPECT_EQ(camera.undist_width, 322);
  EXPECT_EQ(camera.undist_height, 242);
  EXPECT_EQ(camera.center_x, 211.0);
  EXPECT_EQ(camera.center_y, 106.5);
}

TEST(FitUndistortedSize, BothAxesStopWhenTheShorterOneLeavesTheImage) {
  // Uniform scale 0.9 about (160, 120): growing k pixels a side keeps the top-left corner inside
  // while 0.9 (120 + k) <= 120, i.e. up to k = 13. At k = 14 row 0 leaves the image, and the
  // column test, which runs every pass too, fails at the same corner.
  CameraIntrinsics camera = ScalingCamera(320, 240, 0.9);
  FitUndistortedSize(camera);
  EXPECT_EQ(camera.undist_width, 348);
  EXPECT_EQ(camera.undist_height, 268);
  EXPECT_EQ(camera.center_x, 174.0);
  EXPECT_EQ(camera.center_y, 134.0);
}

TEST(FitUndistortedSize, StopsJustAboveTwiceTheCameraSize) {
  // Scale 0.25 keeps the border inside up to four times the size; the cap ends the fit once
  // the height passes 2 x 240, after 121 passes.
  CameraIntrinsics camera = ScalingCamera(320, 240, 0.25);
  FitUndistortedSize(camera);
  EXPECT_EQ(camera.undist_width, 320 + 242);
  EXPECT_EQ(camera.undist_height, 482);
  EXPECT_EQ(camera.center_x, 160.0 + 121);
  EXPECT_EQ(camera.center_y, 120.0 + 121);

  CameraIntrinsics square = ScalingCamera(100, 100, 0.25);
  FitUndistortedSize(square);
  EXPECT_EQ(square.undist_width, 202);
  EXPECT_EQ(square.undist_height, 202);
}

TEST(FitUndistortedSize, OnePixelHighOrWideCamerasFit) {
  CameraIntrinsics row = IdentityCamera(5, 1);
  FitUndistortedSize(row);
  EXPECT_EQ(row.undist_width, 7);
  EXPECT_EQ(row.undist_height, 3);
  EXPECT_EQ(row.center_y, 1.5);

  CameraIntrinsics column = IdentityCamera(1, 5);
  FitUndistortedSize(column);
  EXPECT_EQ(column.undist_width, 3);
  EXPECT_EQ(column.undist_height, 7);
  EXPECT_EQ(column.center_x, 1.5);
}

TEST(FitUndistortedSize, APositionThatIsNotANumberIsOutside) {
  CameraIntrinsics camera = IdentityCamera(32, 24);
  camera.distort.coeffs[0] = std::nan("");
  FitUndistortedSize(camera);
  EXPECT_EQ(camera.undist_width, 32);
  EXPECT_EQ(camera.undist_height, 24);
}

TEST_F(CameraLoading, AWrittenCameraLoadsBackTheSame) {
  CameraIntrinsics camera;
  Load(R"({"interface": "eyeball", "width": 320, "height": 240, "undist_width": 341, "center_x": 171.5,
           "center_y": 118.25, "focal_x": 280, "focal_y": 281,
           "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.2, 0.05, 0.001, -0.002, -0.01]}})",
       camera, true);
  ASSERT_GT(camera.undist_width, camera.width);
  const Json::Value written = WriteCameraIntrinsics(camera);
  EXPECT_EQ(written["center_x"].asDouble(), 161.0);  // 171.5 - 21 / 2, in the camera image
  EXPECT_EQ(written["center_y"].asDouble(), 118.25);
  EXPECT_FALSE(written.isMember("undist_width"));

  CameraIntrinsics back;
  Load(Json::StyledWriter().write(written), back, true);
  EXPECT_EQ(back.interface, "eyeball");
  EXPECT_EQ(back.undist_width, camera.undist_width);
  EXPECT_EQ(back.undist_height, camera.undist_height);
  EXPECT_EQ(back.center_x, camera.center_x);
  EXPECT_EQ(back.center_y, camera.center_y);
  EXPECT_EQ(back.focal_x, 280.0);
  EXPECT_EQ(back.distort.coeffs[3], -0.002);
}

}  // namespace

}  // namespace tessen
