// End-to-end runs of the closed loop: /validationimage, /simulatephoto of it through the truth,
// /validate of the photograph, on a small headset (the bundled example's lens on 720 x 720 eyes).
#include <gtest/gtest.h>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace {

// Both eyes share the lens and differ only in the sign of center_x and the third intrinsics entry;
// greenC0 replaces the first green coefficient, while red and blue stay fixed.
std::string SmallHmd(double greenC0) {
  auto eye = [&](const char* cx, const char* i02) {
    const std::string centre = std::string("\"center_x\": ") + cx + ", \"center_y\": -0.01";
    return std::string("{\"intrinsics\": [[0.85, 0, ") + i02 + "], [0, 0.85, -0.01], [0, 0, 1]], "
           "\"distortion\": {\"type\": \"DISTORT_DPOLY3\", " + centre + ", \"coeffs\": [" + std::to_string(greenC0) +
           ", 0.02, -0.005]}, \"distortion_red\": {\"type\": \"DISTORT_DPOLY3\", " + centre +
           ", \"coeffs\": [-0.17, 0.018, -0.0045]}, \"distortion_blue\": {\"type\": \"DISTORT_DPOLY3\", " + centre +
           ", \"coeffs\": [-0.19, 0.022, -0.0055]}}";
  };
  return "{\"device_class\": \"hmd\", \"device\": {\"eye_target_width_in_pixels\": 720, "
         "\"eye_target_height_in_pixels\": 720, \"num_windows\": 1, \"first_eye\": \"eEYE_LEFT\", "
         "\"last_eye\": \"eEYE_RIGHT\"}, \"tracking_to_eye_transform\": [" +
         eye("-0.03", "0.03") + ", " + eye("0.03", "-0.03") + "]}";
}

// truth.json and off.json differ only in the green coefficient (-0.18 against -0.21), and each
// photograph is simulated through truth.json, so validating with off.json must measure a real
// error.
TEST(ValidationCli, ClosesTheLoopThroughTheBinary) {
  ScopedTempDir dir("tessen_validation_cli_");
  std::ofstream(dir.Path("truth.json")) << SmallHmd(-0.18);
  std::ofstream(dir.Path("off.json")) << SmallHmd(-0.21);
  std::ofstream(dir.Path("camera.json"))
      << R"({"width": 640, "height": 360, "focal_x": 400, "focal_y": 400, "center_x": 319.3, "center_y": 180.6,
             "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.09, 0.02, 0.0004, -0.0003, -0.002]}})";
  std::ofstream(dir.Path("params.json")) << R"({"eyeball_rotation_estimate": [0.01, -0.02, 0.005]})";

  // The image, photo and out paths are reused, so the second iteration overwrites the first's
  // files.
  for (const char* file : {"truth.json", "off.json"}) {
    SCOPED_TRACE(file);
    const std::string image = dir.Path("grid.png"), photo = dir.Path("photo.png"), out = dir.Path("out");
    // The last argument is the dot spacing in degrees, as the printed line confirms.
    const TessenRun made = RunTessen({"/validationimage", dir.Path(file), "right", image, "9"});
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("Validation grid of the right eye: dots 9.0 degrees apart"), std::string::npos) << made.out;
    const cv::Mat grid = cv::imread(image, cv::IMREAD_UNCHANGED);
    // 1440 x 720 is the two 720 x 720 eyes side by side.
    ASSERT_EQ(grid.size(), cv::Size(1440, 720));

    // The simulation always uses truth.json, whichever description made the grid.
    const TessenRun shot = RunTessen({"/simulatephoto", dir.Path("params.json"), image, dir.Path("camera.json"),
                                      dir.Path("truth.json"), "right", photo, "7"});
    ASSERT_EQ(shot.status, 0) << shot.out;
    // The photograph takes its size from camera.json's width and height.
    ASSERT_EQ(cv::imread(photo, cv::IMREAD_UNCHANGED).size(), cv::Size(640, 360));

    const TessenRun checked =
        RunTessen({"/validate", dir.Path(file), "right", dir.Path("camera.json"), photo, out, "9"});
    ASSERT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("green  RMS "), std::string::npos) << checked.out;
    // With truth the green RMS must stay under 0.02 px and the verdict be GOOD; with off it must
    // exceed 1 px and be POOR.
    const bool truth = std::string(file) == "truth.json";
    EXPECT_NE(checked.out.find(truth ? "VALIDATION: GOOD\n" : "VALIDATION: POOR (green RMS"),
              std::string::npos)
        << checked.out;
    Json::Value figures;
    std::ifstream in(dir.Path("out/validation.json"));
    ASSERT_TRUE(Json::Reader().parse(in, figures));
    EXPECT_EQ(figures["eye"].asString(), "right");
    const double rms = figures["planes"]["green"]["rms_px"].asDouble();
    if (truth) EXPECT_LT(rms, 0.02); else EXPECT_GT(rms, 1.0);
    // More than 40 dots must be found, so the RMS rests on a spread of the grid.
    EXPECT_GT(figures["planes"]["green"]["dots"].size(), 40u);
    for (const char* plane : {"red", "green", "blue"})
      EXPECT_FALSE(cv::imread(dir.Path(std::string("out/validation_") + plane + ".png")).empty()) << plane;
  }

  // Validated into a /calibrate report folder: the folder's page gains the validation's figures.
  std::filesystem::create_directories(dir.Path("report"));
  // A minimal report JSON is enough for /validate to add its figures to index.html in that folder.
  std::ofstream(dir.Path("report/calibration_report.json")) << R"({"eye": "right", "quality": {"verdict": "GOOD"}})";
  // photo.png from the last iteration was still simulated through truth.json.
  const TessenRun intoReport = RunTessen({"/validate", dir.Path("truth.json"), "right", dir.Path("camera.json"),
                                          dir.Path("photo.png"), dir.Path("report"), "9"});
  ASSERT_EQ(intoReport.status, 0) << intoReport.out;
  std::ifstream pageIn(dir.Path("report/index.html"));
  const std::string page((std::istreambuf_iterator<char>(pageIn)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("data-validation-key=\"planes.green.rms_px\""), std::string::npos) << page.substr(0, 2000);

  // Refusals: one line and status 1.
  const TessenRun black = RunTessen({"/validate", dir.Path("truth.json"), "right", dir.Path("camera.json"),
                                     dir.Path("out/validation_green.png"), dir.Path("out2")});
  EXPECT_EQ(black.status, 1);
  EXPECT_NE(black.out.find("ERROR:  The photograph is "), std::string::npos) << black.out;
  // The image path is the HMD file itself, so the run is refused rather than overwriting it.
  const TessenRun over = RunTessen({"/validationimage", dir.Path("truth.json"), "left", dir.Path("truth.json")});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.out.find("it would be overwritten"), std::string::npos) << over.out;
  // A spacing of 0.1 is below the accepted 0.2 to 30 degrees.
  const TessenRun close = RunTessen({"/validationimage", dir.Path("truth.json"), "left", dir.Path("x.png"), "0.1"});
  EXPECT_EQ(close.status, 1);
  EXPECT_NE(close.out.find("/validationimage spacing must be 0.2 to 30 degrees ( 0.1 )"), std::string::npos)
      << close.out;
}

}  // namespace
