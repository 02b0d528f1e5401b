/*
 * Drives loadCalibrationParams through a real file and checks, by exact text, everything it
 * prints. The cases cover the defaults of an empty object, how each kind of value is converted,
 * each refusal with its key and range, the accepted limits, misspelt-key warnings, the extraction
 * settings and files that don't parse. The fixture writes the text to params.json in a scoped
 * temporary directory and captures stdout while LoadPrinting loads it, so warnings and errors land
 * in one string. Table tests loop over their cases under SCOPED_TRACE, so a failure names the JSON
 * that caused it.
 */
#include "calibration/setup/calibration_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/scoped_temp_dir.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

// Loads as the operations do: the error printed.
std::optional<CalibrationParams> LoadPrinting(const std::string& path) {
  CalibrationParams params;
  std::string error;
  // On success the filled record comes back; on failure only the printed error matters, and the
  // optional is empty.
  if (loadCalibrationParams(path, params, &error)) return params;
  PrintError(error);
  return std::nullopt;
}

class CalibrationParamsFile : public testing::Test {
 protected:
  // Loads `text` as a params file; `output` gets what /calibrate would print.
  std::optional<CalibrationParams> Load(const std::string& text, std::string* output = nullptr) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is read. Each call overwrites the previous case's text.
    std::ofstream(path_) << text;
    // Both the typo warnings from loadCalibrationParams and the error from PrintError go to
    // stdout, so one capture holds all that a run would show.
    testing::internal::CaptureStdout();
    std::optional<CalibrationParams> params = LoadPrinting(path_);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output) *output = printed;
    return params;
  }

  // dir_ is declared before path_, so it is constructed first; path_ is built from it.
  ScopedTempDir dir_{"tessen_params_"};
  const std::string path_ = dir_.Path("params.json");
};

