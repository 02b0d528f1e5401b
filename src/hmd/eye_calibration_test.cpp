/*
 * Tests EyeCalibration's reading and writing: green copied into empty red and blue, clampR2 by
 * model type, matrices with missing items, and when each optional member is written. It also
 * covers the number and array forms of scan-out adjustments, the fixed panel defaults, type errors
 * and the 64-bit area sums. Most tests read JSON text through ReadEye, which also expects the read
 * to succeed, then compare fields with SameRect or written JSON with JsonIs. Table-driven cases
 * use SCOPED_TRACE, so a failure names its input.
 */
#include "hmd/eye_calibration.h"

#include <gtest/gtest.h>

#include "base/testing/json_test_helpers.h"
#include "distortion/distortion_json.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

using json_test::JsonIs;
using json_test::Parse;

// Records a test failure with the error text when the read is refused, but still returns the
// record so the test can go on checking it.
EyeCalibration ReadEye(const std::string& text) {
  EyeCalibration eye;
  std::string error;
  EXPECT_TRUE(ReadEyeCalibration(eye, Parse(text), &error)) << error;
  return eye;
}

// Compares all four components in the order x, y, width, height.
bool SameRect(const ScanoutRect& r, int x, int y, int w, int h) {
  return r.x == x && r.y == y && r.width == w && r.height == h;
}

TEST(EyeCalibrationTest, MissingRedAndBlueFollowGreenAndClampFlagsFollowType) {
  // Each case gives an eye's JSON, the expected types of the red, blue and inverse models, and the
  // expected clampR2 of the three colour models.
  struct Case {
    const char* eye;
    Distortion_Type red, blue, inverse;
    bool redClamp, greenClamp, blueClamp;
  };
  const Case cases[] = {
      // Only green given: red and blue become copies.
      {R"({"distortion": {"type": "DISTORT_POLY3", "coeffs": [0.1]}})", DISTORT_POLY3, DISTORT_POLY3, DISTORT_NONE,
       true, true, true},
      // An all-zero POLY2_TANGENT counts as empty and is replaced; a zero POLY3 is a model.
      {R"({"distortion": {"type": "DISTORT_POLY3", "coeffs": [0.1]},
           "distortion_red": {"type": "DISTORT_POLY2_TANGENT"},
           "distortion_blue": {"type": "DISTORT_POLY2"}})",
       DISTORT_POLY3, DISTORT_POLY2, DISTORT_NONE, true, true, true},
      // A POLY2_TANGENT with any non-zero number (here the centre) is kept.
      {R"({"distortion": {"type": "DISTORT_POLY3"},
           "distortion_red": {"type": "DISTORT_POLY2_TANGENT", "center_x": 0.5}})",
       DISTORT_POLY2_TANGENT, DISTORT_POLY3, DISTORT_NONE, true, true, true},
      // B-spline colour models are not clamped; the inverse always is.
      {R"({"distortion": {"type": "DISTORT_BSPLINE"}, "distortion_blue": {"type": "DISTORT_POLY3"},
           "inverse_distortion": {"type": "DISTORT_BSPLINE"}})",
       DISTORT_BSPLINE, DISTORT_POLY3, DISTORT_BSPLINE, false, false, true},
      // An empty green model copies nothing.
      {R"({"distortion_red": {"type": "DISTORT_BSPLINE"}})", DISTORT_BSPLINE, DISTORT_NONE, DISTORT_NONE, false,
       true, true},
  };
  // Every case also checks that the inverse is clamped whatever its type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye);
    const EyeCalibration eye = ReadEye(c.eye);
    EXPECT_EQ(eye.distortion_red.type, c.red);
    EXPECT_EQ(eye.distortion_blue.type, c.blue);
    EXPECT_EQ(eye.inverse_distortion.type, c.inverse);
    EXPECT_EQ(eye.distortion_red.clampR2, c.redClamp);
    EXPECT_EQ(eye.distortion.clampR2, c.greenClamp);
    EXPECT_EQ(eye.distortion_blue.clampR2, c.blueClamp);
    EXPECT_TRUE(eye.inverse_distortion.clampR2);
  }
  // The copy is the whole model, not just its type.
  const EyeCalibration eye = ReadEye(R"({"distortion": {"type": "DISTORT_POLY3", "coeffs": [0.1, 0.2], "r2max": 4}})");
  EXPECT_EQ(eye.distortion_blue.coeffs[1], 0.2);
  EXPECT_EQ(eye.distortion_blue.r2max, 4.0);
}

