#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/scoped_temp_dir.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/report/compare_hmd.h"
#include "calibration/simulation/display_photo.h"
#include "calibration/validation/photo_validation.h"
#include "calibration/validation/validation_grid.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"
#include "predistort/distortion_map.h"

namespace tessen {
namespace {

// The bundled example headset at a third of its size (720 x 720 per eye: the models live in the
// normalised display frame, so its lens is the same), seen by a 640 x 360 camera with about 1.3
// pixels per display pixel.
constexpr int kW = 720, kH = 720;

// The left eye of a file under test: the truth's lens, changed as a calibration could get it wrong.
struct LeftEye {
  std::string green = "-0.18, 0.02, -0.005";
  std::string red = "-0.17, 0.018, -0.0045";
  double shift = 0.0;  // display pixels, the projection centre and every model centre, to the right
  double focal = 1.0;  // the pinhole's focal lengths, times this
};

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.17g", v);
  return text;
}

std::string EyeJson(double sign, const LeftEye& e) {
  const double cx = -0.03 * sign + e.shift / (kW / 2.0);
  const std::string centre = "\"center_x\": " + Number(cx) + ", \"center_y\": -0.01";
  return "{\"intrinsics\": [[" + Number(0.85 * e.focal) + ", 0, " + Number(-cx) + "], [0, " + Number(0.85 * e.focal) +
         ", -0.01], [0, 0, 1]], \"distortion\": {\"type\": \"DISTORT_DPOLY3\", " + centre + ", \"coeffs\": [" +
         e.green + "]}, \"distortion_red\": {\"type\": \"DISTORT_DPOLY3\", " + centre + ", \"coeffs\": [" + e.red +
         "]}, \"distortion_blue\": {\"type\": \"DISTORT_DPOLY3\", " + centre +
         ", \"coeffs\": [-0.19, 0.022, -0.0055]}, \"undistort_r2_cutoff\": 2.0}";
}

std::string HmdJson(const LeftEye& left = LeftEye()) {
  return "{\"device_class\": \"hmd\", \"device\": {\"eye_target_width_in_pixels\": " + std::to_string(kW) +
         ", \"eye_target_height_in_pixels\": " + std::to_string(kH) +
         ", \"num_windows\": 1, \"first_eye\": \"eEYE_LEFT\", \"last_eye\": \"eEYE_RIGHT\"}, "
         "\"tracking_to_eye_transform\": [" +
         EyeJson(1, left) + ", " + EyeJson(-1, LeftEye()) + "]}";
}

const char* kCameraJson = R"({"width": 640, "height": 360, "focal_x": 400, "focal_y": 400, "center_x": 319.3,
  "center_y": 180.6, "distort": {"type": "DISTORT_POLY3_TANGENT", "coeffs": [-0.09, 0.02, 0.0004, -0.0003, -0.002]}})";
const char* kParamsJson = R"({"eyeball_rotation_estimate": [0.01, -0.02, 0.005]})";

class ValidationLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.Path("truth.json")) << HmdJson();
    std::ofstream(dir_.Path("camera.json")) << kCameraJson;
    std::ofstream(dir_.Path("params.json")) << kParamsJson;
    std::string error;
    ASSERT_TRUE(LoadDisplayPhotoSetup(dir_.Path("params.json"), dir_.Path("camera.json"), dir_.Path("truth.json"),
                                      "left", truth_, &error))
        << error;
    ASSERT_TRUE(LoadCameraIntrinsics(dir_.Path("camera.json"), camera_, &error)) << error;
  }

  HmdConfiguration Load(const std::string& json) {
    HmdConfiguration config;
    std::string error;
    EXPECT_TRUE(ParseHmdDocument(config, json, &error)) << error;
    return config;
  }

  // The photograph, through `lens`, of `file`'s validation image.
  cv::Mat Photograph(const HmdConfiguration& file, const DisplayPhotoSetup& lens, ValidationGrid& grid,
                     EyeDirections directions[kChannelCount]) {
    std::string error;
    EXPECT_TRUE(MakeValidationGrid(file, eEYE_LEFT, kSpacing, grid, directions, &error)) << error;
    return RenderDisplayPhoto(lens, DrawValidationImage(grid).colRange(0, kW).clone());
  }

  // The validation of `file`'s grid, photographed through the truth.
  PhotoValidation Validate(const HmdConfiguration& file, bool grey = false) {
    ValidationGrid grid;
    EyeDirections directions[kChannelCount];
    cv::Mat photo = Photograph(file, truth_, grid, directions);
    if (grey) cv::cvtColor(photo, photo, cv::COLOR_BGR2GRAY);
    PhotoValidation result;
    std::string error;
    EXPECT_TRUE(ValidatePhoto(grid, directions, camera_, photo, "photo", result, &error)) << error;
    return result;
  }

  static constexpr double kSpacing = 9.0;  // degrees: about 60 dots in this camera's view
  // /comparehmd's |p' - p| of the truth against `file`, per channel, as an RMS over the display
  // positions of the dots `validation` matched.
  std::array<double, 3> ComparisonAtDots(const HmdConfiguration& truth, const HmdConfiguration& file,
                                         const PhotoValidation& validation) {
    cv::Mat distance[3];
    HmdComparison comparison;
    std::string error;
    EXPECT_TRUE(CompareHmdEyes(truth, file, eEYE_LEFT, comparison, &error,
                               [&](int channel, const ChannelDisagreement& d) { distance[channel] = d.distance.clone(); }))
        << error;
    std::array<double, 3> rms{};
    for (const PlaneValidation& p : validation.planes) {
      double sum = 0;
      for (const ValidatedDot& d : p.dots) {
        cv::Mat sample;
        cv::getRectSubPix(distance[p.channel], {1, 1}, cv::Point2f(float(d.display.x), float(d.display.y)), sample);
        sum += double(sample.at<float>(0)) * sample.at<float>(0);
      }
      rms[size_t(p.channel)] = std::sqrt(sum / double(p.dots.size()));
    }
    return rms;
  }

  ScopedTempDir dir_;
  DisplayPhotoSetup truth_;
  CameraIntrinsics camera_;
};

