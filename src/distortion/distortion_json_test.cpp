/*
 * Tests the JSON form of DistortionModel. It covers reading with defaults and type names matched
 * ignoring case, the unknown-type warning on stdout, and refusal of wrong member types with the
 * model unchanged. It also covers writing only non-default fields, the single-precision r2max
 * threshold, and round trips through the styled writer's text. gtest's CaptureStdout around each
 * read lets a test check the warning's exact text, or that nothing was printed.
 */
#include "distortion/distortion_json.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/testing/json_test_helpers.h"

namespace tessen {

namespace {

using json_test::Parse;

// The text form the round-trip tests parse again; it writes NaN as null.
std::string Styled(const Json::Value& value) { return Json::StyledWriter().write(value); }

// Compares every field the JSON form carries; clampR2 is left out because neither the reader nor
// the writer touches it.
void ExpectSameJsonFields(const DistortionModel& a, const DistortionModel& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.r2max, b.r2max);
  EXPECT_EQ(a.nSplineCtrlPts, b.nSplineCtrlPts);
  EXPECT_EQ(a.center_x, b.center_x);
  EXPECT_EQ(a.center_y, b.center_y);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(a.coeffs[j], b.coeffs[j]) << "c" << j;
}

TEST(DistortionJson, ReadsMembersWithDefaults) {
  struct Case {
    const char* json;
    Distortion_Type type;
    double r2max;
    int nSplineCtrlPts;
    double cx, cy;
    double c0, c1, c2, c15;
  } cases[] = {
      {"null", DISTORT_NONE, 16.0, 8, 0, 0, 0, 0, 0, 0},
      {"{}", DISTORT_NONE, 16.0, 8, 0, 0, 0, 0, 0, 0},
      {R"({"type": "distort_poly3"})", DISTORT_POLY3, 16.0, 8, 0, 0, 0, 0, 0, 0},
      {R"({"type": "DISTORT__COUNT"})", DISTORT__COUNT, 16.0, 8, 0, 0, 0, 0, 0, 0},
      {R"({"coeffs": [0.1, -0.2]})", DISTORT_NONE, 16.0, 8, 0, 0, 0.1, -0.2, 0, 0},
      {R"({"coeffs": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]})", DISTORT_NONE, 16.0, 8, 0, 0,
       1, 2, 3, 16},
      {R"({"type": "DISTORT_BSPLINE", "r2max": 2.5, "nSplineCtrlPts": 12, "center_x": 0.25,
           "center_y": -0.5})",
       DISTORT_BSPLINE, 2.5, 12, 0.25, -0.5, 0, 0, 0, 0},
      // Integers where reals are expected, a whole real where an integer is, and the null
      // that a not-a-number value becomes when written.
      {R"({"r2max": 4, "nSplineCtrlPts": 10.0, "coeffs": [null, 3]})", DISTORT_NONE, 4.0, 10, 0, 0, 0, 3, 0,
       0},
  };
  // Among these, "DISTORT__COUNT" is a name the lookup accepts like any other, and "distort_poly3"
  // shows the case-insensitive match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DistortionModel model;
    // Every read sets all 16 coefficients, so this stale value must become 0, or 6 in the
    // twenty-number case.
    model.coeffs[5] = 99.0;  // a stale value must be overwritten
    // A non-default clampR2 catches a reader that would set it.
    model.clampR2 = false;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadDistortionModel(model, Parse(c.json), &error)) << error;
    // None of these cases may print the unknown-type warning.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(model.type, c.type);
    EXPECT_EQ(model.r2max, c.r2max);
    EXPECT_EQ(model.nSplineCtrlPts, c.nSplineCtrlPts);
    EXPECT_EQ(model.center_x, c.cx);
    EXPECT_EQ(model.center_y, c.cy);
    EXPECT_EQ(model.coeffs[0], c.c0);
    EXPECT_EQ(model.coeffs[1], c.c1);
    EXPECT_EQ(model.coeffs[2], c.c2);
    EXPECT_EQ(model.coeffs[5], c.c0 == 1 ? 6.0 : 0.0);
    EXPECT_EQ(model.coeffs[15], c.c15);
    EXPECT_FALSE(model.clampR2) << "clampR2 is not the reader's business";
  }
}

