#include "calibration/run/calibration_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "base/testing/json_test_helpers.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/pattern/dot_pattern_generation.h"
#include "calibration/setup/calibration_params.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

namespace tessen {

namespace fs = std::filesystem;
using json_test::JsonNear;
using json_test::Parse;

namespace {

// A capture set in which the camera looks straight at the left half of the bit-code images:
// a distortion-free camera of the images' size, so every dot is seen where it is drawn. The
// eye behind it is the ideal pinhole (no distortion, no rotation), which the solve must find.
class CalibrationDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    capture_ = dir_.Path("capture");
    cameraDir_ = dir_.Path("camera");
    work_ = dir_.Path("work");
    hmd_ = dir_.Path("hmd.json");
    fs::create_directories(capture_);
    fs::create_directories(cameraDir_);

    DotPattern pattern;
    testing::internal::CaptureStdout();  // one line per placed dot
    std::string placeError;
    const bool placed = placeDots(pattern, kW, kH, 60, 12.0f, &placeError);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(placed) << placeError;
    sortDotsFromCentre(pattern);
    std::string error;
    ASSERT_TRUE(writeDotPatternJson(pattern, capture_ + "/dot_pattern.json", &error));
    ASSERT_TRUE(writeBitCodeImages(pattern, dir_.Path("shown"), kW, kH, 7, &error)) << error;
    for (const char* c : {"red", "green", "blue"}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path() / "shown" / "left")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string("bb_darts_") + c + "_", 0) != 0) continue;
        // The photograph: the shown channel as a grey image at full brightness.
        cv::Mat shown = cv::imread(entry.path().string(), cv::IMREAD_COLOR), planes[3];
        cv::split(shown, planes);
        const int plane = c[0] == 'r' ? 2 : c[0] == 'g' ? 1 : 0;
        ASSERT_TRUE(cv::imwrite(capture_ + "/" + name.substr(3), planes[plane]));
      }
      ASSERT_TRUE(cv::imwrite(capture_ + "/blackframe_" + c + ".png", cv::Mat::zeros(kH, 2 * kW, CV_8UC1)));
    }
    ASSERT_TRUE(WriteTextFile(cameraDir_ + "/eyecam.json", R"({
      "width": 640, "height": 240, "focal_x": 300, "focal_y": 300, "center_x": 320, "center_y": 120,
      "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [0, 0, 0, 0, 0]}})"));
    // The example headset with the pattern's display size, so that comparing the new model with
    // the previous one covers the display the dots were shown on.
    std::string example = ReadWholeFile(std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json");
    ASSERT_FALSE(example.empty());
    for (const char* key : {"\"eye_target_width_in_pixels\" : 2160", "\"eye_target_height_in_pixels\" : 2160"}) {
      const size_t at = example.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      const bool width = std::string(key).find("width") != std::string::npos;
      example.replace(at, std::strlen(key), std::string(key, std::strlen(key) - 4) + (width ? "320" : "240"));
    }
    ASSERT_TRUE(WriteTextFile(hmd_, example));

    params_.eyeball_camera = "eyecam";
    params_.dot_brightness_threshold = 20;
    params_.calibrate_eye_to_head = true;
  }

  // The file as loaded and written back, so that defaults the writer adds compare equal.
  static Json::Value Document(const std::string& path) {
    HmdConfiguration config;
    std::string error;
    EXPECT_TRUE(LoadHmdConfiguration(config, path, &error)) << error;
    return Parse(HmdConfigurationToText(config));
  }

  bool Run(const std::string& eye, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    std::string error;
    const bool ok = SolveEyeCalibration(params_, capture_, cameraDir_, work_, hmd_, eye, &error);
    if (!ok) PrintError(error);  // as /calibrate prints it
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return ok;
  }

  static constexpr int kW = 320, kH = 240;
  ScopedTempDir dir_{"tessen_driver_"};
  std::string capture_, cameraDir_, work_, hmd_;
  CalibrationParams params_;
};