// The files a calibration could get wrong, validated through the truth: each plane's RMS agrees
// with /comparehmd of the truth against the file at the dots' display positions. The validation's
// own error through the true lens (its centroids, the camera's noise) is about 0.01 px here.
TEST_F(ValidationLoop, MeasuresWhatCompareHmdMeasures) {
  struct Case {
    const char* name;
    LeftEye file;
  };
  LeftEye green, red, focal;
  green.green = "-0.185, 0.02, -0.005";  // off: rings growing to half a pixel
  red.red = "-0.15, 0.01, -0.003";       // the red model of another lens
  focal.focal = 1.03;                    // focal lengths 3 % long
  const HmdConfiguration truth = Load(HmdJson());
  for (const Case& c : {Case{"truth", LeftEye()}, Case{"green off", green}, Case{"red of another lens", red},
                        Case{"focal 3 % long", focal}}) {
    SCOPED_TRACE(c.name);
    const HmdConfiguration file = Load(HmdJson(c.file));
    const PhotoValidation v = Validate(file);
    const std::array<double, 3> oracle = ComparisonAtDots(truth, file, v);
    ASSERT_EQ(v.planes.size(), 3u);
    for (const PlaneValidation& p : v.planes) {
      SCOPED_TRACE(p.name);
      EXPECT_GT(p.dots.size(), 40u);
      // Within 0.01 px, and errors of pixels within 3 % (the rotation fit takes a little of a
      // large pattern). Red and blue are dimmer in the camera, and the rotation is green's: a
      // tenth of green's error may move them.
      const double noise = p.channel == kGreenChannel ? 0.01 : 0.02 + 0.1 * oracle[kGreenChannel];
      EXPECT_NEAR(p.rmsPixels, oracle[size_t(p.channel)], noise + 0.03 * oracle[size_t(p.channel)]);
    }
    // A wrong red model shows in red alone: green keeps the truth's figure.
    if (c.file.red != LeftEye().red) {
      EXPECT_GT(v.planes[kRedChannel].rmsPixels, 0.5);
      EXPECT_LT(v.planes[kGreenChannel].rmsPixels, 0.02);
    }
    // The error limits: the truth passes them (this narrow camera sees too little of the grid for
    // GOOD), every wrong file fails them.
    std::vector<std::string> reasons;
    const std::string verdict = ValidationVerdict(v, &reasons);
    bool errorReason = false;
    for (const std::string& r : reasons) errorReason = errorReason || r.find(" px ") != std::string::npos;
    EXPECT_EQ(errorReason, std::string(c.name) != "truth") << verdict;
    if (std::string(c.name) == "focal 3 % long") EXPECT_EQ(verdict, "POOR");
  }
}