TEST(EyeCalibrationTest, EachChannelsModelIsTheFieldOfItsJsonMember) {
  // Three distinct types, so a model() that returned the wrong field would show as a type
  // mismatch.
  const EyeCalibration eye = ReadEye(R"({"distortion": {"type": "DISTORT_POLY3"},
      "distortion_red": {"type": "DISTORT_POLY2"}, "distortion_blue": {"type": "DISTORT_DPOLY3"}})");
  const struct {
    Channel channel;
    const char* member;
    const DistortionModel* field;
    Distortion_Type type;
  } cases[] = {{kRedChannel, "distortion_red", &eye.distortion_red, DISTORT_POLY2},
               {kGreenChannel, "distortion", &eye.distortion, DISTORT_POLY3},
               {kBlueChannel, "distortion_blue", &eye.distortion_blue, DISTORT_DPOLY3}};
  for (const auto& c : cases) {
    EXPECT_STREQ(DistortionMemberName(c.channel), c.member);
    // Comparing addresses proves model() returns the field itself and not a copy.
    EXPECT_EQ(&eye.model(c.channel), c.field);
    EXPECT_EQ(eye.model(c.channel).type, c.type) << c.member;
  }
  EyeCalibration changed = eye;
  // Writing through model() on a copy must change that copy's field.
  changed.model(kBlueChannel).coeffs[0] = 0.5;
  EXPECT_EQ(changed.distortion_blue.coeffs[0], 0.5);
}

TEST(EyeCalibrationTest, MatricesKeepIdentityWhereItemsAreMissing) {
  // The empty second row keeps identity, the short first row keeps identity's third item, and a
  // null eye_to_head counts as absent.
  const EyeCalibration eye = ReadEye(R"({"intrinsics": [[2, 0.5], [], [0.25, 0.125, 3]], "eye_to_head": null})");
  const float expected[9] = {2, 0.5f, 0, 0, 1, 0, 0.25f, 0.125f, 3};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(eye.intrinsics.m[k], expected[k]) << k;
  EXPECT_FALSE(eye.hasEyeToHead);

  const Json::Value written = WriteEyeCalibration(eye);
  // Written in full because the matrix is no longer identity; missing items appear as identity
  // values.
  EXPECT_TRUE(JsonIs(written["intrinsics"], "[[2, 0.5, 0], [0, 1, 0], [0.25, 0.125, 3]]"));
}

TEST(EyeCalibrationTest, EyeToHeadIsWrittenOnlyWhenTheFileHadIt) {
  // {} leaves hasEyeToHead false, so nothing is written; an identity read from a file is written
  // back because the flag is set.
  EXPECT_FALSE(WriteEyeCalibration(ReadEye("{}")).isMember("eye_to_head"));
  const Json::Value kept = WriteEyeCalibration(ReadEye(R"({"eye_to_head": [[1, 0, 0], [0, 1, 0], [0, 0, 1]]})"));
  EXPECT_TRUE(JsonIs(kept["eye_to_head"], "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]"));
  // A default eye writes nothing but its (empty) serial number.
  EXPECT_TRUE(JsonIs(WriteEyeCalibration(EyeCalibration()), R"({"display_serial_number": ""})"));
}

TEST(EyeCalibrationTest, ColourModelsAreWrittenOnlyWhenTheyDifferFromGreen) {
  // Green is set by hand; red and blue equal to it are left out because reading would copy green
  // back into them.
  EyeCalibration eye;
  eye.distortion.type = DISTORT_POLY3;
  eye.distortion.coeffs[0] = 0.5;
  eye.distortion_red = eye.distortion_blue = eye.distortion;
  Json::Value written = WriteEyeCalibration(eye);
  EXPECT_TRUE(written.isMember("distortion"));
  EXPECT_FALSE(written.isMember("distortion_red"));
  EXPECT_FALSE(written.isMember("distortion_blue"));
  EXPECT_FALSE(written.isMember("inverse_distortion"));

  // One changed blue coefficient makes both colour models be written, red as green's copy; the
  // inverse now has a type and is written too.
  eye.distortion_blue.coeffs[0] = 0.25;
  eye.inverse_distortion.type = DISTORT_POLY2;
  written = WriteEyeCalibration(eye);
  EXPECT_EQ(written["distortion_red"], written["distortion"]);
  EXPECT_EQ(written["distortion_blue"], WriteDistortionModel(eye.distortion_blue));
  EXPECT_TRUE(JsonIs(written["inverse_distortion"], R"({"type": "DISTORT_POLY2"})"));

  // Without a green model none of the others is written (the copy rule could not restore them).
  eye.distortion = DistortionModel();
  written = WriteEyeCalibration(eye);
  EXPECT_FALSE(written.isMember("distortion_red") || written.isMember("distortion_blue") ||
               written.isMember("inverse_distortion") || written.isMember("distortion"));
}

