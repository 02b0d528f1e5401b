#include "predistort/distortion_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

HmdConfiguration Display(int W, int H) {
  HmdConfiguration config;
  config.device.eye_target_width_in_pixels = W;
  config.device.eye_target_height_in_pixels = H;
  config.device.num_windows = 1;
  return config;
}

Matrix34 Pose(const Matrix33& R, double tx, double ty, double tz) { return {R, {tx, ty, tz}}; }

const Matrix33 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
const Matrix34 kNoPose = {{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, {0, 0, 0}};

Matrix33f RotationY(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

struct MapArgs {
  int srcW = 200, srcH = 100;
  float focal = 100;
  bool rotate = true;
  Matrix34 pose = kNoPose;
  double widthMeters = 0;
  double ipd = 0;
};

MapRequest Request(int W, int H, const MapArgs& a) {
  MapRequest r;
  r.W = W;
  r.H = H;
  r.srcW = a.srcW;
  r.srcH = a.srcH;
  r.flSourceImageFocalLengthInPixels = a.focal;
  r.bUseEyeToHeadRotation = a.rotate;
  r.matHeadFromImageCenter = a.pose;
  r.imageWidthMeters = a.widthMeters;
  r.ipdMeters = a.ipd;
  return r;
}

cv::Mat Build(const HmdConfiguration& config, const MapArgs& a) {
  cv::Mat map;
  std::string error;
  EXPECT_TRUE(CreateDistortionMaps(
      map, config, Request(config.device.eye_target_width_in_pixels, config.device.eye_target_height_in_pixels, a),
      &error))
      << error;
  return map;
}

// Worked example: 100 x 100 eyes with K00 = K11 = 1, K02 = K12 = 0, no distortion, E = I and
// a 200 x 100 source; three display pixels and where they land.
struct WorkedPixel {
  int x, y;
  cv::Vec2f rotated, unrotated;
};
const WorkedPixel kWorked[] = {
    {75, 50, {150, 50}, {50, 50}},
    {50, 25, {100, 0}, {100, 100}},
    {60, 70, {120, 90}, {80, 10}},
};

void ExpectWorkedPixels(const cv::Mat& map, bool rotated, const char* mode) {
  ASSERT_EQ(map.type(), CV_32FC2);
  ASSERT_EQ(map.size(), cv::Size(200, 100));
  for (const WorkedPixel& p : kWorked) {
    const cv::Vec2f want = rotated ? p.rotated : p.unrotated;
    for (int eye = 0; eye < 2; ++eye) {
      const cv::Vec2f got = map.at<cv::Vec2f>(p.y, eye * 100 + p.x);
      EXPECT_NEAR(got[0], want[0], 1e-4) << mode << " eye " << eye << " pixel " << p.x << "," << p.y;
      EXPECT_NEAR(got[1], want[1], 1e-4) << mode << " eye " << eye << " pixel " << p.x << "," << p.y;
    }
  }
}

TEST(CreateDistortionMaps, PinholeWorkedExample) {
  const HmdConfiguration config = Display(100, 100);
  MapArgs a;
  ExpectWorkedPixels(Build(config, a), true, "pinhole");
  a.rotate = false;
  ExpectWorkedPixels(Build(config, a), false, "pinhole");
}

TEST(CreateDistortionMaps, PlanarWorkedExampleMatchesThePinhole) {
  const HmdConfiguration config = Display(100, 100);
  MapArgs a;
  a.focal = 0;  // not read in planar mode
  a.pose = Pose(kIdentity, 0, 0, -1);
  a.widthMeters = 2;
  ExpectWorkedPixels(Build(config, a), true, "planar");
  a.rotate = false;
  ExpectWorkedPixels(Build(config, a), false, "planar");
}

TEST(CreateDistortionMaps, UnrotatedEqualsAHalfTurnEyeRotationInBothModes) {
  // The sign matrices are consistent: "no eye rotation" is E = diag(-1, -1, 1), IPD 0.
  HmdConfiguration plain = Display(64, 48);
  for (EyeCalibration& eye : plain.eyes) eye.intrinsics = {{0.9f, 0, 0.05f, 0, 1.1f, -0.03f, 0, 0, 1}};
  HmdConfiguration halfTurn = plain;
  for (EyeCalibration& eye : halfTurn.eyes) eye.eye_to_head = {{-1, 0, 0, 0, -1, 0, 0, 0, 1}};

  const double c = std::cos(0.2), s = std::sin(0.2);
  MapArgs pinhole;
  MapArgs planar;
  planar.pose = Pose({{c, 0, s, 0, 1, 0, -s, 0, c}}, 0.1, -0.05, -1.2);
  planar.widthMeters = 1.5;
  for (MapArgs a : {pinhole, planar}) {
    a.rotate = false;
    const cv::Mat expected = Build(plain, a);
    a.rotate = true;
    const cv::Mat actual = Build(halfTurn, a);
    EXPECT_LT(cv::norm(expected, actual, cv::NORM_INF), 1e-3) << "planar " << (a.widthMeters != 0);
  }
}

TEST(CreateDistortionMaps, FocalLengthZeroGivesTheSourceCentreEverywhere) {
  MapArgs a;
  a.focal = 0;
  a.srcW = 1025;
  a.srcH = 511;
  const cv::Mat map = Build(Display(30, 20), a);
  const cv::Mat centre(map.size(), CV_32FC2, cv::Scalar(512.5, 255.5));
  EXPECT_EQ(cv::norm(map, centre, cv::NORM_INF), 0);
}

TEST(CreateDistortionMaps, OddSourceWidthIsCentredPerMode) {
  // The display centre looks straight ahead: srcW * 0.5 in pinhole mode, srcW / 2 (integer)
  // on the posed image.
  const HmdConfiguration config = Display(100, 100);
  MapArgs a;
  a.srcW = 1025;
  a.srcH = 511;
  const cv::Mat pinhole = Build(config, a);
  EXPECT_EQ(pinhole.at<cv::Vec2f>(50, 50), cv::Vec2f(512.5f, 255.5f));
  a.pose = Pose(kIdentity, 0, 0, -1);
  a.widthMeters = 2;
  const cv::Mat planar = Build(config, a);
  EXPECT_EQ(planar.at<cv::Vec2f>(50, 50), cv::Vec2f(512, 255));
}

TEST(CreateDistortionMaps, NonSquareDisplayNormalisesBothAxesByHalfTheWidth) {
  // 200 x 100 eyes: 25 rows below the centre is a quarter of the half-width, so with f = 100
  // the ray meets the source 50 rows from its centre (upwards, without the rotation's flip).
  MapArgs a;
  a.rotate = false;
  const cv::Mat map = Build(Display(200, 100), a);
  EXPECT_EQ(map.size(), cv::Size(400, 100));
  const cv::Vec2f p = map.at<cv::Vec2f>(75, 100);
  EXPECT_NEAR(p[0], 100, 1e-4);
  EXPECT_NEAR(p[1], 0, 1e-4);
}

DistortionModel Poly3(double c0, double cx = 0, double cy = 0) {
  DistortionModel d;
  d.type = DISTORT_POLY3;
  d.coeffs[0] = c0;
  d.center_x = cx;
  d.center_y = cy;
  d.clampR2 = false;
  return d;
}

TEST(CreateDistortionMaps, AppliesEachEyesGreenModel) {
  // Display pixel (75, 50) is the normalised point (0.5, 0); POLY3 with c0 = 0.1 moves it to
  // 0.5 * (1 + 0.1 * 0.25) = 0.5125, display column 75.625, source column 2 * 75.625.
  HmdConfiguration config = Display(100, 100);
  config.eyes[0].distortion = Poly3(0.1);
  config.eyes[1].distortion = Poly3(0.1, 0.5, 0);  // centred on that very point: no effect
  config.eyes[0].distortion_red = config.eyes[0].distortion_blue = Poly3(5);  // not used by the map
  const cv::Mat map = Build(config, MapArgs());
  const cv::Vec2f left = map.at<cv::Vec2f>(50, 75), right = map.at<cv::Vec2f>(50, 175);
  EXPECT_NEAR(left[0], 151.25, 1e-4);
  EXPECT_NEAR(left[1], 50, 1e-4);
  EXPECT_NEAR(right[0], 150, 1e-4);
  EXPECT_NEAR(right[1], 50, 1e-4);
}

TEST(CreateDistortionMaps, EveryModelTypeIsEvaluatedAsTheDistortionModuleDoes) {
  // 20 x 20 eyes, f = 100, no rotation: pixel (x, y) has the normalised point
  // ((x - 10) / 10, (y - 10) / 10) and, once distorted to (x', y'), the source position
  // (100 - 100 x', 50 - 100 y').
  for (int type = 0; type <= DISTORT__COUNT + 1; ++type) {
    DistortionModel d;
    d.type = Distortion_Type(type);
    const double coeffs[16] = {0.05, -0.02, 0.01, 0.003, 0.002, 1.01, 0.99, 0.01, 0.02, 0.01, 0.005};
    std::copy(coeffs, coeffs + 16, d.coeffs);
    if (type == DISTORT_BSPLINE)
      for (int i = 0; i < 8; ++i) d.coeffs[i] = 1 + 0.02 * i;
    d.center_x = 0.05;
    d.center_y = -0.03;
    d.r2max = 1.2;
    d.clampR2 = type != DISTORT_BSPLINE;
    HmdConfiguration config = Display(20, 20);
    config.eyes[0].distortion = config.eyes[1].distortion = d;
    MapArgs a;
    a.rotate = false;
    const cv::Mat map = Build(config, a);
    for (int y : {0, 7, 19})
      for (int x : {0, 10, 13, 19}) {
        double nx = (x - 10) / 10.0, ny = (y - 10) / 10.0;
        ApplyDistortion(d, nx, ny);
        for (int eye = 0; eye < 2; ++eye) {
          const cv::Vec2f p = map.at<cv::Vec2f>(y, eye * 20 + x);
          EXPECT_NEAR(p[0], 100 - 100 * nx, 1e-3) << "type " << type << " pixel " << x << "," << y;
          EXPECT_NEAR(p[1], 50 - 100 * ny, 1e-3) << "type " << type << " pixel " << x << "," << y;
        }
      }
  }
}

TEST(CreateDistortionMaps, RadialModelStaysRoundOnANonSquareDisplay) {
  // 200 x 100 eyes with K11 = 2 have square display pixels (both scales 100 pixels per unit).
  // Pixels 25 to the right of and 25 below the centre share a radius, so a radial model
  // must move them equally.
  HmdConfiguration config = Display(200, 100);
  for (EyeCalibration& eye : config.eyes) {
    eye.intrinsics.m[4] = 2;
    eye.distortion = Poly3(0.4);
  }
  MapArgs a;
  a.rotate = false;
  const cv::Mat map = Build(config, a);
  const cv::Vec2f right = map.at<cv::Vec2f>(50, 125), below = map.at<cv::Vec2f>(75, 100);
  const float dx = std::fabs(right[0] - 100), dy = std::fabs(below[1] - 50);
  EXPECT_NEAR(dx, 25 * (1 + 0.4 * 0.0625), 1e-3);
  EXPECT_NEAR(dx, dy, 1e-3);
}

TEST(CreateDistortionMaps, IpdMovesTheEyesOppositeWaysOnThePosedImageOnly) {
  const HmdConfiguration config = Display(40, 40);
  MapArgs a;
  a.pose = Pose(kIdentity, 0, 0, -1);
  a.widthMeters = 2;
  const cv::Mat centred = Build(config, a);
  a.ipd = 0.064;
  const cv::Mat apart = Build(config, a);
  const cv::Vec2f left0 = centred.at<cv::Vec2f>(20, 20), left1 = apart.at<cv::Vec2f>(20, 20);
  const cv::Vec2f right0 = centred.at<cv::Vec2f>(20, 60), right1 = apart.at<cv::Vec2f>(20, 60);
  const float leftShift = left1[0] - left0[0], rightShift = right1[0] - right0[0];
  EXPECT_GT(std::fabs(leftShift), 1.0f);
  EXPECT_NEAR(leftShift, -rightShift, 1e-3);
  EXPECT_EQ(left1[1], left0[1]);
  // The left eye sits left of the image centre, so it sees the image shifted right: the
  // display centre shows a point left of the source centre.
  EXPECT_LT(leftShift, 0);

  // Without the rotation the IPD is ignored, and so it is in pinhole mode.
  a.rotate = false;
  const cv::Mat unrotatedApart = Build(config, a);
  a.ipd = 0;
  EXPECT_EQ(cv::norm(Build(config, a), unrotatedApart, cv::NORM_INF), 0);
  MapArgs pinhole;
  const cv::Mat pinhole0 = Build(config, pinhole);
  pinhole.ipd = 0.064;
  EXPECT_EQ(cv::norm(Build(config, pinhole), pinhole0, cv::NORM_INF), 0);
}

TEST(CreateDistortionMaps, EachHalfUsesItsOwnEyeRecord) {
  HmdConfiguration config = Display(40, 30);
  const cv::Mat before = Build(config, MapArgs());
  config.eyes[1].intrinsics.m[2] = 0.1f;
  config.eyes[1].eye_to_head = RotationY(0.05f);
  const cv::Mat after = Build(config, MapArgs());
  EXPECT_EQ(cv::norm(before.colRange(0, 40), after.colRange(0, 40), cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(before.colRange(40, 80), after.colRange(40, 80), cv::NORM_INF), 1);
}

int CountNoPosition(const cv::Mat& map) {
  int count = 0;
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) count += map.at<cv::Vec2f>(y, x) == cv::Vec2f(-1, -1);
  return count;
}

TEST(CreateDistortionMaps, PlaneAtOrBehindTheEyeHasNoPosition) {
  // The planar worked example's plane moved behind the viewer, or through the eye: no pixel
  // may show it (before, the picture came out mirrored).
  const HmdConfiguration config = Display(100, 100);
  for (double tz : {1.0, 0.0}) {
    for (bool rotate : {true, false}) {
      MapArgs a;
      a.rotate = rotate;
      a.pose = Pose(kIdentity, 0, 0, tz);
      a.widthMeters = 2;
      const cv::Mat map = Build(config, a);
      EXPECT_EQ(CountNoPosition(map), int(map.total())) << "z " << tz << " rotate " << rotate;
    }
  }
}

TEST(CreateDistortionMaps, RaysParallelToOrMeetingThePlaneBehindTheEyeHaveNoPosition) {
  // A plane facing along x, half a metre to one side: the rays of one half of the display meet
  // it ahead of the eye, those of the other half only behind it (and the central column never).
  MapArgs a;
  a.rotate = false;
  a.pose = Pose({{0, 0, 1, 0, 1, 0, -1, 0, 0}}, 0.5, 0, 0);
  a.widthMeters = 2;
  const cv::Mat eye = Build(Display(100, 100), a).colRange(0, 100);
  const int left = CountNoPosition(eye.colRange(0, 50)), right = CountNoPosition(eye.colRange(51, 100));
  EXPECT_EQ(CountNoPosition(eye.col(50)), 100);
  EXPECT_EQ(std::min(left, right), 0);
  EXPECT_EQ(std::max(left, right), left > right ? 50 * 100 : 49 * 100);
}

TEST(CreateDistortionMaps, RefusesBadPosesAndWidthsWithOneLine) {
  const HmdConfiguration config = Display(10, 10);
  struct Case {
    Matrix33 R;
    double width;
    const char* message;
  };
  const Case cases[] = {
      {{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, 2, "ERROR:  The provided matHeadFromImageCenter does not contain a valid "
                                          "rortation.\n"},
      {{{1.001, 0, 0, 0, 1, 0, 0, 0, 1}}, 2, "ERROR:  The provided matHeadFromImageCenter does not contain a valid "
                                             "rortation.\n"},
      {kIdentity, -2, "ERROR:  Invalid image width ( -2.000000 ).\n"},
  };
  for (const Case& c : cases) {
    cv::Mat map;
    testing::internal::CaptureStdout();
    MapArgs a;
    a.srcW = a.srcH = 20;
    a.focal = 0;
    a.pose = Pose(c.R, 0, 0, -1);
    a.widthMeters = c.width;
    std::string error;
    EXPECT_FALSE(CreateDistortionMaps(map, config, Request(10, 10, a), &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the caller prints the error";
    EXPECT_EQ(error + "\n", c.message);
  }
  // Only the determinant is tested: a shear with determinant 1 passes, and pinhole mode
  // ignores the pose altogether.
  cv::Mat map;
  MapArgs a;
  a.srcW = a.srcH = 20;
  a.focal = 0;
  a.pose = Pose({{1, 0.5, 0, 0, 1, 0, 0, 0, 1}}, 0, 0, -1);
  a.widthMeters = 2;
  std::string error;
  EXPECT_TRUE(CreateDistortionMaps(map, config, Request(10, 10, a), &error));
  a.pose = Pose({{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, 0, 0, -1);
  a.widthMeters = 0;
  EXPECT_TRUE(CreateDistortionMaps(map, config, Request(10, 10, a), &error));
}

TEST(CreateDistortionMaps, RefusesSizesBeyondTheLimitAndValuesThatAreNotFinite) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char* name;
    int W, H;
    MapArgs args;
    std::string message;
  };
  MapArgs posed;
  posed.pose = Pose(kIdentity, 0, 0, -1);
  posed.widthMeters = 2;
  MapArgs nanRotation = posed, infTranslation = posed, nanIpd = posed, infWidth = posed, infFocal;
  nanRotation.pose.R.m[4] = nan;
  infTranslation.pose.t[2] = -inf;
  nanIpd.ipd = nan;
  infWidth.widthMeters = inf;
  infFocal.focal = float(inf);
  const std::string rotation = "ERROR:  The provided matHeadFromImageCenter does not contain a valid rortation.\n";
  const Case cases[] = {
      {"wider than the limit", 8193, 10, MapArgs(), "ERROR:  Invalid display size ( 8193 x 10 ); each side must be 1 to 8192 pixels.\n"},
      {"taller than the limit", 10, 8193, MapArgs(), "ERROR:  Invalid display size ( 10 x 8193 ); each side must be 1 to 8192 pixels.\n"},
      {"infinite focal length", 10, 10, infFocal, "ERROR:  Invalid focal length ( inf ).\n"},
      {"infinite image width", 10, 10, infWidth, "ERROR:  Invalid image width ( inf ).\n"},
      {"NaN in the pose rotation", 10, 10, nanRotation, rotation},
      {"infinite pose translation", 10, 10, infTranslation, rotation},
      {"NaN IPD", 10, 10, nanIpd, "ERROR:  Invalid IPD ( nan ).\n"},
  };
  for (const Case& c : cases) {
    const HmdConfiguration config = Display(c.W, c.H);
    cv::Mat map;
    testing::internal::CaptureStdout();
    MapArgs a = c.args;
    a.srcW = a.srcH = 20;
    std::string error;
    EXPECT_FALSE(CreateDistortionMaps(map, config, Request(c.W, c.H, a), &error)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name << ": the caller prints the error";
    EXPECT_EQ(error + "\n", c.message) << c.name;
    EXPECT_TRUE(map.empty()) << c.name << ": refused before allocating";
  }
  // The largest display accepted is refused for nothing but its pixels: a 8192 x 1 map builds.
  cv::Mat map;
  MapArgs a;
  a.srcW = a.srcH = 20;
  std::string error;
  EXPECT_TRUE(CreateDistortionMaps(map, Display(8192, 1), Request(8192, 1, a), &error));
}

DistortionModel HeadsetLens(double c0 = 0.2) {
  // A barrel-correcting headset lens: r f(r) folds back at r = 1.30, in the display's corners.
  DistortionModel d;
  d.type = DISTORT_DPOLY3;
  d.coeffs[0] = c0;
  d.coeffs[1] = 0.05;
  d.coeffs[2] = 0.01;
  return d;
}

TEST(CreateDistortionMaps, ModelFoldingOnlyInTheCornersIsUsedAsItIs) {
  // 48 x 48 eyes, f = 100, no rotation: pixel (x, y) is the normalised point ((x - 24) / 24,
  // (y - 24) / 24), distorted to (x', y'), at the source position (100 - 100 x', 50 - 100 y'),
  // the corners beyond the fold included.
  HmdConfiguration config = Display(48, 48);
  for (EyeCalibration& eye : config.eyes) eye.distortion = HeadsetLens();
  MapArgs a;
  a.rotate = false;
  const cv::Mat map = Build(config, a);
  ASSERT_EQ(map.size(), cv::Size(96, 48));
  double worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      double nx = (x - 24) / 24.0, ny = (y - 24) / 24.0;
      ApplyDistortion(config.eyes[0].distortion, nx, ny);
      for (int eye = 0; eye < 2; ++eye) {
        const cv::Vec2f p = map.at<cv::Vec2f>(y, eye * 48 + x);
        worst = std::max({worst, std::fabs(p[0] - (100 - 100 * nx)), std::fabs(p[1] - (50 - 100 * ny))});
      }
    }
  EXPECT_LT(worst, 1e-3);

  // Folding inside the inscribed circle, or inside sqrt(undistort_r2_cutoff), it is refused.
  std::string error;
  cv::Mat refused;
  config.eyes[1].distortion.coeffs[0] = 1.0;  // r / (1 + r^2 + ...) folds at r = 0.91
  EXPECT_FALSE(CreateDistortionMaps(refused, config, Request(48, 48, a), &error));
  EXPECT_EQ(error.rfind("ERROR:  The distortion of the right eye folds back at r = ", 0), 0u) << error;
  config.eyes[1].distortion = HeadsetLens();
  config.eyes[1].undistort_r2_cutoff = 1.96f;
  EXPECT_FALSE(CreateDistortionMaps(refused, config, Request(48, 48, a), &error));
  EXPECT_NE(error.find("(the square root of undistort_r2_cutoff 1.96)"), std::string::npos) << error;
}

TEST(DisplayFoldWarning, OneLineNamingTheFirstModelAndCountingTheOthers) {
  HmdConfiguration both = Display(48, 48);
  for (EyeCalibration& eye : both.eyes) eye.distortion = eye.distortion_red = eye.distortion_blue = HeadsetLens();
  HmdConfiguration redDiffers = both;
  redDiffers.eyes[0].distortion_red = HeadsetLens(0.21);
  HmdConfiguration rightOnly = Display(48, 48);
  rightOnly.eyes[1].distortion = HeadsetLens();
  HmdConfiguration refused = both;
  refused.eyes[0].distortion.coeffs[0] = 1.0;
  struct Case {
    const char* name;
    const HmdConfiguration* config;
    bool allChannels;
    int eye;
    std::string expected;  // the line's start, then its end after the fold's description
  };
  const std::string left = "WARNING:  The distortion of the left eye folds back at r = 1.3, outside r = 1 (";
  const Case cases[] = {
      {"both eyes", &both, false, -1, left + "|folded back. So does 1 other model of the file."},
      {"copies of green counted once", &both, true, -1, left + "|folded back. So does 1 other model of the file."},
      {"a red model of its own", &redDiffers, true, -1, left + "|folded back. So do 2 other models of the file."},
      {"red unused", &redDiffers, false, -1, left + "|folded back. So does 1 other model of the file."},
      {"one eye", &both, true, 0, left + "|folded back."},
      {"the other eye", &rightOnly, false, -1,
       "WARNING:  The distortion of the right eye folds back at r = 1.3, outside r = 1 (|folded back."},
      {"no fold", &rightOnly, false, 0, ""},
      {"a refusal is the maps' to report", &refused, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = DisplayFoldWarning(*c.config, 48, 48, c.allChannels, c.eye);
    if (c.expected.empty()) {
      EXPECT_EQ(line, "");
      continue;
    }
    const size_t bar = c.expected.find('|');
    const std::string start = c.expected.substr(0, bar), end = c.expected.substr(bar + 1);
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    ASSERT_GE(line.size(), end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
  }
}

TEST(CreateDistortionMaps, ParallelRowsGiveTheSameBitsAsOneThread) {
  HmdConfiguration config = Display(97, 61);
  config.eyes[0].eye_to_head = RotationY(0.03f);
  config.eyes[1].eye_to_head = RotationY(-0.04f);
  config.eyes[1].intrinsics = {{1.2f, 0, 0.02f, 0, 1.1f, 0.01f, 0, 0, 1}};
  MapArgs a;
  a.pose = Pose(kIdentity, 0.1, 0, -2);
  a.widthMeters = 1.7;
  a.ipd = 0.063;
  // OpenCV's default thread count first (every core); then one thread.
  const int threads = cv::getNumThreads();
  const cv::Mat parallel = Build(config, a);
  cv::setNumThreads(1);
  const cv::Mat serial = Build(config, a);
  cv::setNumThreads(threads);
  ASSERT_TRUE(serial.isContinuous() && parallel.isContinuous());
  EXPECT_EQ(std::memcmp(serial.data, parallel.data, serial.total() * serial.elemSize()), 0);
}

}  // namespace

}  // namespace tessen