// Focal lengths 3 % long put every direction 3 % further out: the errors point along the radius
// from the lens centre and grow with it.
TEST_F(ValidationLoop, FocalLengthErrorIsRadial) {
  LeftEye focal;
  focal.focal = 1.03;
  const HmdConfiguration file = Load(HmdJson(focal));
  const PhotoValidation v = Validate(file);
  const cv::Point2d centre((1 - 0.03) * kW / 2, (1 - 0.01) * kH / 2);
  std::vector<double> radius, size;
  for (const ValidatedDot& d : v.planes[kGreenChannel].dots) {
    const cv::Point2d out = d.display - centre;
    if (cv::norm(out) < 60 || !std::isfinite(d.errorPixels.x)) continue;
    // Along the radius, within 15 degrees.
    EXPECT_GT(out.dot(d.errorPixels) / (cv::norm(out) * cv::norm(d.errorPixels)), std::cos(15 * M_PI / 180))
        << d.grid;
    radius.push_back(cv::norm(out));
    size.push_back(cv::norm(d.errorPixels));
  }
  ASSERT_GT(radius.size(), 30u);
  cv::Mat correlation;
  cv::Mat r32, s32;
  cv::Mat(radius).reshape(1, 1).convertTo(r32, CV_32F);
  cv::Mat(size).reshape(1, 1).convertTo(s32, CV_32F);
  cv::matchTemplate(r32, s32, correlation, cv::TM_CCOEFF_NORMED);
  EXPECT_GT(correlation.at<float>(0), 0.8);
}

// Moving the whole picture (the projection centre and every model centre) is nearly a turn of the
// camera, which the photograph cannot tell from one: /comparehmd reads 2 px everywhere, the
// validation only what the lens's changing magnification leaves after the rotation fit. It is
// still far from GOOD.
TEST_F(ValidationLoop, ShiftedPictureIsMostlyTakenByTheRotation) {
  LeftEye shift;
  shift.shift = 2.0;
  const PhotoValidation v = Validate(Load(HmdJson(shift)));
  for (const PlaneValidation& p : v.planes) {
    EXPECT_GT(p.rmsPixels, 0.15) << p.name;
    EXPECT_LT(p.rmsPixels, 2.0) << p.name;
  }
  EXPECT_NE(ValidationVerdict(v, nullptr), "GOOD");
}

// The left eye's validation image photographed through the right lens (a mix-up of eyes): refused
// or a large error, never GOOD.
TEST_F(ValidationLoop, OtherEyeIsNeverGood) {
  DisplayPhotoSetup right;
  std::string error;
  ASSERT_TRUE(LoadDisplayPhotoSetup(dir_.Path("params.json"), dir_.Path("camera.json"), dir_.Path("truth.json"),
                                    "right", right, &error));
  ValidationGrid grid;
  EyeDirections directions[kChannelCount];
  const cv::Mat photo = Photograph(Load(HmdJson()), right, grid, directions);
  PhotoValidation v;
  if (ValidatePhoto(grid, directions, camera_, photo, "photo", v, &error)) {
    EXPECT_EQ(ValidationVerdict(v, nullptr), "POOR");
    EXPECT_GT(v.planes[kGreenChannel].rmsPixels, 1.0);
  }
}

// A grey photograph is one plane, measured with the green model: for a file whose three colours
// are off alike, its figures are green's.
TEST_F(ValidationLoop, GreyPhotographIsOnePlane) {
  LeftEye focal;
  focal.focal = 1.03;
  const HmdConfiguration file = Load(HmdJson(focal));
  const PhotoValidation colour = Validate(file), grey = Validate(file, true);
  ASSERT_EQ(grey.planes.size(), 1u);
  EXPECT_EQ(grey.planes[0].name, "grey");
  EXPECT_NEAR(grey.planes[0].rmsPixels, colour.planes[kGreenChannel].rmsPixels, 0.06);
}

// The capture simulator's realism effects at the levels the README quotes for a capture, one at
// a time (hot pixels at the README's density, 300 in a 1920 x 1080 photograph): the figures of
// the green-off file stay within 0.02 px of the ideal photograph's (red and blue, dimmer in the
// camera, within 0.03).
TEST_F(ValidationLoop, RealismKeepsTheFigures) {
  LeftEye green;
  green.green = "-0.181, 0.02, -0.005";
  const HmdConfiguration file = Load(HmdJson(green));
  const PhotoValidation ideal = Validate(file);
  for (int effect = 0; effect < 6; ++effect) {
    truth_.realism = PhotoRealism();
    PhotoRealism& r = truth_.realism;
    const char* names[] = {"blur 3", "corners 0.4", "ambient 20", "read noise 5", "hot pixels", "JPEG 70"};
    SCOPED_TRACE(names[effect]);
    switch (effect) {
      case 0: r.blurSigma = 3; break;
      case 1: r.cornerBrightness = 0.4; break;
      case 2: r.ambientLight = 20, r.ambientGradient = 20; break;
      case 3: r.readNoiseSigma = 5; break;
      case 4: r.hotPixels = 300 * 640 * 360 / (1920 * 1080); break;
      case 5: r.jpegQuality = 70; break;
    }
    const PhotoValidation v = Validate(file);
    for (int c = 0; c < kChannelCount; ++c)
      EXPECT_NEAR(v.planes[size_t(c)].rmsPixels, ideal.planes[size_t(c)].rmsPixels, c == kGreenChannel ? 0.02 : 0.03)
          << kChannelNames[c];
  }
}