TEST(EyeCalibrationTest, ScanoutAdjustmentsAcceptInsetsAndAreWrittenInTheShortestForm) {
  // Each case reads red_src under a fixed base, checks the rectangle read, then checks the form
  // written back.
  struct Case {
    const char* red_src;
    int x, y, w, h;
    const char* written;  // JSON of "red_src" after writing; "" when left out
  };
  // Array and number forms of one inset both write as the number; a fractional item or unequal
  // components keep the array; zero and null are omitted.
  const Case cases[] = {
      {"3", 3, 3, -6, -6, "3"},
      {"[3, 3, -6, -6]", 3, 3, -6, -6, "3"},
      {"2.0", 2, 2, -4, -4, "2"},
      {"-2", -2, -2, 4, 4, "-2"},
      {"[1, 2, 3, 4]", 1, 2, 3, 4, "[1, 2, 3, 4]"},
      {"[1.9, -1.9]", 1, -1, 0, 0, "[1, -1, 0, 0]"},  // items truncated toward zero, missing ones 0
      {"0", 0, 0, 0, 0, ""},
      {"null", 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.red_src);
    const EyeCalibration eye =
        ReadEye(std::string(R"({"scanout_scaling": {"base": [0, 0, 100, 50], "red_src": )") + c.red_src + "}}");
    EXPECT_TRUE(SameRect(eye.scanout_scaling.red_src, c.x, c.y, c.w, c.h));
    const Json::Value scanout = WriteEyeCalibration(eye)["scanout_scaling"];
    EXPECT_TRUE(JsonIs(scanout["base"], "[0, 0, 100, 50]"));
    if (*c.written) {
      EXPECT_TRUE(JsonIs(scanout["red_src"], c.written));
    } else {
      EXPECT_FALSE(scanout.isMember("red_src"));
    }
  }
}

TEST(EyeCalibrationTest, ScanoutWithoutBaseIsKeptButNotWrittenNorCounted) {
  // Eye 0 has adjustments but an all-zero base; eye 1 has only a base.
  HmdConfiguration config;
  config.eyes[0] = ReadEye(R"({"scanout_scaling": {"red_src": 3, "blue_dest": [1, 1, 1, 1]}})");
  config.eyes[1] = ReadEye(R"({"scanout_scaling": {"base": [2160, 0, 2160, 2160]}})");
  EXPECT_TRUE(SameRect(config.eyes[0].scanout_scaling.red_src, 3, 3, -6, -6));
  EXPECT_FALSE(WriteEyeCalibration(config.eyes[0]).isMember("scanout_scaling"));
  // False because eye 0 has no base, although eye 1 has one.
  EXPECT_FALSE(HasScanoutScaling(config));
  // Any non-zero base component is enough to count as present.
  config.eyes[0].scanout_scaling.base.height = 1;
  EXPECT_TRUE(HasScanoutScaling(config));
}