TEST(DistortionJson, UnknownTypeNameReadsAsNoneWithAWarning) {
  struct Case {
    const char* json;
    const char* output;
  } cases[] = {
      {R"({"type": "POLY3", "coeffs": [1]})", "WARNING:  Unknown distortion type \"POLY3\" read as DISTORT_NONE.\n"},
      {R"({"type": "DISTORT_POLY3 "})", "WARNING:  Unknown distortion type \"DISTORT_POLY3 \" read as DISTORT_NONE.\n"},
      {R"({"type": "Unknown"})", "WARNING:  Unknown distortion type \"Unknown\" read as DISTORT_NONE.\n"},
      {R"({"type": null})", ""},
      {R"({"coeffs": [1]})", ""},
  };
  for (const Case& c : cases) {
    DistortionModel model;
    // A non-default type shows that an unknown, null or absent type all reset it to DISTORT_NONE.
    model.type = DISTORT_FOV1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadDistortionModel(model, Parse(c.json)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.json;
    EXPECT_EQ(model.type, DISTORT_NONE) << c.json;
    // coeffs[0] is 1 exactly when the JSON holds "[1]": an unknown type does not stop the rest of
    // the record from reading.
    EXPECT_EQ(model.coeffs[0], 1.0 * (std::string(c.json).find("[1]") != std::string::npos));
  }
}

TEST(DistortionJson, WrongMemberTypesAreRefusedWithoutChangingTheModel) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"5", "is not an object"},
      {"[1, 2]", "is not an object"},
      {R"("DISTORT_POLY3")", "is not an object"},
      {R"({"type": 5})", "\"type\" is not a string"},
      {R"({"type": ["DISTORT_POLY3"]})", "\"type\" is not a string"},
      {R"({"r2max": "4"})", "\"r2max\" is not a number"},
      {R"({"r2max": true})", "\"r2max\" is not a number"},
      {R"({"nSplineCtrlPts": 8.5})", "\"nSplineCtrlPts\" is not an integer"},
      {R"({"nSplineCtrlPts": 1e12})", "\"nSplineCtrlPts\" is not an integer"},
      {R"({"nSplineCtrlPts": 4294967296})", "\"nSplineCtrlPts\" is not an integer"},
      {R"({"nSplineCtrlPts": "8"})", "\"nSplineCtrlPts\" is not an integer"},
      {R"({"center_x": {}})", "\"center_x\" is not a number"},
      {R"({"center_y": [0]})", "\"center_y\" is not a number"},
      {R"({"coeffs": 0.5})", "\"coeffs\" is not an array"},
      {R"({"coeffs": {"0": 0.5}})", "\"coeffs\" is not an array"},
      {R"({"coeffs": [0.5, "0.1"]})", "\"coeffs\"[1] is not a number"},
      {R"({"coeffs": [0.5, [0.1]]})", "\"coeffs\"[1] is not a number"},
  };
  // 1e12 and 4294967296 are whole numbers out of the integer range; under ModelJsonRules they read
  // "is not an integer" like 8.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DistortionModel model;
    model.type = DISTORT_POLY2;
    model.coeffs[0] = 0.25;
    // These values must survive every refused read unchanged.
    model.r2max = 3.0;
    std::string error;
    bool ok = true;
    EXPECT_NO_THROW(ok = ReadDistortionModel(model, Parse(c.json), &error));
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(model.type, DISTORT_POLY2);
    EXPECT_EQ(model.coeffs[0], 0.25);
    EXPECT_EQ(model.r2max, 3.0);
  }
  // Items past the sixteenth are ignored, whatever they hold.
  DistortionModel model;
  // The seventeenth item "x" is never read, so it is not refused.
  EXPECT_TRUE(ReadDistortionModel(model, Parse(R"({"coeffs": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,"x"]})")));
  // The last read index is 15, which here holds 1.
  EXPECT_EQ(model.coeffs[15], 1.0);
}