TEST_F(CalibrationParamsFile, EmptyObjectGivesTheDefaults) {
  std::string output;
  const auto p = Load("{}", &output);
  ASSERT_TRUE(p);
  // An empty object prints neither a warning nor an error.
  EXPECT_EQ(output, "");
  EXPECT_EQ(p->eyeball_camera, "");
  EXPECT_EQ(p->distortion_model, DISTORT_DPOLY3);
  EXPECT_EQ(p->dot_brightness_threshold, 0);
  EXPECT_EQ(p->dot_diameter, 0);
  EXPECT_EQ(p->dot_separation, 0);
  EXPECT_FALSE(p->use_loss_function);
  EXPECT_EQ(p->loss_function_parameter, 1.0);
  EXPECT_FALSE(p->calibrate_eye_to_head);
  EXPECT_FALSE(p->green_only_calibration);
  EXPECT_FALSE(p->enable_outlier_rejection);
  EXPECT_EQ(p->max_outliers_to_reject, 0);
  // The threshold's default goes through single precision unchanged, since 10000 is exact in a
  // float.
  EXPECT_EQ(p->outlier_error_threshold, 10000.0);
  EXPECT_EQ(p->max_rms_residual, 1.0);
  EXPECT_FALSE(p->cross_validate);
  for (float v : p->eyeball_rotation_estimate) EXPECT_EQ(v, 0.0f);
  for (const auto& eye : p->eyeballcamera_from_head) {
    for (double v : eye) EXPECT_EQ(v, 0.0);
  }
  for (const auto& channel : p->subpixel_offsets) {
    for (double v : channel) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(CalibrationParamsFile, ValuesAreReadAsWritten) {
  struct Case {
    const char* json;
    std::function<void(const CalibrationParams&)> check;
  };
  // Each case pairs a JSON text with a check of the fields it sets; every case must load with no
  // output.
  const Case cases[] = {
      {R"({"dot_diameter": 7.0, "dot_separation": -7, "dot_brightness_threshold": 1e2})",
       [](const CalibrationParams& p) {
         // 7.0 is taken as the integer 7 and 1e2 as 100. dot_separation has no range check, so -7
         // stands.
         EXPECT_EQ(p.dot_diameter, 7);
         EXPECT_EQ(p.dot_separation, -7);
         EXPECT_EQ(p.dot_brightness_threshold, 100);
       }},
      {R"({"dot_brightness_threshold": "auto"})",
       [](const CalibrationParams& p) {
         EXPECT_TRUE(p.dot_brightness_threshold_auto);
         // The string "auto" sets only the flag; the threshold keeps its default of 0.
         EXPECT_EQ(p.dot_brightness_threshold, 0);
       }},
      {R"({"dot_brightness_threshold": 12})",
       [](const CalibrationParams& p) {
         EXPECT_FALSE(p.dot_brightness_threshold_auto);
         EXPECT_EQ(p.dot_brightness_threshold, 12);
       }},
      {R"({"use_loss_function": 2, "calibrate_eye_to_head": 0.0, "green_only_calibration": true,
           "enable_outlier_rejection": -1, "max_outliers_to_reject": 2147483647})",
       [](const CalibrationParams& p) {
         // Flags: 2 and -1 read as true and 0.0 as false. The largest 32-bit int is accepted as a
         // count.
         EXPECT_TRUE(p.use_loss_function);
         EXPECT_FALSE(p.calibrate_eye_to_head);
         EXPECT_TRUE(p.green_only_calibration);
         EXPECT_TRUE(p.enable_outlier_rejection);
         EXPECT_EQ(p.max_outliers_to_reject, 2147483647);
       }},
      {R"({"loss_function_parameter": 0.1, "outlier_error_threshold": 3})",
       [](const CalibrationParams& p) {
         // 0.1 passes through float and becomes 0.100000001490116..., so it no longer equals the
         // double 0.1; 3 is exact either way.
         EXPECT_EQ(p.loss_function_parameter, static_cast<double>(0.1f));
         EXPECT_NE(p.loss_function_parameter, 0.1);
         EXPECT_EQ(p.outlier_error_threshold, 3.0);
       }},
      {R"({"max_rms_residual": 0.1})", [](const CalibrationParams& p) { EXPECT_EQ(p.max_rms_residual, 0.1); }},
      {R"({"cross_validate": true})", [](const CalibrationParams& p) { EXPECT_TRUE(p.cross_validate); }},
      {R"({"eyeball_rotation_estimate": [0.1, -2], "eyeballcamera_from_head": {"right": [1, 2, 0.5, 4]}})",
       [](const CalibrationParams& p) {
         // A two-element array leaves the third component at 0. For "right", only the first three
         // elements are read, and the absent "left" stays all zero.
         EXPECT_EQ(p.eyeball_rotation_estimate[0], 0.1f);
         EXPECT_EQ(p.eyeball_rotation_estimate[1], -2.0f);
         EXPECT_EQ(p.eyeball_rotation_estimate[2], 0.0f);
         EXPECT_EQ(p.eyeballcamera_from_head[0][0], 0.0);
         EXPECT_EQ(p.eyeballcamera_from_head[1][0], 1.0);
         EXPECT_EQ(p.eyeballcamera_from_head[1][2], 0.5);
       }},
      {R"({"subpixel_offsets": [[0.25, 0], [0, 0], [-0.25, 0.125]]})",
       [](const CalibrationParams& p) {
         EXPECT_EQ(p.subpixel_offsets[0][0], 0.25);
         EXPECT_EQ(p.subpixel_offsets[2][0], -0.25);
         EXPECT_EQ(p.subpixel_offsets[2][1], 0.125);
       }},
      {R"({"subpixel_offsets": [[0.5, 1]]})",  // missing pairs are zero
       [](const CalibrationParams& p) {
         // Only red's pair is given; green and blue read as zero, which also meets the green
         // check.
         EXPECT_EQ(p.subpixel_offsets[0][1], 1.0);
         EXPECT_EQ(p.subpixel_offsets[2][0], 0.0);
       }},
      {"// the rig of bench 2\n{ \"eyeball_camera\": \"cam_b\", /* fitted model */ \"distortion_model\": "
       "\"distort_poly3\" }",
       [](const CalibrationParams& p) {
         // The parser accepts comments, and the model name is expected to match whatever its case.
         EXPECT_EQ(p.eyeball_camera, "cam_b");
         EXPECT_EQ(p.distortion_model, DISTORT_POLY3);
       }},
      {R"({"eyeball_camera": null, "dot_diameter": null, "eyeball_rotation_estimate": null, "use_loss_function": null})",
       [](const CalibrationParams& p) {
         // null reads as each kind's default: the empty string, 0 or false, and a null array
         // leaves every component 0.
         EXPECT_EQ(p.eyeball_camera, "");
         EXPECT_EQ(p.dot_diameter, 0);
         EXPECT_FALSE(p.use_loss_function);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string output;
    const auto p = Load(c.json, &output);
    // ASSERT ends the whole test at the first case that fails to load, showing its output.
    ASSERT_TRUE(p) << output;
    EXPECT_EQ(output, "");
    c.check(*p);
  }
}

TEST_F(CalibrationParamsFile, ValuesOutsideTheirLimitsAreRefusedWithTheKeyAndTheRange) {
  // loadCalibrationParams appends this line after every message from filling, so each expected
  // refusal ends with it.
  const std::string invalid = "ERROR:  Invalid calibration parameters.\n";
  auto refusal = [&](const char* key, const char* what, const char* range) {
    return "ERROR:  \"" + std::string(key) + "\" in calibration params JSON file is " + what + "; it must be " +
           range + ".\n" + invalid;
  };
  // The model refusal has its own wording, so it is built apart from `refusal`.
  const char* const model = "it must name a model to fit, DISTORT_POLY2_TANGENT to DISTORT_BSPLINE.\n";
  const char* const angle = "an angle-axis vector of length at most 3.14159 (180 degrees)";
  struct Case {
    std::string json;
    std::string output;
  };
  // Worked examples: the number 5 is shown as the text "5", and 1e300 prints through %g as 1e+300.
  // [2.5, 2.5, 0] has length sqrt(12.5) = 3.53553 radians, above pi. [0, -4, 0] for the right eye
  // has length 4, and its message names the eye. Among the offsets, the first one out of range,
  // taken in red, green, blue order and x before y, is the one named.
  const Case cases[] = {
      {R"({"distortion_model": "DISTORT_POLY9"})",
       "ERROR:  \"distortion_model\" in calibration params JSON file is \"DISTORT_POLY9\"; " + std::string(model) +
           invalid},
      {R"({"distortion_model": 5})",
       "ERROR:  \"distortion_model\" in calibration params JSON file is \"5\"; " + std::string(model) + invalid},
      {R"({"distortion_model": "distort_none"})",
       "ERROR:  \"distortion_model\" in calibration params JSON file is \"distort_none\"; " + std::string(model) +
           invalid},
      {R"({"distortion_model": "DISTORT__COUNT"})",
       "ERROR:  \"distortion_model\" in calibration params JSON file is \"DISTORT__COUNT\"; " +
           std::string(model) + invalid},
      {R"({"dot_brightness_threshold": -1})",
       refusal("dot_brightness_threshold", "-1", "0 to 255 (a grey level of the 8-bit captures)")},
      {R"({"dot_brightness_threshold": -2147483648})",
       refusal("dot_brightness_threshold", "-2147483648", "0 to 255 (a grey level of the 8-bit captures)")},
      {R"({"dot_brightness_threshold": 256})",
       refusal("dot_brightness_threshold", "256", "0 to 255 (a grey level of the 8-bit captures)")},
      {R"({"loss_function_parameter": 0})", refusal("loss_function_parameter", "0", "0.001 to 10000 display pixels")},
      {R"({"loss_function_parameter": -1})",
       refusal("loss_function_parameter", "-1", "0.001 to 10000 display pixels")},
      {R"({"loss_function_parameter": 1e300})",
       refusal("loss_function_parameter", "1e+300", "0.001 to 10000 display pixels")},
      {R"({"eyeball_rotation_estimate": [1e30, 0, 0]})",
       refusal("eyeball_rotation_estimate", "a rotation by 1e+30 radians", angle)},
      {R"({"eyeball_rotation_estimate": [2.5, 2.5, 0]})",
       refusal("eyeball_rotation_estimate", "a rotation by 3.53553 radians", angle)},
      {R"({"eyeballcamera_from_head": {"right": [0, -4, 0]}})",
       refusal("eyeballcamera_from_head", "a rotation by 4 radians for the right eye", angle)},
      {R"({"subpixel_offsets": [[1e30, 1e30], [0, 0], [0, 0]]})",
       refusal("subpixel_offsets", "1e+30 for red x", "-4 to 4 display pixels")},
      {R"({"subpixel_offsets": [[0, 0], [0, 0], [0.5, -4.5]]})",
       refusal("subpixel_offsets", "-4.5 for blue y", "-4 to 4 display pixels")},
      {R"({"max_outliers_to_reject": -1})", refusal("max_outliers_to_reject", "-1", "0 or more")},
      {R"({"outlier_error_threshold": 0})",
       refusal("outlier_error_threshold", "0", "a finite number of display pixels above 0")},
      {R"({"outlier_error_threshold": -2})",
       refusal("outlier_error_threshold", "-2", "a finite number of display pixels above 0")},
      {R"({"max_rms_residual": 0})", refusal("max_rms_residual", "0", "a finite number of display pixels above 0")},
      {R"({"max_rms_residual": -0.5})",
       refusal("max_rms_residual", "-0.5", "a finite number of display pixels above 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string output;
    // EXPECT_FALSE on the optional checks that no record came back.
    EXPECT_FALSE(Load(c.json, &output));
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(CalibrationParamsFile, TheLimitsThemselvesAreAccepted) {
  std::string output;
  // Each value sits exactly on its limit. pi to 14 digits, stored as a float, rounds up to about
  // 3.1415927, above pi by under 1e-7, which the angle limit's 1e-6 margin lets through. Offsets
  // of -4 and 4 are inclusive.
  const auto p = Load(R"({"distortion_model": "DISTORT_BSPLINE", "dot_brightness_threshold": 255,
      "loss_function_parameter": 0.001, "eyeball_rotation_estimate": [0, 3.14159265358979, 0],
      "eyeballcamera_from_head": {"left": [3.14159265358979, 0, 0]}, "subpixel_offsets": [[-4, 4], [0, 0], [4, -4]],
      "outlier_error_threshold": 1e-3, "max_rms_residual": 1e-3})",
                      &output);
  ASSERT_TRUE(p) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(p->distortion_model, DISTORT_BSPLINE);
  // The other ends of two ranges: a threshold of 0 and a loss parameter of 10000.
  EXPECT_TRUE(Load(R"({"dot_brightness_threshold": 0, "loss_function_parameter": 10000})", &output)) << output;
}

TEST_F(CalibrationParamsFile, RefusalsNameTheProblemAndNothingEscapes) {
  const std::string invalid = "ERROR:  Invalid calibration parameters.\n";
  // A conversion failure names the key and the problem, without the "is ...; it must be ..." form
  // of a range refusal.
  auto keyError = [&](const char* key, const char* problem) {
    return "ERROR:  \"" + std::string(key) + "\" in calibration params JSON file " + problem + ".\n" + invalid;
  };
  const std::string green =
      "ERROR:  Sub-pixel pattern currently must be centered on green (i.e. green sub-pixel offset must be zero).\n";
  struct Case {
    std::string json;
    std::string output;
  };
  // Worked examples: [[0, 0], [0, -1]] fails on green's y of -1. Reading stops there, so the
  // string given for max_outliers_to_reject is never reported. 12.7 and 1e10 are refused as not
  // whole 32-bit numbers, while true is refused as not an integer. A document that is not an
  // object is refused before any key is read.
  const Case cases[] = {
      {R"({"subpixel_offsets": [[0, 0], [0.1, 0], [0, 0]]})", green + invalid},
      {R"({"subpixel_offsets": [[0, 0], [0, -1]], "max_outliers_to_reject": "later keys are not read"})",
       green + invalid},
      {R"({"dot_diameter": "7"})", keyError("dot_diameter", "is not an integer")},
      // A value of another type, or a fraction for an integer or a flag, is a mistake, not a
      // value to convert.
      {R"({"dot_diameter": 12.7})", keyError("dot_diameter", "is not a whole number in the 32-bit range")},
      {R"({"dot_diameter": true})", keyError("dot_diameter", "is not an integer")},
      {R"({"dot_brightness_threshold": true})", keyError("dot_brightness_threshold", "is not an integer")},
      {R"({"loss_function_parameter": true})", keyError("loss_function_parameter", "is not a number")},
      {R"({"max_rms_residual": false})", keyError("max_rms_residual", "is not a number")},
      {R"({"eyeball_rotation_estimate": [0, true, 0]})", keyError("eyeball_rotation_estimate", "is not a number")},
      {R"({"calibrate_eye_to_head": 0.5})", keyError("calibrate_eye_to_head", "is not true, false or a whole number")},
      {R"({"eyeball_camera": 5})", keyError("eyeball_camera", "is not a string")},
      // Only the exact word "auto" is taken for a threshold chosen from the captures.
      {R"({"dot_brightness_threshold": "Auto"})",
       keyError("dot_brightness_threshold", "is \"Auto\", not a grey level or \"auto\"")},
      {R"({"dot_brightness_threshold": "12"})",
       keyError("dot_brightness_threshold", "is \"12\", not a grey level or \"auto\"")},
      {R"({"dot_separation": 1e10})", keyError("dot_separation", "is not a whole number in the 32-bit range")},
      {R"({"use_loss_function": "yes"})", keyError("use_loss_function", "is not true, false or a whole number")},
      {R"({"loss_function_parameter": [1]})", keyError("loss_function_parameter", "is not a number")},
      {R"({"eyeball_camera": ["cam"]})", keyError("eyeball_camera", "is not a string")},
      {R"({"distortion_model": {"type": "DISTORT_POLY3"}})", keyError("distortion_model", "is not a string")},
      {R"({"eyeball_rotation_estimate": {"x": 1}})", keyError("eyeball_rotation_estimate", "is not an array")},
      {R"({"eyeball_rotation_estimate": [1, "2", 3]})", keyError("eyeball_rotation_estimate", "is not a number")},
      {R"({"eyeballcamera_from_head": [1, 2, 3]})", keyError("eyeballcamera_from_head", "is not an object")},
      {R"({"eyeballcamera_from_head": {"left": 5}})", keyError("eyeballcamera_from_head", "is not an array")},
      {R"({"subpixel_offsets": {"red": [0, 0]}})", keyError("subpixel_offsets", "is not an array")},
      {R"({"subpixel_offsets": [[0, 0], 0, [0, 0]]})", keyError("subpixel_offsets", "is not an array")},
      {R"({"subpixel_offsets": [[0, {}]]})", keyError("subpixel_offsets", "is not a number")},
      {R"({"outlier_error_threshold": "high"})", keyError("outlier_error_threshold", "is not a number")},
      {"[1, 2]", "ERROR:  Calibration params JSON file does not hold an object.\n" + invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string output;
    EXPECT_FALSE(Load(c.json, &output));
    EXPECT_EQ(output, c.output);
  }
}

// A key that nothing reads would leave its default in force without a word; one within two edits
// of a known key is named, and the file still loads.
TEST_F(CalibrationParamsFile, MisspeltKeysAreNamedWithTheClosestKey) {
  struct Case {
    const char* json;
    std::string output;
  };
  // The first case is one edit off a known key. The second shows that top-level warnings come
  // before those inside "eyeballcamera_from_head".
  const Case cases[] = {
      {R"({"max_rms_residul": 0.5})",
       "WARNING:  unknown member \"max_rms_residul\" in the calibration parameters; did you mean "
       "\"max_rms_residual\"?\n"},
      {R"({"Dot_Diameter": 5, "eyeballcamera_from_head": {"rigth": [0, 0, 0.1]}})",
       "WARNING:  unknown member \"Dot_Diameter\" in the calibration parameters; did you mean \"dot_diameter\"?\n"
       "WARNING:  unknown member \"rigth\" in \"eyeballcamera_from_head\"; did you mean \"right\"?\n"},
      // The capture simulator's "realism" is a key of the same file; far-off keys are notes.
      {R"({"realism": {"blur_sigma": 1}, "note": "bench 2", "_comment": "x"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string output;
    // A misspelt key only warns: the file still loads, and that key's default stays in force.
    EXPECT_TRUE(Load(c.json, &output));
    EXPECT_EQ(output, c.output);
  }
}

// The tuning a rig may change: read member by member, each refused outside its range with its
// key's path, the rest at their defaults; a misspelt member is named.
TEST_F(CalibrationParamsFile, ExtractionSettingsAreReadCheckedAndNamed) {
  std::string output;
  // An empty file leaves every extraction setting at its default.
  auto p = Load("{}", &output);
  ASSERT_TRUE(p) << output;
  const ExtractionSettings defaults;
  // ExtractionSettingFields lists each setting with its key, range and member, so this loop covers
  // every setting without naming any.
  for (const ExtractionSettingField& field : ExtractionSettingFields()) {
    SCOPED_TRACE(field.key);
    EXPECT_EQ(ExtractionSettingValue(p->extraction, field), ExtractionSettingValue(defaults, field));
    // Each default lies within the range the file is held to.
    EXPECT_GE(ExtractionSettingValue(defaults, field), field.min);
    EXPECT_LE(ExtractionSettingValue(defaults, field), field.max);
  }

  // The members given are set, and those left out, such as peak_fit_snr, keep their defaults. A
  // share of 0 lies inside its range.
  p = Load(R"({"extraction": {"min_dot_pixels": 3, "dot_match_radius": 6.5, "id_check_tolerance": 0.2,
                               "check_lens_measured_share": 0, "max_smoothing_sigma": 12}})",
           &output);
  ASSERT_TRUE(p) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(p->extraction.minDotPixels, 3);
  EXPECT_EQ(p->extraction.dotMatchRadius, 6.5);
  EXPECT_EQ(p->extraction.idCheckTolerance, 0.2);
  EXPECT_EQ(p->extraction.checkLensMeasuredShare, 0.0);
  EXPECT_EQ(p->extraction.maxSmoothingSigma, 12.0);
  EXPECT_EQ(p->extraction.peakFitSnr, defaults.peakFitSnr);
  // A null "extraction" is taken like an absent one.
  EXPECT_TRUE(Load(R"({"extraction": null})", &output)) << output;

  const std::string invalid = "ERROR:  Invalid calibration parameters.\n";
  // Extraction refusals name the path "extraction"."<key>".
  auto refusal = [&](const char* key, const char* rest) {
    return "ERROR:  \"extraction\".\"" + std::string(key) + "\" in calibration params JSON file " + rest + ".\n" +
           invalid;
  };
  struct Case {
    const char* json;
    std::string output;
  };
  // Worked examples: min_smoothing_sigma 9 is fine on its own, but the default maximum of 8 then
  // lies below it, so the refusal names max_smoothing_sigma with the value 8. 4.5 for an integer
  // setting fails conversion before any range check, and a string or flag for a number setting is
  // refused as not a number.
  const Case cases[] = {
      {R"({"extraction": {"min_dot_pixels": 0}})", refusal("min_dot_pixels", "is 0; it must be 1 to 10000 camera pixels")},
      {R"({"extraction": {"min_dot_pixels": 4.5}})",
       refusal("min_dot_pixels", "is not a whole number in the 32-bit range")},
      {R"({"extraction": {"dot_match_radius": "10"}})", refusal("dot_match_radius", "is not a number")},
      {R"({"extraction": {"dot_match_radius": true}})", refusal("dot_match_radius", "is not a number")},
      {R"({"extraction": {"all_dots_threshold_margin": 256}})",
       refusal("all_dots_threshold_margin", "is 256; it must be 0 to 255 grey levels")},
      {R"({"extraction": {"peak_fit_snr": -1}})", refusal("peak_fit_snr", "is -1; it must be 0 to 1000000")},
      {R"({"extraction": {"check_used_share": 1.5}})",
       refusal("check_used_share", "is 1.5; it must be 0 to 1 (a share of the dots found)")},
      {R"({"extraction": {"id_check_tolerance": 20}})",
       refusal("id_check_tolerance", "is 20; it must be 0.01 to 10 camera spacings")},
      // The smoothing's range must hold a value, whichever end was given.
      {R"({"extraction": {"min_smoothing_sigma": 9}})",
       refusal("max_smoothing_sigma",
               "is 8; it must be 0.5 to 100 camera pixels, and not below \"min_smoothing_sigma\"")},
      {R"({"extraction": [6]})", "ERROR:  \"extraction\" in calibration params JSON file is not an object.\n" + invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_FALSE(Load(c.json, &output));
    EXPECT_EQ(output, c.output);
  }

  // A misspelt top-level key and a misspelt member inside "extraction" both warn, top level first,
  // and the file still loads.
  EXPECT_TRUE(Load(R"({"extractoin": {}, "extraction": {"peak_fit_sn": 10}})", &output));
  EXPECT_EQ(output,
            "WARNING:  unknown member \"extractoin\" in the calibration parameters; did you mean \"extraction\"?\n"
            "WARNING:  unknown member \"peak_fit_sn\" in \"extraction\"; did you mean \"peak_fit_snr\"?\n");
}

TEST_F(CalibrationParamsFile, MissingOrBrokenFilesAreNotParsed) {
  // An empty file and an unclosed object both fail to parse, with the same message.
  for (const char* text : {"", "{ \"dot_diameter\": 3 "}) {
    std::string output;
    EXPECT_FALSE(Load(text, &output));
    EXPECT_EQ(output, "ERROR:  Could not parse calibration params JSON file " + path_ + ".\n");
  }
  fs::remove(path_);
  // Load is not used here because it would write the file again; a missing file gets the same
  // parse message.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadPrinting(path_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  Could not parse calibration params JSON file " + path_ + ".\n");
}

}  // namespace

}  // namespace tessen
