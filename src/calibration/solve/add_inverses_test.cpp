/*
 * Drives AddInversesToHmdFile on a two-eye HMD file written into a temporary directory, with its
 * stdout captured and any error printed the way the command prints it. One case checks what a
 * successful run prints, that the saved file has both inverses fitted while every other field is
 * kept, and that its revision rose by one. The other case covers three failures and checks that
 * each leaves the file byte for byte as it was (or still absent), with no other file left in the
 * directory.
 */
#include "calibration/solve/add_inverses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "base/scoped_temp_dir.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

// Two eyes with headset-like DPOLY3 lenses: the left one without a radius of its own (r2max
// at the record default, so the cutoff stands in for it), the right one with r2max 1.8.
const char kHmd[] = R"({
  "device_class": "hmd", "revision": 3, "manufacturer": "Velmora",
  "device": {"eye_target_width_in_pixels": 1000, "eye_target_height_in_pixels": 800, "num_windows": 1,
             "last_eye": "eEYE_RIGHT"},
  "tracking_to_eye_transform": [
    {"undistort_r2_cutoff": 2.0, "display_serial_number": "L-1",
     "distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005], "center_x": 0.02}},
    {"undistort_r2_cutoff": 1.8,
     "distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.15, 0.01, 0], "r2max": 1.8}}
  ]
})";

class AddInversesTest : public testing::Test {
 protected:
  // Overwrites the file under test with exactly these bytes and returns its path; the binary mode
  // keeps the bytes unchanged, so Bytes() can compare them exactly later.
  std::string Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Output from the run and from PrintError goes into `out`, so the assertions see the error lines
  // after the steps that led to them.
  bool Run(std::string& out) {
    testing::internal::CaptureStdout();
    std::string error;
    const bool ok = AddInversesToHmdFile(path_, &error);
    if (!ok) PrintError(error);  // as /addinverses prints it
    out = testing::internal::GetCapturedStdout();
    return ok;
  }

  // Each test gets its own directory, so counting its entries shows any temporary file a failed
  // save left behind.
  ScopedTempDir dir_{"tessen_add_inverses_"};
  std::string path_ = dir_.Path("hmd.json");
};

TEST_F(AddInversesTest, FitsBothEyesAndKeepsTheRestOfTheFile) {
  Write(kHmd);
  std::string out;
  ASSERT_TRUE(Run(out)) << out;

  // The left eye comes first and lacks r2max, so the guard warns and takes the cutoff 2.0, giving
  // radius sqrt(2.0) = 1.414214.
  EXPECT_EQ(out.rfind("Reading HMD configuration from:  " + path_ + "\nWARNING:  No r2max, using undistort_r2_cutoff.\n"
                      "Original radius=1.414214, ",
                      0),
            0u)
      << out;
  // Only the left eye lacked a radius.
  EXPECT_EQ(out.find("WARNING:  No r2max"), out.rfind("WARNING:  No r2max"));
  // The right eye's own r2max 1.8 gives radius sqrt(1.8) = 1.341641.
  EXPECT_NE(out.find("Original radius=1.341641, "), std::string::npos) << out;
  const std::string tail = "\nSaved HMD calibration file:  " + path_ + "\n\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(LoadHmdConfiguration(config, path_, &error)) << error;
  // kHmd has revision 3; the save raises it to 4.
  EXPECT_EQ(config.revision, 4u);
  EXPECT_EQ(config.manufacturer, "Velmora");
  EXPECT_EQ(config.eyes[0].display_serial_number, "L-1");
  EXPECT_EQ(config.eyes[0].distortion.r2max, 2.0);  // the cutoff, now the model's own
  EXPECT_EQ(config.eyes[1].distortion.r2max, 1.8);
  for (const EyeCalibration& eye : config.eyes) {
    EXPECT_EQ(eye.inverse_distortion.type, DISTORT_BSPLINE);
    EXPECT_EQ(eye.inverse_distortion.nSplineCtrlPts, 16);
    EXPECT_EQ(eye.inverse_distortion.center_x, eye.distortion.center_x);
  }
}

TEST_F(AddInversesTest, FailuresLeaveTheFileAsItWas) {
  // The left eye's inverse fails (no radius at all), the right one would succeed.
  std::string leftFails = kHmd;
  // Replaces the 26 characters of the left eye's cutoff with a zero cutoff, so the guard gives
  // r2max 0 and the left eye's fit fails before the right eye is tried.
  leftFails.replace(leftFails.find("\"undistort_r2_cutoff\": 2.0"), 26, "\"undistort_r2_cutoff\": 0.0");
  struct Case {
    const char* name;
    const std::string* bytes;  // nullptr: no file
    const char* lastLine;
  };
  const std::string notJson = "{ \"device_class\": ";
  for (const Case& c : {Case{"left eye fails", &leftFails, "ERROR:  Inverse calculation failed.\n"},
                        Case{"not JSON", &notJson, nullptr}, Case{"missing", nullptr, nullptr}}) {
    // Removing the file first lets the "missing" case run after the other cases.
    std::filesystem::remove(path_);
    if (c.bytes) Write(*c.bytes);
    std::string out;
    EXPECT_FALSE(Run(out)) << c.name;
    if (c.lastLine) {
      EXPECT_EQ(out.substr(out.size() - std::string(c.lastLine).size()), c.lastLine) << c.name << "\n" << out;
      // The failing left eye prints no radius line, and the loop stops at the first failure, so no
      // "Original radius" line may appear at all.
      EXPECT_EQ(out.find("Original radius"), std::string::npos) << c.name << ": the right eye is not reached";
    } else {
      // The file's error line, then the loader's reason, indented.
      const std::string opening =
          "Reading HMD configuration from:  " + path_ + "\nERROR:  Could not read HMD JSON file ( " + path_ + " ).\n    ";
      EXPECT_EQ(out.rfind(opening, 0), 0u) << c.name << "\n" << out;
      // Exactly one ERROR line: the loader's reason follows, but nothing else reports an error.
      EXPECT_EQ(out.find("ERROR", opening.size()), std::string::npos) << c.name << "\n" << out;
    }
    if (c.bytes) {
      EXPECT_EQ(Bytes(), *c.bytes) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path_)) << c.name;
    }
    // One entry when the file was written (the file itself), none when it was missing; anything
    // more would be a leftover from the save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              c.bytes ? 1 : 0)
        << c.name << ": no temporary left behind";
  }
}

}  // namespace

}  // namespace tessen