TEST(DistortionJson, WritesOnlyWhatDiffersFromTheDefaults) {
  struct Case {
    const char* name;
    void (*change)(DistortionModel&);
    const char* json;  // "null" for the null value
  } cases[] = {
      {"default", [](DistortionModel&) {}, "null"},
      {"clampR2 is not written", [](DistortionModel& m) { m.clampR2 = false; }, "null"},
      {"r2max within 1e-5f", [](DistortionModel& m) { m.r2max = 16.000001; }, "null"},
      {"r2max", [](DistortionModel& m) { m.r2max = 16.0001; }, R"({"r2max": 16.0001})"},
      {"r2max NaN", [](DistortionModel& m) { m.r2max = std::numeric_limits<double>::quiet_NaN(); }, "null"},
      {"type", [](DistortionModel& m) { m.type = DISTORT_FTHETA; }, R"({"type": "DISTORT_FTHETA"})"},
      {"spline count", [](DistortionModel& m) { m.nSplineCtrlPts = 12; }, R"({"nSplineCtrlPts": 12})"},
      {"centre y only", [](DistortionModel& m) { m.center_y = 2.0; }, R"({"center_x": 0.0, "center_y": 2.0})"},
      {"centre x only", [](DistortionModel& m) { m.center_x = -0.5; }, R"({"center_x": -0.5, "center_y": 0.0})"},
      {"coeffs trimmed", [](DistortionModel& m) { m.coeffs[2] = 3.0; }, R"({"coeffs": [0.0, 0.0, 3.0]})"},
      {"last coeff", [](DistortionModel& m) { m.coeffs[15] = 1.0; },
       R"({"coeffs": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]})"},
      {"trailing NaN coeff is trimmed",
       [](DistortionModel& m) {
         // coeffs[3] is NaN above the last real non-zero index 0, so the search treats it as zero
         // and trims it, leaving [0.5].
         m.coeffs[0] = 0.5;
         m.coeffs[3] = std::numeric_limits<double>::quiet_NaN();
       },
       R"({"coeffs": [0.5]})"},
      {"only NaN coeffs", [](DistortionModel& m) { m.coeffs[0] = std::numeric_limits<double>::quiet_NaN(); },
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DistortionModel model;
    c.change(model);
    const Json::Value written = WriteDistortionModel(model);
    // Parse("null") gives the null value, so an all-default model must write exactly null.
    EXPECT_EQ(written, Parse(c.json)) << Styled(written);
    // Numbers are written as JSON reals, the spline count as an integer.
    if (written.isObject()) {
      // A whole value such as 0.0 set from a double must stay a JSON real and not become an
      // integer.
      for (const char* key : {"r2max", "center_x", "center_y"}) {
        if (written.isMember(key)) {
          EXPECT_EQ(written[key].type(), Json::realValue) << key;
        }
      }
      for (const Json::Value& item : written.get("coeffs", Json::Value())) {
        EXPECT_EQ(item.type(), Json::realValue);
      }
      if (written.isMember("nSplineCtrlPts")) {
        // The spline count is written through Json::Value(int), so it stays an integer.
        EXPECT_EQ(written["nSplineCtrlPts"].type(), Json::intValue);
      }
    }
  }
}

TEST(DistortionJson, R2maxThresholdIsTheSinglePrecisionOneE5) {
  // 1e-5f is 9.9999997e-6: a difference between it and the double 1e-5 is written.
  struct Case {
    double r2max;
    bool written;
  } cases[] = {
      {16.0 + 9.9999e-6, false}, {16.0 - 9.9999e-6, false}, {16.0 + 9.9999999e-6, true},
      {16.0 - 9.9999999e-6, true}, {1e300, true},           {-16.0, true},
  };
  for (const Case& c : cases) {
    DistortionModel model;
    model.r2max = c.r2max;
    const Json::Value written = WriteDistortionModel(model);
    EXPECT_EQ(written.isMember("r2max"), c.written) << c.r2max;
    if (c.written) {
      // A written r2max keeps its full double value.
      EXPECT_EQ(written["r2max"].asDouble(), c.r2max);
    }
  }
}

TEST(DistortionJson, NaNCoefficientBelowTheLastIsWrittenAndReadsBackAsZero) {
  DistortionModel model;
  model.coeffs[0] = std::numeric_limits<double>::quiet_NaN();
  model.coeffs[1] = 0.5;
  const Json::Value written = WriteDistortionModel(model);
  // A NaN at index 0 lies below the last non-zero index 1, so it is written and the array has 2
  // items.
  ASSERT_EQ(written["coeffs"].size(), 2u);
  EXPECT_TRUE(std::isnan(written["coeffs"][0].asDouble()));

  // The styled writer turns NaN into null, which reads back as 0.
  Json::Value reparsed = Parse(Styled(written));
  DistortionModel read;
  ASSERT_TRUE(ReadDistortionModel(read, reparsed));
  // The null that NaN became reads as 0, as a null coefficient does.
  EXPECT_EQ(read.coeffs[0], 0.0);
  EXPECT_EQ(read.coeffs[1], 0.5);
}

TEST(DistortionJson, WrittenModelsReadBack) {
  DistortionModel full;
  full.type = DISTORT_BSPLINE;
  full.r2max = 2.25;
  full.nSplineCtrlPts = 11;
  full.center_x = 0.125;
  full.center_y = -0.0625;
  // Every third coefficient is 0, so zeros inside the array must survive. c15 = 1/18 is non-zero,
  // so all 16 are written.
  for (int j = 0; j < 16; ++j) full.coeffs[j] = (j % 3 == 1) ? 0.0 : 1.0 / (j + 3);

  DistortionModel nearDefault;
  nearDefault.type = DISTORT_POLY3;
  // 5e-6 from 16 is within the threshold, so r2max is not written and reads back as 16.
  nearDefault.r2max = 16.000005;
  // A tiny but non-zero value still counts, so coefficients up to index 1 are written.
  nearDefault.coeffs[1] = -1e-300;

  DistortionModel outOfRange;
  // A type outside the named values is written as "Unknown", as the expected warning shows;
  // reading that name warns and gives DISTORT_NONE.
  outOfRange.type = static_cast<Distortion_Type>(33);
  outOfRange.coeffs[0] = 0.5;

  for (const DistortionModel* original : {&full, &nearDefault, &outOfRange}) {
    DistortionModel read;
    read.clampR2 = false;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadDistortionModel(read, Parse(Styled(WriteDistortionModel(*original)))));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(read.clampR2);
    DistortionModel expected = *original;
    // Mirrors the writer's threshold: an r2max left out reads back as 16.
    if (std::fabs(expected.r2max - 16.0) <= 1e-5) expected.r2max = 16.0;
    if (expected.type == 33) {
      expected.type = DISTORT_NONE;
      EXPECT_EQ(output, "WARNING:  Unknown distortion type \"Unknown\" read as DISTORT_NONE.\n");
    }
    ExpectSameJsonFields(read, expected);
  }
}

}  // namespace

}  // namespace tessen