// Photographs that cannot be matched are refused, saying why.
TEST_F(ValidationLoop, RefusesWhatCannotBeMatched) {
  ValidationGrid grid;
  EyeDirections directions[kChannelCount];
  const HmdConfiguration file = Load(HmdJson());
  const cv::Mat photo = Photograph(file, truth_, grid, directions);
  // A second marker: the patch holding node (0, 0) and the marker copied over node (-3, -2).
  cv::Mat twoMarkers = photo.clone();
  cv::Point2d origin, marker, elsewhere;
  ASSERT_TRUE(DisplayPointToCameraImage(truth_, 1, grid.dots[0].display[1].x, grid.dots[0].display[1].y, marker));
  for (const ValidationDot& d : grid.dots) {
    if (d.grid == cv::Point2d(0, 0)) ASSERT_TRUE(DisplayPointToCameraImage(truth_, 1, d.display[1].x, d.display[1].y, origin));
    if (d.grid == cv::Point2d(-3, -2))
      ASSERT_TRUE(DisplayPointToCameraImage(truth_, 1, d.display[1].x, d.display[1].y, elsewhere));
  }
  const cv::Rect patch(int(origin.x) - 8, int(origin.y) - 8, int(marker.x - origin.x) + 16, 16);
  photo(patch).copyTo(twoMarkers(patch + cv::Point(int(elsewhere.x - origin.x), int(elsewhere.y - origin.y))));
  struct Case {
    const char* name;
    cv::Mat photo;
    const char* message;
  };
  for (const Case& c : {Case{"black", cv::Mat::zeros(photo.size(), CV_8UC3), "ERROR:  Only 0 dots of the validation grid"},
                        Case{"two markers", twoMarkers, "could be the marker"},
                        Case{"other size", photo.colRange(0, 600).clone(), "ERROR:  The photograph is 600 x 360"}}) {
    PhotoValidation v;
    std::string error;
    EXPECT_FALSE(ValidatePhoto(grid, directions, camera_, c.photo, "photo", v, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// The default spacing gives a few hundred dots over the area the lens shows, the image lights
// only the chosen eye's half, and a spacing whose dots could not be told apart is refused.
TEST(ValidationGridTest, DefaultSpacingAndRefusals) {
  HmdConfiguration config;
  std::string error;
  ASSERT_TRUE(ParseHmdDocument(config, HmdJson(), &error)) << error;
  ValidationGrid grid;
  EyeDirections directions[kChannelCount];
  ASSERT_TRUE(MakeValidationGrid(config, eEYE_RIGHT, 0.0, grid, directions, &error)) << error;
  EXPECT_GT(grid.dots.size(), 200u);
  EXPECT_LT(grid.dots.size(), 450u);
  EXPECT_TRUE(grid.dots[0].marker);
  const cv::Mat image = DrawValidationImage(grid);
  ASSERT_EQ(image.size(), cv::Size(2 * kW, kH));
  EXPECT_EQ(cv::countNonZero(image.colRange(0, kW).reshape(1)), 0);
  double peak = 0;
  cv::minMaxLoc(image.colRange(kW, 2 * kW).reshape(1), nullptr, &peak);
  EXPECT_GT(peak, 200);
  // The dots are drawn where the file's own directions put the grid: each dot's display
  // position, read back through /predistort's pinhole map of that channel, is its direction.
  for (int c = 0; c < kChannelCount; ++c) {
    cv::Mat map;
    MapRequest request;
    request.W = request.srcW = kW;
    request.H = request.srcH = kH;
    request.flSourceImageFocalLengthInPixels = kW / 2.0f;
    request.bUseEyeToHeadRotation = false;
    ASSERT_TRUE(CreateChannelDistortionMap(map, config, Channel(c), request, &error)) << error;
    for (const ValidationDot& d : grid.dots) {
      const cv::Vec2f s = map.at<cv::Vec2f>(int(std::lround(d.display[c].y)), kW + int(std::lround(d.display[c].x)));
      // The map turns the picture half round; one pixel of rounding is about 1/360 of a unit.
      EXPECT_NEAR(-(s[0] - kW / 2.0) / (kW / 2.0), d.direction.x, 0.006);
      EXPECT_NEAR(-(s[1] - kH / 2.0) / (kW / 2.0), d.direction.y, 0.006);
    }
  }
  EXPECT_FALSE(MakeValidationGrid(config, eEYE_LEFT, 0.5, grid, directions, &error));
  EXPECT_NE(error.find("must be at least 37.5 apart"), std::string::npos) << error;
  EXPECT_FALSE(MakeValidationGrid(config, eEYE_LEFT, 45, grid, directions, &error));
  EXPECT_NE(error.find("must be 0.2 to 30 degrees"), std::string::npos) << error;
}

}  // namespace
}  // namespace tessen
