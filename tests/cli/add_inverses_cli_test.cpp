// End-to-end runs of /addinverses on the example headset's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/scoped_temp_dir.h"
#include "hmd/hmd_configuration.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so the failure test can compare the file with exactly what
// was written into it.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AddInversesCli, AddsBothEyesInversesToTheExampleFile) {
  ScopedTempDir dir("tessen_add_inverses_cli_");
  const std::string hmd = dir.Path("hmd.json");
  // The test works on a copy in a temporary folder because /addinverses saves the file it reads.
  fs::copy_file(fs::path(TESSEN_SOURCE_DIR) / "examples" / "hmd" / "example_hmd.json", hmd);

  const TessenRun run = RunTessen({"/addinverses", hmd});
  EXPECT_EQ(run.status, 0) << run.out;
  // The example's models have no radius of their own; the cutoff of 2 stands in for it.
  const std::string eyeStart = "WARNING:  No r2max, using undistort_r2_cutoff.\n"
                               "Original radius=1.414214, expanded radius=1.414214, inverse check 2.079726 / "
                               "2.079726\n";
  // rfind(..., 0) matches only at position 0, so the output must begin with the banner, the
  // reading line and the first eye's lines.
  EXPECT_EQ(run.out.rfind(BannerLines() + "Reading HMD configuration from:  " + hmd + "\n" + eyeStart, 0), 0u)
      << run.out;
  // Different first and last positions of the eye lines prove they appear at least twice, once for
  // each eye.
  EXPECT_NE(run.out.find(eyeStart), run.out.rfind(eyeStart)) << "both eyes";
  // The solver's own report is what /verbose adds.
  EXPECT_EQ(run.out.find("Termination: "), std::string::npos) << run.out;
  const std::string tail = "\nSaved HMD calibration file:  " + hmd + "\n\n";
  ASSERT_GE(run.out.size(), tail.size());
  // The output must end with the saved line followed by one blank line.
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);

  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(LoadHmdConfiguration(config, hmd, &error)) << error;
  EXPECT_EQ(config.revision, 1u);
  for (const EyeCalibration& eye : config.eyes) {
    // Each eye's r2max takes the cutoff of 2 named in the warning, and its inverse becomes a
    // B-spline of 16 control points.
    EXPECT_EQ(eye.distortion.r2max, 2.0);
    EXPECT_EQ(eye.inverse_distortion.type, DISTORT_BSPLINE);
    EXPECT_EQ(eye.inverse_distortion.nSplineCtrlPts, 16);
  }
}

TEST(AddInversesCli, FailureSaysSoAndWritesNothing) {
  ScopedTempDir dir("tessen_add_inverses_cli_");
  const std::string hmd = dir.Path("hmd.json");
  // The JSON stops after its first member; the text is 25 characters long, so the parser reports
  // column 26, just past its end.
  const std::string broken = "{ \"device_class\": \"hmd\", ";
  std::ofstream(hmd, std::ios::binary) << broken;

  const TessenRun run = RunTessen({"/addinverses", hmd});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, BannerLines() + "Reading HMD configuration from:  " + hmd +
                         "\nERROR:  Could not read HMD JSON file ( " + hmd +
                         " ).\n    * Line 1, Column 26\n      Missing '}' or object member name\nERROR: add inverses failed.\n");
  // The file keeps its exact bytes: a failed run writes nothing back.
  EXPECT_EQ(Bytes(hmd), broken);
}

}  // namespace
