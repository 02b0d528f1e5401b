/*
 * Tests ReadPhotoRealism on parsed documents. Every key must be read into its field, while
 * fillCalibrationParams still accepts the same document. Absent, null or empty objects must leave
 * the defaults. Each refusal must give an exact one-line message and leave the realism passed in
 * unchanged.
 */
#include "calibration/simulation/photo_realism_json.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/json_test_helpers.h"
#include "calibration/setup/calibration_params.h"

namespace tessen {

using json_test::Parse;

namespace {

TEST(PhotoRealismJson, ReadsEveryOptionAndCalibrationIgnoresTheObject) {
  // One document holds a calibration parameter and every realism key, so both readers run on the
  // same root.
  const Json::Value root = Parse(R"({ "dot_brightness_threshold": 12, "realism": {
      "blur_sigma": 3, "corner_brightness": 0.4, "ambient_light": 20, "ambient_gradient": -40,
      "exposure_gain": 0.3, "read_noise_sigma": 5, "hot_pixels": 300, "jpeg_quality": 70, "camera_shake": 0.5,
      "camera_roll": 0.1 } })");
  PhotoRealism realism;
  std::string error;
  ASSERT_TRUE(ReadPhotoRealism(root, realism, &error)) << error;
  EXPECT_EQ(realism.blurSigma, 3.0);
  EXPECT_EQ(realism.cornerBrightness, 0.4);
  EXPECT_EQ(realism.ambientLight, 20.0);
  EXPECT_EQ(realism.ambientGradient, -40.0);
  EXPECT_EQ(realism.exposureGain, 0.3);
  EXPECT_EQ(realism.readNoiseSigma, 5.0);
  EXPECT_EQ(realism.hotPixels, 300);
  EXPECT_EQ(realism.jpegQuality, 70);
  EXPECT_EQ(realism.cameraShake, 0.5);
  EXPECT_EQ(realism.cameraRoll, 0.1);

  CalibrationParams params;
  // fillCalibrationParams must accept the root despite the realism object and still read the
  // threshold.
  EXPECT_TRUE(fillCalibrationParams(params, root, &error)) << error;
  EXPECT_EQ(params.dot_brightness_threshold, 12);
}

TEST(PhotoRealismJson, AbsentOrEmptyMeansNoEffect) {
  // Absent, null and empty must each leave the defaults.
  for (const char* text : {"{}", R"({ "realism": null })", R"({ "realism": {} })"}) {
    PhotoRealism realism;
    std::string error;
    ASSERT_TRUE(ReadPhotoRealism(Parse(text), realism, &error)) << text << ": " << error;
    // ChangesTheLight does not cover noise, hot pixels, JPEG, shake or roll, so those fields are
    // checked one by one.
    EXPECT_FALSE(realism.ChangesTheLight()) << text;
    EXPECT_EQ(realism.hotPixels, 0);
    EXPECT_EQ(realism.jpegQuality, 0);
    EXPECT_EQ(realism.readNoiseSigma, 0.0);
    EXPECT_EQ(realism.cameraShake, 0.0);
    EXPECT_EQ(realism.cameraRoll, 0.0);
  }
}

TEST(PhotoRealismJson, RefusesWhatIsOutsideItsLimitsInOneLine) {
  const std::string where = " in calibration params JSON file ";
  // Each case breaks one rule. The cases cover a limit, the gradient against twice ambient_light
  // (2 x 10 = 20 < 21), a fraction for an int, a string for a number, an unknown key, and an array
  // in place of the object.
  const struct {
    const char* realism;
    std::string error;
  } cases[] = {
      {R"({ "blur_sigma": 20.5 })", "\"realism\".\"blur_sigma\"" + where + "is 20.5; it must be 0 to 20 camera pixels"},
      {R"({ "corner_brightness": 0 })", "\"realism\".\"corner_brightness\"" + where +
                                            "is 0; it must be 0.05 to 1 (the corners' brightness relative to the "
                                            "centre's)"},
      {R"({ "ambient_light": -1 })", "\"realism\".\"ambient_light\"" + where + "is -1; it must be 0 to 255 grey levels"},
      {R"({ "ambient_light": 10, "ambient_gradient": 21 })",
       "\"realism\".\"ambient_gradient\"" + where +
           "is 21; it must be at most twice \"ambient_light\" either way (grey levels from the left edge to the "
           "right), which is 20"},
      {R"({ "exposure_gain": 0 })", "\"realism\".\"exposure_gain\"" + where + "is 0; it must be 0.01 to 100"},
      {R"({ "read_noise_sigma": 51 })",
       "\"realism\".\"read_noise_sigma\"" + where + "is 51; it must be 0 to 50 grey levels"},
      {R"({ "hot_pixels": 100001 })", "\"realism\".\"hot_pixels\"" + where + "is 100001; it must be 0 to 100000"},
      {R"({ "hot_pixels": 2.5 })", "\"realism\".\"hot_pixels\"" + where + "is not a whole number in the 32-bit range"},
      {R"({ "jpeg_quality": 101 })",
       "\"realism\".\"jpeg_quality\"" + where + "is 101; it must be 0 (no JPEG) or 1 to 100"},
      {R"({ "camera_shake": "2" })", "\"realism\".\"camera_shake\"" + where + "is not a number"},
      {R"({ "camera_roll": 5.5 })", "\"realism\".\"camera_roll\"" + where + "is 5.5; it must be 0 to 5 degrees"},
      {R"({ "blur": 2 })", "\"realism\"" + where +
                               "has a member \"blur\" it does not know; it may hold blur_sigma, corner_brightness, "
                               "ambient_light, ambient_gradient, exposure_gain, read_noise_sigma, hot_pixels, "
                               "jpeg_quality, camera_shake and camera_roll"},
      {"[ 3 ]", "\"realism\"" + where + "is not an object"},
  };
  for (const auto& c : cases) {
    Json::Value root(Json::objectValue);
    // The case is placed under "realism" so that the reported path starts with it.
    root["realism"] = Parse(c.realism);
    PhotoRealism realism;
    realism.blurSigma = 1.25;  // left as it was
    std::string error;
    EXPECT_FALSE(ReadPhotoRealism(root, realism, &error)) << c.realism;
    EXPECT_EQ(error, c.error) << c.realism;
    // Every message must fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // A non-default value proves that a refusal writes nothing back, not even fields read before
    // the bad one.
    EXPECT_EQ(realism.blurSigma, 1.25) << c.realism;
  }
}

}  // namespace

}  // namespace tessen
