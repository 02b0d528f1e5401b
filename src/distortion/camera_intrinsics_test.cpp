/*
 * Tests ReadCameraIntrinsics and WriteCameraIntrinsics on JSON text parsed with the shared Parse
 * helper. They cover defaults for absent keys and the undist size taken from the camera size. They
 * check the principal point moving between undistorted- and camera-image coordinates on write and
 * back on read, and the null written for a default distortion. They also cover a covariance that
 * is kept whole or dropped whole, and wrong member types that are refused without touching the
 * record. Each test builds its own CameraIntrinsics, so no state passes between them.
 */
#include "distortion/camera_intrinsics.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "base/testing/json_test_helpers.h"

namespace tessen {

namespace {

using json_test::Parse;

// undist_width is given but undist_height is not, so one read checks both halves of the rule that
// an undist size of 0 becomes the camera size.
TEST(CameraIntrinsicsJson, ReadsKeysWithDefaults) {
  CameraIntrinsics camera;
  ASSERT_TRUE(ReadCameraIntrinsics(camera, Parse(R"({
      "interface": "usb:2", "width": 640, "height": 480, "undist_width": 740,
      "focal_x": 300.5, "center_x": 370, "focal_y": 301, "center_y": 240.25,
      "distort": {"type": "DISTORT_POLY3", "coeffs": [0.1]}})")));
  EXPECT_EQ(camera.interface, "usb:2");
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.height, 480);
  EXPECT_EQ(camera.undist_width, 740);
  EXPECT_EQ(camera.undist_height, 480);  // 0 becomes the camera height
  EXPECT_EQ(camera.focal_x, 300.5);
  EXPECT_EQ(camera.center_x, 370.0);
  EXPECT_EQ(camera.focal_y, 301.0);
  EXPECT_EQ(camera.center_y, 240.25);
  EXPECT_EQ(camera.distort.type, DISTORT_POLY3);
  EXPECT_EQ(camera.distort.coeffs[0], 0.1);
  // clampR2 is never in the JSON; it keeps the value a fresh DistortionModel holds, because the
  // reader leaves it as it was.
  EXPECT_TRUE(camera.distort.clampR2);

  CameraIntrinsics empty;
  // A non-default focal_x before reading "{}" shows that an absent key resets the field to its
  // default rather than keeping the old value.
  empty.focal_x = 7;
  ASSERT_TRUE(ReadCameraIntrinsics(empty, Parse("{}")));
  EXPECT_EQ(empty.interface, "");
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.undist_width, 0);
  EXPECT_EQ(empty.focal_x, 0.0);
  EXPECT_EQ(empty.distort.type, DISTORT_NONE);
  // The null "distort" member is read by the distortion reader, which gives r2max its default of
  // 16.
  EXPECT_EQ(empty.distort.r2max, 16.0);
}

TEST(CameraIntrinsicsJson, WritesThePrincipalPointOfTheCameraImageAndReadsBack) {
  CameraIntrinsics camera;
  camera.interface = "cam";
  camera.width = 640;
  camera.height = 480;
  // 741 - 640 = 101, so the shift is 50.5 and the written centre 370 - 50.5 = 319.5; halving in
  // integers would lose the .5.
  camera.undist_width = 741;  // odd difference: half pixels must survive
  camera.undist_height = 500;
  camera.focal_x = 310;
  camera.focal_y = 311;
  camera.center_x = 370;
  camera.center_y = 250;
  camera.distort.type = DISTORT_POLY2_TANGENT;
  camera.distort.coeffs[0] = -0.25;

  const Json::Value written = WriteCameraIntrinsics(camera);
  // Written centre = centre - (undist size - camera size) / 2: x 370 - 101/2 = 319.5, y 250 - 20/2
  // = 240.
  EXPECT_EQ(written["center_x"].asDouble(), 370 - 50.5);
  EXPECT_EQ(written["center_y"].asDouble(), 250 - 10.0);
  EXPECT_FALSE(written.isMember("undist_width"));
  EXPECT_FALSE(written.isMember("undist_height"));
  EXPECT_EQ(written["distort"], Parse(R"({"type": "DISTORT_POLY2_TANGENT", "coeffs": [-0.25]})"));

  CameraIntrinsics read;
  // The undist size is not written, so it reads back as 640 x 480. The offset is then 0, and the
  // centre stays at the camera-image values 319.5, 240.
  ASSERT_TRUE(ReadCameraIntrinsics(read, Parse(Json::StyledWriter().write(written))));
  EXPECT_EQ(read.interface, "cam");
  EXPECT_EQ(read.undist_width, 640);
  EXPECT_EQ(read.undist_height, 480);
  EXPECT_EQ(read.center_x, 319.5);
  EXPECT_EQ(read.center_y, 240.0);
  EXPECT_EQ(read.focal_y, 311.0);
  EXPECT_EQ(read.distort.type, DISTORT_POLY2_TANGENT);
  EXPECT_EQ(read.distort.coeffs[0], -0.25);
}

TEST(CameraIntrinsicsJson, DefaultDistortionIsWrittenAsNullAndReadsBack) {
  // A default CameraIntrinsics has DISTORT_NONE, so WriteDistortionModel gives null, yet the
  // "distort" member is still present.
  const Json::Value written = WriteCameraIntrinsics(CameraIntrinsics());
  ASSERT_TRUE(written.isMember("distort"));
  EXPECT_TRUE(written["distort"].isNull());
  const std::string text = Json::StyledWriter().write(written);
  EXPECT_NE(text.find("\"distort\" : null"), std::string::npos) << text;
  CameraIntrinsics read;
  // A non-default type set beforehand shows that the written null resets the distortion rather
  // than leaving it alone.
  read.distort.type = DISTORT_FOV1;
  ASSERT_TRUE(ReadCameraIntrinsics(read, Parse(text)));
  EXPECT_EQ(read.distort.type, DISTORT_NONE);
}

// The intrinsics' covariance is kept by every reader; a matrix of the wrong shape or with a
// value that is no finite number is left out, and the rest of the record still reads.
TEST(CameraIntrinsicsJson, TheCovarianceIsKeptOrLeftOutWhole) {
  const std::string row = "[1, 2, 3, 4, 5, 6, 7, 8, 9]";
  std::string nine;
  // Nine copies of the row, joined by ", ". The cases cut it: dropping row.size() + 2 characters
  // removes the first row and its separator, and dropping the last 4 characters removes ", 9]".
  for (int k = 0; k < 9; ++k) nine += (k ? ", " : "") + row;
  const struct {
    const char* name;
    std::string matrix;
    size_t kept;
  } cases[] = {
      {"9 x 9", "[" + nine + "]", 81},
      {"8 rows", "[" + nine.substr(row.size() + 2) + "]", 0},
      {"a short row", "[" + nine.substr(0, nine.size() - 4) + "]]", 0},
      {"text in it", "[" + nine.substr(0, nine.size() - 2) + "\"x\"]]", 0},
      {"not an array", "4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(R"({"width": 640, "height": 400, "focal_x": 300, "center_x": 320,
        "intrinsics_covariance": {"matrix": )" + c.matrix + "}}",
                                     root));
    CameraIntrinsics camera;
    std::string error;
    // Every case reads successfully: a bad covariance is dropped, not refused, and width is still
    // read.
    ASSERT_TRUE(ReadCameraIntrinsics(camera, root, &error)) << error;
    EXPECT_EQ(camera.width, 640);
    ASSERT_EQ(camera.covariance.size(), c.kept);
    if (!c.kept) continue;
    // Row-major index 9 + 4 is row 1, column 4; every row is 1..9, so it holds 5.
    EXPECT_EQ(camera.covariance[9 + 4], 5.0);
    CameraIntrinsics again;
    ASSERT_TRUE(ReadCameraIntrinsics(again, WriteCameraIntrinsics(camera), &error)) << error;
    EXPECT_EQ(again.covariance, camera.covariance);
    // The ninth parameter name is the last lens coefficient, c4.
    EXPECT_EQ(WriteCameraIntrinsics(camera)["intrinsics_covariance"]["parameters"][8].asString(), "c4");
  }
  CameraIntrinsics none;
  // A default record has an empty covariance, so the member is left out.
  EXPECT_FALSE(WriteCameraIntrinsics(none).isMember("intrinsics_covariance"));
}