TEST(EyeCalibrationTest, VelmoraDefaultsReplaceBothEyesUnlessBothHaveScanout) {
  struct Case {
    bool leftPresent, rightPresent, applied;
  };
  // All four combinations of eyes with a base; only both present leaves the configuration alone.
  const Case cases[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.leftPresent << c.rightPresent);
    HmdConfiguration config;
    if (c.leftPresent) config.eyes[0].scanout_scaling.base = {1, 2, 3, 4};
    if (c.rightPresent) config.eyes[1].scanout_scaling.base = {5, 6, 7, 8};
    // Stdout is captured to check that the message appears only when the defaults are applied.
    testing::internal::CaptureStdout();
    ApplyVelmoraScanoutDefaults(config);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (!c.applied) {
      EXPECT_EQ(printed, "");
      // The left eye's base unchanged shows nothing was overwritten.
      EXPECT_TRUE(SameRect(config.eyes[0].scanout_scaling.base, 1, 2, 3, 4));
      continue;
    }
    EXPECT_EQ(printed, "Using Velmora default scanout scaling 3 6\n");
    for (int e = 0; e < 2; ++e) {
      const ScanoutScaling& s = config.eyes[e].scanout_scaling;
      // Both eyes get the fixed layout, even when one had its own scaling before.
      EXPECT_TRUE(SameRect(s.base, 2160 * e, 0, 2160, 2160)) << e;
      EXPECT_TRUE(SameRect(s.red_src, 3, 3, -6, -6)) << e;
      EXPECT_TRUE(SameRect(s.red_dest, 0, 0, 0, 0)) << e;
      EXPECT_TRUE(SameRect(s.blue_src, 0, 0, 0, 0)) << e;
      EXPECT_TRUE(SameRect(s.blue_dest, 6, 6, -12, -12)) << e;
    }
    EXPECT_TRUE(HasScanoutScaling(config));
  }
}

TEST(EyeCalibrationTest, WrongTypesAreRefusedWithTheMemberNamed) {
  struct Case {
    const char* eye;
    const char* error;
  };
  // Messages name the member path: quoted member names joined by dots, array indices in brackets,
  // and "the eye calibration" for the top level.
  const Case cases[] = {
      {R"({"undistort_r2_cutoff": "0.5"})", "\"undistort_r2_cutoff\" is not a number"},
      {R"({"intrinsics": {"a": 1}})", "\"intrinsics\" is not an array"},
      {R"({"intrinsics": [[1, 0, 0], 7]})", "\"intrinsics\"[1] is not an array"},
      {R"({"eye_to_head": [[1, "0", 0]]})", "\"eye_to_head\"[0][1] is not a number"},
      {R"({"display_serial_number": ["x"]})", "\"display_serial_number\" is not a string"},
      {R"({"distortion": [1]})", "\"distortion\" is not an object"},
      {R"({"distortion": {"r2max": "big"}})", "\"distortion\".\"r2max\" is not a number"},
      {R"({"scanout_scaling": {"red_src": 1.5}})",
       "\"scanout_scaling\".\"red_src\" is neither an array nor a whole number"},
      {R"({"scanout_scaling": {"blue_dest": "3"}})",
       "\"scanout_scaling\".\"blue_dest\" is neither an array nor a whole number"},
      {R"({"scanout_scaling": {"base": [0, 0, "wide"]}})", "\"scanout_scaling\".\"base\"[2] is not an integer"},
      {R"({"scanout_scaling": [0]})", "\"scanout_scaling\" is not an object"},
      {"[]", "the eye calibration is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye);
    EyeCalibration eye;
    // A non-default value that must be back at 0 after the refused read.
    eye.grow_for_undistort = 5;
    std::string error;
    EXPECT_FALSE(ReadEyeCalibration(eye, Parse(c.eye), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(eye.grow_for_undistort, 0.0f);  // left at the defaults
  }
}

}  // namespace

TEST(ScanoutAreas, AddTheAdjustmentToTheBaseAndRaiseNegativeSizesToZero) {
  struct Case {
    ScanoutRect base, adjustment;
    ScanoutArea expected;
  };
  // INT32_MAX, so the sums in the last case would overflow 32-bit arithmetic.
  const int32_t big = 2147483647;
  // The right eye's panel area with the inset of 3, sizes driven below zero raised to 0, and
  // maximal values summed without overflow.
  const Case cases[] = {
      {{2160, 0, 2160, 2160}, {3, 3, -6, -6}, {2163, 3, 2154, 2154}},
      {{0, 0, 10, 10}, {0, 0, -20, -11}, {0, 0, 0, 0}},
      {{big, big, big, big}, {big, 1, big, 1}, {int64_t(big) * 2, int64_t(big) + 1, int64_t(big) * 2, int64_t(big) + 1}},
  };
  for (const Case& c : cases) {
    const ScanoutArea a = AdjustScanoutRect(c.base, c.adjustment);
    EXPECT_EQ(a.x, c.expected.x);
    EXPECT_EQ(a.y, c.expected.y);
    EXPECT_EQ(a.width, c.expected.width);
    EXPECT_EQ(a.height, c.expected.height);
  }
}

}  // namespace tessen