TEST_F(CalibrationDriverTest, CalibratesOneEyeAndCarriesEverythingElse) {
  const Json::Value before = Document(hmd_);
  std::string printed;
  ASSERT_TRUE(Run("right", &printed)) << printed;
  EXPECT_NE(printed.find("Reading camera intrinsics from:  " + cameraDir_ + "/eyecam.json\n"), std::string::npos);
  EXPECT_NE(printed.find("Size of dot pattern:  60\n"), std::string::npos);
  EXPECT_NE(printed.find("\nSaved HMD calibration file:  " + hmd_ + "\n\n"), std::string::npos);
  for (const char* c : {"red", "green", "blue"}) {
    EXPECT_TRUE(fs::exists(work_ + "/solvepts/right/solve_pts_" + c + ".txt")) << c;
  }

  Json::Value after = Document(hmd_);
  EXPECT_EQ(after["revision"].asUInt(), before["revision"].asUInt() + 1);
  const Json::Value right = after["tracking_to_eye_transform"][1];
  EXPECT_EQ(right["display_serial_number"], before["tracking_to_eye_transform"][1]["display_serial_number"]);
  EXPECT_EQ(right["inverse_distortion"]["type"].asString(), "DISTORT_BSPLINE");
  // The ideal pinhole of a 320 x 240 display seen by a camera of focal length 300:
  // N K M = [2 fx / W, 0, 2 cx / W - 1; 0, 2 fy / H, 2 cy / H - 1... ] with fx = fy = 300.
  EXPECT_NEAR(right["intrinsics"][0][0].asDouble(), 2.0 * 300 / kW, 0.01);
  EXPECT_NEAR(right["intrinsics"][1][1].asDouble(), 2.0 * 300 / kH, 0.01);

  // Everything but the right eye (and the revision) is exactly as it was.
  after["tracking_to_eye_transform"][1] = before["tracking_to_eye_transform"][1];
  after["revision"] = before["revision"];
  EXPECT_TRUE(JsonNear(after, before));
}

struct FailureRow {
  const char* name;
  const char* message;  // the line that names the failure
};

class DriverFailures : public CalibrationDriverTest, public testing::WithParamInterface<FailureRow> {
 protected:
  // Breaks the input of the row.
  void Break(const std::string& row) {
    if (row == "eye_name") eye_ = "Left";
    if (row == "capture_file") fs::remove(capture_ + "/darts_green_2.png");
    if (row == "camera") fs::remove(cameraDir_ + "/eyecam.json");
    if (row == "hmd_file") {
      ASSERT_TRUE(WriteTextFile(hmd_, "{ \"device_class\": \"hmd\" "));
    }
    if (row == "work_folder") {
      ASSERT_TRUE(WriteTextFile(work_, "a file where the work folder should be"));
    }
  }
  std::string eye_ = "left";
};

TEST_P(DriverFailures, FailWithOneLineAndLeaveTheHmdFile) {
  Break(GetParam().name);
  const std::string hmdBefore = ReadWholeFile(hmd_);
  std::string printed;
  EXPECT_FALSE(Run(eye_, &printed));
  std::string message = GetParam().message;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"<capture>", capture_},
                                   {"<camera>", cameraDir_}, {"<hmd>", hmd_}, {"<work>", work_}}) {
    const size_t at = message.find(key);
    if (at != std::string::npos) message.replace(at, key.size(), value);
  }
  EXPECT_NE(printed.find(message), std::string::npos) << printed;
  EXPECT_EQ(ReadWholeFile(hmd_), hmdBefore);
  EXPECT_EQ(printed.find("Saved HMD"), std::string::npos);
  EXPECT_FALSE(fs::exists(work_ + "/report"));
}