TEST(CameraIntrinsicsJson, WrongMemberTypesAreRefused) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"[]", "is not an object"},
      {R"({"interface": 3})", "\"interface\" is not a string"},
      {R"({"width": "640"})", "\"width\" is not an integer"},
      {R"({"height": 480.5})", "\"height\" is not an integer"},
      {R"({"undist_width": true})", "\"undist_width\" is not an integer"},
      {R"({"focal_x": "300"})", "\"focal_x\" is not a number"},
      {R"({"center_y": [1]})", "\"center_y\" is not a number"},
      {R"({"distort": "DISTORT_POLY3"})", "\"distort\" is not an object"},
      {R"({"distort": {"coeffs": 1}})", "\"distort\".\"coeffs\" is not an array"},
  };
  for (const Case& c : cases) {
    CameraIntrinsics camera;
    // The non-default width shows that a refused read changes nothing.
    camera.width = 5;
    std::string error;
    bool ok = true;
    EXPECT_NO_THROW(ok = ReadCameraIntrinsics(camera, Parse(c.json), &error)) << c.json;
    EXPECT_FALSE(ok) << c.json;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(camera.width, 5) << "a refused read leaves the record as it was";
  }
  CameraIntrinsics camera;
  // A whole real is accepted as an integer, and an integer JSON value as a number.
  EXPECT_TRUE(ReadCameraIntrinsics(camera, Parse(R"({"width": 640.0, "focal_x": 300})")));
  EXPECT_EQ(camera.width, 640);
}

}  // namespace

}  // namespace tessen
