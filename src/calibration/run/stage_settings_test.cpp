/*
 * Builds a parameters record from JSON with distinct values and checks that ExtractionOfParams and
 * SolverOfParams put each value in the field its stage reads. Every value differs from its
 * default, so a field that was never copied fails the check as well.
 */
#include "calibration/run/stage_settings.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>
#include <string>

#include "calibration/pattern/dot_pattern.h"
#include "calibration/setup/calibration_params.h"

namespace tessen {

namespace {

// A parameters file in which every setting differs from its default and from the others, so a
// setting copied into the wrong field, or the wrong eye's entry, shows.
CalibrationParams DistinctParams(const std::string& threshold) {
  // The threshold is spliced in without quotes, so "37" becomes a number and "\"auto\"" becomes
  // the JSON string auto.
  const std::string text = R"({
    "eyeball_camera" : "cam", "distortion_model" : "DISTORT_BSPLINE",
    "dot_brightness_threshold" : )" + threshold + R"(, "green_only_calibration" : true,
    "use_loss_function" : true, "loss_function_parameter" : 2.5,
    "eyeball_rotation_estimate" : [ 0.01, -0.02, 0.03 ],
    "calibrate_eye_to_head" : true,
    "eyeballcamera_from_head" : { "left" : [ 0.1, 0.2, 0.3 ], "right" : [ -0.4, -0.5, -0.6 ] },
    "subpixel_offsets" : [ [ -0.25, 0.5 ], [ 0, 0 ], [ 0.75, -1 ] ],
    "enable_outlier_rejection" : true, "max_outliers_to_reject" : 7, "outlier_error_threshold" : 3.5,
    "cross_validate" : true })";
  Json::Value root;
  std::string why;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // EXPECT rather than ASSERT, because the helper returns a value; a parse failure is still
  // reported with its reason.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &why)) << why;
  CalibrationParams params;
  std::string error;
  EXPECT_TRUE(fillCalibrationParams(params, root, &error)) << error;
  return params;
}

}  // namespace

TEST(StageSettings, EachParameterReachesTheFieldItsStageReads) {
  CameraIntrinsics camera;
  camera.undist_width = 640;
  camera.undist_height = 480;
  DotPattern pattern;
  pattern.width = 1440;
  pattern.height = 1600;

  // A numeric threshold leaves the auto flag false.
  const CaptureExtraction fixed = ExtractionOfParams(DistinctParams("37"), camera);
  EXPECT_EQ(fixed.camera.undist_width, 640);
  EXPECT_EQ(fixed.dotBrightnessThreshold, 37);
  EXPECT_FALSE(fixed.dotBrightnessThresholdAuto);
  EXPECT_TRUE(fixed.greenOnly);
  // The string "auto" sets the flag, and the rest of the record is unchanged.
  EXPECT_TRUE(ExtractionOfParams(DistinctParams("\"auto\""), camera).dotBrightnessThresholdAuto);

  const CalibrationParams params = DistinctParams("37");
  const CalibrationSolver left = SolverOfParams(params, pattern, camera, 0);
  EXPECT_EQ(left.patternWidth, 1440);
  EXPECT_EQ(left.patternHeight, 1600);
  EXPECT_EQ(left.camera.undist_height, 480);
  EXPECT_EQ(left.distortionType, DISTORT_BSPLINE);
  EXPECT_TRUE(left.useLossFunction);
  EXPECT_DOUBLE_EQ(left.lossFunctionParameter, 2.5);
  // FLOAT_EQ because the rotation estimate has passed through float.
  EXPECT_FLOAT_EQ(left.eyeballRotationEstimate[0], 0.01f);
  EXPECT_FLOAT_EQ(left.eyeballRotationEstimate[1], -0.02f);
  EXPECT_FLOAT_EQ(left.eyeballRotationEstimate[2], 0.03f);
  EXPECT_TRUE(left.calibrateEyeToHead);
  EXPECT_TRUE(left.outlierRejectionEnabled);
  EXPECT_EQ(left.maxOutliersToReject, 7);
  EXPECT_DOUBLE_EQ(left.outlierErrorThreshold, 3.5);
  EXPECT_TRUE(left.crossValidate);
  // Green's pair is zero because loading refuses any other value.
  const double offsets[3][2] = {{-0.25, 0.5}, {0, 0}, {0.75, -1}};
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_DOUBLE_EQ(left.subpixelOffsets[c][0], offsets[c][0]) << c;
    EXPECT_DOUBLE_EQ(left.subpixelOffsets[c][1], offsets[c][1]) << c;
  }

  // Each eye takes its own entry of "eyeballcamera_from_head".
  const CalibrationSolver right = SolverOfParams(params, pattern, camera, 1);
  // Left and right hold different values, so copying the wrong eye's entry fails here.
  const double fromHead[2][3] = {{0.1, 0.2, 0.3}, {-0.4, -0.5, -0.6}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(left.eyeballCameraFromHead[i], fromHead[0][i]) << i;
    EXPECT_DOUBLE_EQ(right.eyeballCameraFromHead[i], fromHead[1][i]) << i;
  }
  // The fit starts with no correspondences: the run hands it the extraction's.
  EXPECT_TRUE(left.correspondences[kGreenChannel].patternPoints.empty());
}

}  // namespace tessen