INSTANTIATE_TEST_SUITE_P(
    CalibrationDriver, DriverFailures,
    testing::Values(FailureRow{"eye_name", "ERROR:  Eye is not \"left\" or \"right\" ( Left ).\n"},
                    FailureRow{"capture_file", "ERROR:  Could not read input image ( <capture>/darts_green_2.png ).\n"},
                    FailureRow{"camera",
                               "ERROR:  Could not read camera intrinsics ( <camera>/eyecam.json ).\n    it does not "
                               "exist\n"},
                    FailureRow{"hmd_file", "ERROR:  Could not read HMD JSON file ( <hmd> ).\n"},
                    FailureRow{"work_folder",
                               "ERROR:  Could not find or create solver temporary directory ( <work>/solvepts/left ).\n"}),
    [](const testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

TEST(CameraIntrinsicsPath, TakesANameAPathOrAFileName) {
  const struct {
    const char* eyeballCamera;
    const char* path;
  } cases[] = {
      {"eyecam", "cams/eyecam.json"},
      {"eyecam.json", "cams/eyecam.json"},
      {"eyecam.JSON", "cams/eyecam.JSON"},
      {"sub/eyecam", "cams/sub/eyecam.json"},
      {"eyecam.json.bak", "cams/eyecam.json.bak.json"},
      {"/abs/eyecam.json", "/abs/eyecam.json"},
      {"/abs/eyecam", "/abs/eyecam.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(CameraIntrinsicsPath("cams", c.eyeballCamera), c.path) << c.eyeballCamera;
}

// The parameters name the camera by its absolute path, ".json" included.
TEST_F(CalibrationDriverTest, ReadsTheCameraTheParametersNameByPath) {
  params_.eyeball_camera = cameraDir_ + "/eyecam.json";
  const std::string elsewhere = work_ + "_no_camera_here";
  std::string error;
  testing::internal::CaptureStdout();
  const bool ok = SolveEyeCalibration(params_, capture_, elsewhere, work_, hmd_, "left", &error);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << error;
  EXPECT_NE(printed.find("Reading camera intrinsics from:  " + cameraDir_ + "/eyecam.json\n"), std::string::npos);
}

// The calibration report: written after the save, summarised on the console, and never what
// decides whether a calibration succeeds.
TEST_F(CalibrationDriverTest, WritesTheReportAndItsSummaryAfterTheSave) {
  std::string printed;
  ASSERT_TRUE(Run("left", &printed)) << printed;
  const std::string folder = work_ + "/report/left";
  const size_t saved = printed.find("Saved HMD calibration file:  " + hmd_ + "\n\n");
  const size_t summary = printed.find("Calibration report, left eye (residuals in display pixels):\n");
  ASSERT_NE(saved, std::string::npos);
  ASSERT_NE(summary, std::string::npos);
  EXPECT_GT(summary, saved);
  EXPECT_NE(printed.find("\n    green   ", summary), std::string::npos);
  EXPECT_NE(printed.find("Report folder:  " + folder + "\n", summary), std::string::npos);
  EXPECT_EQ(printed.find("WARNING:  Could not write calibration report"), std::string::npos);
  for (const char* name : {"calibration_report.json", "residuals_red.png", "residuals_green.png", "residuals_blue.png",
                           "residual_histogram.png"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  }
  const Json::Value report = Parse(ReadWholeFile(folder + "/calibration_report.json"));
  EXPECT_EQ(report["channels"]["green"]["dots_decoded"].asInt(), 60);
  // The camera's size as fitted, which the driver printed.
  const std::string undistorted = "Undistorted image size:  " + report["camera_undistorted_size"][0].asString() + "  " +
                                  report["camera_undistorted_size"][1].asString() + "\n";
  EXPECT_NE(printed.find(undistorted), std::string::npos) << undistorted;
  EXPECT_TRUE(report.isMember("eye_to_head_euler_degrees"));
}

// A recalibration is compared with the model it replaces, where both saw dots: the same captures
// again move nothing; a previous model 3 px off (its principal point and every model centre
// moved) is reported with a warning and makes the verdict CHECK.
TEST_F(CalibrationDriverTest, ARecalibrationSaysHowFarItMovedThePicture) {
  ASSERT_TRUE(Run("right"));
  const std::string reportPath = work_ + "/report/right/calibration_report.json";
  std::string printed;
  ASSERT_TRUE(Run("right", &printed)) << printed;
  EXPECT_NE(printed.find("Change from the previous calibration, where both saw dots (within each file's green r2max: "),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("WARNING:  The new calibration moves"), std::string::npos) << printed;
  Json::Value report = Parse(ReadWholeFile(reportPath));
  const Json::Value& same = report["previous_calibration"];
  EXPECT_GT(same["area_pixels"].asInt64(), kW * kH / 2);
  for (const char* c : {"red", "green", "blue"}) EXPECT_LT(same["channels"][c]["rms"].asDouble(), 0.01) << c;
  // The fixture's few dots leave the display's edges unmeasured (a CHECK of its own); the change
  // is no reason.
  EXPECT_EQ(report["quality"]["reasons"].toStyledString().find("previous calibration"), std::string::npos) << printed;

  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(LoadHmdConfiguration(config, hmd_, &error)) << error;
  EyeCalibration& eye = config.eyes[eEYE_RIGHT];
  const double dx = 3.0;
  eye.intrinsics.m[2] = float(eye.intrinsics.m[2] - 2.0 * dx / kW);
  for (DistortionModel* model : {&eye.distortion_red, &eye.distortion, &eye.distortion_blue}) {
    model->center_x += dx / (kW / 2.0);
  }
  ASSERT_TRUE(SaveHmdConfiguration(config, hmd_));
  ASSERT_TRUE(Run("right", &printed)) << printed;
  EXPECT_NE(printed.find("WARNING:  The new calibration moves the right eye's picture by 3.0"), std::string::npos)
      << printed;
  report = Parse(ReadWholeFile(reportPath));
  EXPECT_NEAR(report["previous_calibration"]["channels"]["green"]["rms"].asDouble(), 3.0, 0.05);
  EXPECT_EQ(report["quality"]["verdict"].asString(), "CHECK");
  EXPECT_NE(report["quality"]["reasons"].toStyledString().find("from the eye's previous calibration"),
            std::string::npos);
}

TEST_F(CalibrationDriverTest, AnUnwritableReportIsOnlyAWarning) {
  fs::create_directories(work_);
  ASSERT_TRUE(WriteTextFile(work_ + "/report", "a file where the report folder should be"));
  const std::string hmdBefore = ReadWholeFile(hmd_);
  std::string printed;
  ASSERT_TRUE(Run("left", &printed)) << printed;
  EXPECT_NE(ReadWholeFile(hmd_), hmdBefore);
  EXPECT_NE(printed.find("WARNING:  Could not write calibration report ( " + work_ + "/report/left ).\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Calibration report, left eye"), std::string::npos);
}

TEST_F(CalibrationDriverTest, ASaveThatFailsAfterTheSolveWritesNoReport) {
  const std::string hmdBefore = ReadWholeFile(hmd_);
  // A disk that is full for anything larger than 1 KB: the solve runs, the HMD file can't be
  // saved. The console goes to /dev/null meanwhile, where the limit does not reach.
  std::fflush(stdout);
  const int savedStdout = ::dup(1);
  const int devNull = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  ::dup2(devNull, 1);
  bool ok;
  {
    const ScopedFileSizeLimit limit(1024);
    std::string error;
    ok = SolveEyeCalibration(params_, capture_, cameraDir_, work_, hmd_, "left", &error);
    std::fflush(stdout);
  }
  ::dup2(savedStdout, 1);
  ::close(savedStdout);
  ::close(devNull);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadWholeFile(hmd_), hmdBefore);
  EXPECT_TRUE(fs::exists(work_ + "/solvepts/left"));  // the solve did run
  EXPECT_FALSE(fs::exists(work_ + "/report"));
}

}  // namespace

}  // namespace tessen
