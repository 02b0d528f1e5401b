/*
 * Tests for PredistortImage. Each test writes an HMD JSON file and its input images into a fresh
 * temporary folder, runs the operation through the fixture's Run, which captures standard output,
 * and checks the status, the printed text and the written pixels. Helpers build the HMD JSON as
 * strings: plain eyes, eyes with per-eye scan-out scaling, and eyes with a lens model per colour
 * channel. They also build a source image whose pixels encode their own coordinates. Many checks
 * compare two runs rather than fixed values: chromatic against plain, scan-out with matching
 * rectangles against plain, and folder frames against single-file runs.
 */
#include "predistort/predistort_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

// An HMD file with two W x H eyes, identity intrinsics, no distortion and no eye rotation,
// plus `eyeExtra` (JSON members) in both eye objects.
std::string HmdJson(int W, int H, const std::string& eyeExtra = "") {
  // Both eyes get the same object text, so the two halves of every output are expected to match;
  // with no extra members the eye is just "{}".
  const std::string eye = "{" + eyeExtra + "}";
  // W and H are spliced in as decimal digits, which lets the size-limit case write 1073741823
  // verbatim.
  return R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": )" + std::to_string(W) +
         R"(, "eye_target_height_in_pixels": )" + std::to_string(H) +
         R"(, "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [)" + eye + ", " + eye + "]}";
}

// Scan-out scaling of the 100 x 100 eyes with the given adjustments (JSON values).
std::string Scanout(const std::string& redSrc, const std::string& redDest, const std::string& blueSrc,
                    const std::string& blueDest) {
  // BASE is a placeholder that HmdWithScanout replaces per eye; the adjustments are inserted
  // unquoted, so callers pass JSON numbers or arrays such as "3" or "[1, 2, 3, 4]".
  return R"("scanout_scaling": {"base": BASE, "red_src": )" + redSrc + R"(, "red_dest": )" + redDest +
         R"(, "blue_src": )" + blueSrc + R"(, "blue_dest": )" + blueDest + "}";
}

// The next search starts after the inserted text (at + to.size()), so a replacement that itself
// contains `from` is not matched again; callers pass the non-empty "BASE".
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// Both eyes' scan-out scaling: eye 0's base is the left half, eye 1's the right half.
std::string HmdWithScanout(const std::string& scanout) {
  // The two bases sit side by side as x 0..99 and x 100..199, the same layout as the two 100-pixel
  // eyes in the output image.
  std::string eye0 = ReplaceAll(scanout, "BASE", "[0, 0, 100, 100]");
  std::string eye1 = ReplaceAll(scanout, "BASE", "[100, 0, 100, 100]");
  // Same device block as HmdJson with 100 x 100 eyes; only the eye objects differ.
  return R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 100,
      "eye_target_height_in_pixels": 100, "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [{)" + eye0 + "}, {" + eye1 + "}]}";
}

// Fields follow PredistortImage's parameters in order, and Run passes them straight through; the
// defaults describe a plain focal-length run with a black border.
struct Options {
  float focal = 100;
  bool rotate = true;
  // A posed run sets focal to 0 and gives this pose and widthMeters; with focal 0 and this zero
  // pose, the run is refused as showing nothing (the "focal length 0" case).
  Matrix34 pose{};
  double widthMeters = 0;
  double ipd = 0;
  int bgColor[3] = {0, 0, 0};
  // A negative coordinate means no source pixel is used, so bgColor supplies the border; the {-1,
  // 5} case shows that a negative x alone is enough.
  int bgColorPixel[2] = {-1, -1};
  // Accepted values are 0 (nearest), 1 (linear), 2 (cubic) and 4 (Lanczos); 3 and -1 are refused.
  int interpolation = 1;
  bool velmora = false;
  bool chromatic = false;
};

// Each test gets its own dir_, so files from one test never meet another's; within a test, names
// such as "out.png" are reused and overwritten run after run.
class PredistortImageTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a run.
  std::string WriteHmd(const std::string& json, const std::string& name = "hmd.json") const {
    std::ofstream(Path(name)) << json;
    return Path(name);
  }

  // cv::imwrite picks the format from the name's extension, which is how "in.bmp" and "f3.jpg"
  // produce non-PNG inputs; EXPECT is used because ASSERT cannot be used in a function that
  // returns a value.
  std::string WriteImage(const cv::Mat& image, const std::string& name = "in.png") const {
    EXPECT_TRUE(cv::imwrite(Path(name), image));
    return Path(name);
  }

  // Runs the operation and keeps what it printed.
  int Run(const std::string& hmd, const std::string& input, const std::string& output, const Options& o = {}) {
    testing::internal::CaptureStdout();
    const int status = PredistortImage(hmd, o.focal, input, output, o.rotate, o.pose, o.widthMeters, o.ipd,
                                       o.bgColor, o.bgColorPixel, o.interpolation, o.velmora, o.chromatic);
    printed_ = testing::internal::GetCapturedStdout();
    return status;
  }

  // Only the top level of dir_ is listed; the failure test compares it before and after each case
  // to show that nothing was created or removed.
  std::set<std::string> FolderContents() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
    return names;
  }

  // Fixture member: the temporary folder, named with this prefix, that Path resolves names into.
  ScopedTempDir dir_{"tessen_predistort_"};
  std::string printed_;
};

// 200 x 100 colour input whose pixel (x, y) is (x, y, 255 - x): every position is recognisable.
cv::Mat PositionImage() {
  cv::Mat img(100, 200, CV_8UC3);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) img.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 255 - x);
  return img;
}

// With identity intrinsics and f = 100, the expected pairs fit source = source centre + 100 *
// (display - 50) / 50; e.g. (60, 70) gives (100 + 100 * 0.2, 50 + 100 * 0.4) = (120, 90).
TEST_F(PredistortImageTest, PinholeRunPrintsItsStepsAndShowsTheWorkedPositions) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const cv::Mat input = PositionImage();
  const std::string in = WriteImage(input), out = Path("out.png");
  ASSERT_EQ(Run(hmd, in, out), 0);
  // The whole output is compared, so any added or reworded progress line breaks this test.
  EXPECT_EQ(printed_, "Reading HMD configuration from:  " + hmd +
                          "\n"
                          "dst_width 100\ndst_height 100\nsrc_width 200\nsrc_height 100\n"
                          "flSourceImageFocalLengthInPixels 100.000000\nbUseEyeToHeadRotation 1\n"
                          "Applying remap to rgb\nWrote outputimage ( " +
                          out + " ).\n");
  // IMREAD_UNCHANGED keeps the stored channel count and depth, so the CV_8UC3 check sees what was
  // written rather than a conversion.
  const cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(result.size(), cv::Size(200, 100));
  ASSERT_EQ(result.type(), CV_8UC3);
  // Display pixels (75, 50), (50, 25), (60, 70) of both eyes show source pixels (150, 50),
  // (100, 0), (120, 90).
  const cv::Point display[] = {{75, 50}, {50, 25}, {60, 70}};
  const cv::Point source[] = {{150, 50}, {100, 0}, {120, 90}};
  // The eye's column offset is eye * 100; both eyes share one configuration, so each must show the
  // same source pixel.
  for (int i = 0; i < 3; ++i)
    for (int eye = 0; eye < 2; ++eye)
      EXPECT_EQ(result.at<cv::Vec3b>(display[i].y, eye * 100 + display[i].x), input.at<cv::Vec3b>(source[i]))
          << "eye " << eye << " pixel " << display[i];
}

TEST_F(PredistortImageTest, InputFormatDoesNotChangeTheResult) {
  // A PNG states its size before it is decoded, other formats do not: the map is built at
  // different moments, and must come out the same.
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const cv::Mat input = PositionImage();
  // Both runs write PNG, so only the input format differs; a NORM_INF of 0 means every sample is
  // equal.
  ASSERT_EQ(Run(hmd, WriteImage(input, "in.png"), Path("from_png.png")), 0);
  ASSERT_EQ(Run(hmd, WriteImage(input, "in.bmp"), Path("from_bmp.png")), 0);
  const cv::Mat a = cv::imread(Path("from_png.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat b = cv::imread(Path("from_bmp.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
}

// A 200-pixel image that is 2 m wide and lies 1 m from the viewer has a focal length of 200 / 2 *
// 1 = 100 pixels, the pinhole run's value, so the same display pixels show the same source pixels.
TEST_F(PredistortImageTest, PosedImageRunMatchesThePinholeExample) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const cv::Mat input = PositionImage();
  const std::string in = WriteImage(input), out = Path("out.png");
  Options o;
  o.focal = 0;
  // The first nine values are an identity rotation (the reflected variant in the failure test is
  // refused as not a rotation); the last three place the image centre.
  o.pose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, -1}};
  o.widthMeters = 2;
  ASSERT_EQ(Run(hmd, in, out, o), 0);
  const cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED);
  EXPECT_EQ(result.at<cv::Vec3b>(50, 75), input.at<cv::Vec3b>(50, 150));
  // Display column 160 is column 60 of eye 1; the pinhole run maps (60, 70) to source (120, 90).
  EXPECT_EQ(result.at<cv::Vec3b>(70, 160), input.at<cv::Vec3b>(90, 120));
}

// Row 10 of the 100 x 100 display looks at source row -30 with f = 100: far outside the
// image, so it shows the border colour.
TEST_F(PredistortImageTest, BackgroundColourComesFromTheSwitchOrFromAPixel) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  // A four-channel input shows that the border colour carries alpha too; every other pixel is 9,
  // so an inside pixel reads (9, 9, 9, 9).
  cv::Mat input4(100, 200, CV_8UC4, cv::Scalar(9, 9, 9, 9));
  input4.at<cv::Vec4b>(0, 0) = cv::Vec4b(11, 22, 33, 44);
  input4.at<cv::Vec4b>(5, 3) = cv::Vec4b(55, 66, 77, 88);
  const std::string in = WriteImage(input4), out = Path("out.png");
  struct Case {
    int pixel[2];
    cv::Vec4b border;
  };
  // /bgcolor is given as red, green, blue, so bgColor[0] = 255 is stored third, as (0, 0, 255, 0);
  // a border taken from a pixel keeps that pixel's four samples.
  const Case cases[] = {
      {{0, 0}, {11, 22, 33, 44}},    // the top-left pixel, alpha included
      {{3, 5}, {55, 66, 77, 88}},    // x then y
      {{-1, 5}, {0, 0, 255, 0}},     // no pixel: /bgcolor 255 0 0 in blue-green-red order
      {{200, 0}, {0, 0, 0, 0}},      // a pixel outside the image: zeros, not /bgcolor
  };
  // Each case overwrites the same out.png, so every check reads only that case's result.
  for (const Case& c : cases) {
    Options o;
    o.bgColor[0] = 255;
    o.bgColorPixel[0] = c.pixel[0];
    o.bgColorPixel[1] = c.pixel[1];
    ASSERT_EQ(Run(hmd, in, out, o), 0) << printed_;
    const cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(result.type(), CV_8UC4);  // without scan-out scaling every channel is kept
    EXPECT_EQ(result.at<cv::Vec4b>(10, 50), c.border) << c.pixel[0] << "," << c.pixel[1];
    EXPECT_EQ(result.at<cv::Vec4b>(10, 150), c.border) << c.pixel[0] << "," << c.pixel[1];
    EXPECT_EQ(result.at<cv::Vec4b>(50, 75), cv::Vec4b(9, 9, 9, 9));
  }
}

// Red adjustments of 0, and blue source and destination rectangles that are equal, take the
// scan-out path (its printed line is checked) without moving any map; the output must equal a
// plain run, reduced to three channels.
TEST_F(PredistortImageTest, ScanoutWithMatchingRectanglesEqualsThePlainRemapInThreeChannels) {
  const cv::Mat input = PositionImage();
  const std::string in = WriteImage(input);
  Options o;
  o.bgColor[0] = 255;
  o.bgColor[1] = 128;
  ASSERT_EQ(Run(WriteHmd(HmdJson(100, 100), "plain.json"), in, Path("plain.png"), o), 0);
  // Eye 0's blue rectangles become the base plus [1, 2, 3, 4] on both sides, so source and
  // destination coincide.
  const std::string scanHmd = WriteHmd(HmdWithScanout(Scanout("0", "0", "[1, 2, 3, 4]", "[1, 2, 3, 4]")));
  ASSERT_EQ(Run(scanHmd, in, Path("scan.png"), o), 0);
  EXPECT_NE(printed_.find("Applying remap WITH scanout scaling\n"), std::string::npos) << printed_;
  const cv::Mat plain = cv::imread(Path("plain.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat scan = cv::imread(Path("scan.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(scan.type(), CV_8UC3);
  EXPECT_EQ(cv::norm(plain, scan, cv::NORM_INF), 0);
  EXPECT_EQ(scan.at<cv::Vec3b>(10, 50), cv::Vec3b(0, 128, 255));  // each plane's own border component

  // A four-channel input loses its alpha; a grey one serves as all three planes.
  cv::Mat withAlpha;
  // The alpha channel added here is dropped by the scan-out path, so the result matches the plain
  // three-channel output exactly.
  cv::cvtColor(input, withAlpha, cv::COLOR_BGR2BGRA);
  ASSERT_EQ(Run(scanHmd, WriteImage(withAlpha, "in4.png"), Path("scan4.png"), o), 0);
  EXPECT_EQ(cv::norm(cv::imread(Path("scan4.png"), cv::IMREAD_UNCHANGED), plain, cv::NORM_INF), 0);

  cv::Mat grey;
  // Channel 0 (the x values) becomes a one-channel input, which the scan-out path uses for all
  // three planes.
  cv::extractChannel(input, grey, 0);
  ASSERT_EQ(Run(scanHmd, WriteImage(grey, "grey.png"), Path("scangrey.png"), o), 0);
  const cv::Mat scanGrey = cv::imread(Path("scangrey.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(scanGrey.type(), CV_8UC3);
  // Each plane of the grey result must match the plain run's blue plane, because blue held the
  // same x values; rows near the top and bottom take their border from bgColor, which differs per
  // plane.
  cv::Mat planes[3];
  cv::split(scanGrey, planes);
  cv::Mat plainBlue;
  cv::extractChannel(plain, plainBlue, 0);
  // Rows 30 to 69 look inside the source; the border rows differ by each plane's own colour.
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(cv::norm(planes[c].rowRange(30, 70), plainBlue.rowRange(30, 70), cv::NORM_INF), 0) << c;
}

TEST_F(PredistortImageTest, ScanoutRectanglesBeyondTheIntRangeAreClippedToTheDisplay) {
  // The red destination's x sums to 4294966296: it lies wholly right of the display, so every
  // red map element keeps the green one. Truncated to int it was -1000, and the channel-map
  // row was written from column -1000 on.
  const std::string eye = R"("scanout_scaling": {"base": [2147483647, 0, 100, 100], "red_dest": [2147482649, 0, 0, 0]})";
  const std::string far = R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 100,
      "eye_target_height_in_pixels": 100, "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [{)" + eye + "}, {" + eye + "}]}";
  const std::string in = WriteImage(PositionImage());
  // This plain run, without scan-out scaling, is the reference: a red rectangle wholly off the
  // display must leave the image unchanged.
  ASSERT_EQ(Run(WriteHmd(HmdJson(100, 100), "plain.json"), in, Path("plain.png")), 0);
  ASSERT_EQ(Run(WriteHmd(far), in, Path("far.png")), 0) << printed_;
  EXPECT_NE(printed_.find("    red dst 4294966296 0 100 100\n"), std::string::npos) << printed_;
  const cv::Mat plain = cv::imread(Path("plain.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat scan = cv::imread(Path("far.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(scan.size(), plain.size());
  EXPECT_EQ(cv::norm(plain, scan, cv::NORM_INF), 0);
}

TEST_F(PredistortImageTest, ScanoutStretchesRedAndSqueezesBlueByTheirRectangles) {
  // f = 100 on a 200 x 100 source: display column x of eye 0 looks at source column 2x. The
  // input's channels hold x / 2, so the green channel reads x back.
  cv::Mat input(100, 200, CV_8UC3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) input.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(x / 2));
  const std::string in = WriteImage(input), out = Path("out.png");
  // Red: the central 94 x 94 of each eye stretched over the eye; blue: the eye squeezed into
  // its central 88 x 88 (the Velmora insets, scaled down).
  ASSERT_EQ(Run(WriteHmd(HmdWithScanout(Scanout("3", "0", "0", "6"))), in, out), 0);
  const cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED);
  // Red reads the source 3 + x * 94 / 100, e.g. 50 at x = 50. Blue inside [6, 94) reads (x - 6) *
  // 100 / 88, e.g. 50 at x = 50; outside that range it keeps green's x. The 1.01 tolerance allows
  // for interpolation and the halving above.
  for (int x : {2, 10, 37, 50, 81, 97}) {
    const cv::Vec3b v = result.at<cv::Vec3b>(60, x);
    EXPECT_NEAR(v[1], x, 1.01) << x;
    EXPECT_NEAR(v[2], 3 + 0.94 * x, 1.01) << x;
    const double blue = (x < 6 || x >= 94) ? x : (x - 6) * 100.0 / 88;
    EXPECT_NEAR(v[0], blue, 1.01) << x;
  }
}

// The defaults print 2160-pixel eyes even though this HMD's eyes are 100 x 100. Red's source is
// the base inset by 3 (3, 3, 2154, 2154) and blue's destination is the base inset by 6, the "3 6"
// of the first line.
TEST_F(PredistortImageTest, VelmoraDefaultsPrintTheirRectangles) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  Options o;
  o.velmora = true;
  ASSERT_EQ(Run(hmd, WriteImage(PositionImage()), Path("out.png"), o), 0);
  const std::string expected =
      "Using Velmora default scanout scaling 3 6\n";
  EXPECT_NE(printed_.find(expected), std::string::npos) << printed_;
  const std::string rectangles =
      "Applying remap WITH scanout scaling\n"
      "    eye 0\n"
      "    red src 3 3 2154 2154\n"
      "    red dst 0 0 2160 2160\n"
      "    blue src 0 0 2160 2160\n"
      "    blue dst 6 6 2148 2148\n"
      "    eye 1\n"
      "    red src 2163 3 2154 2154\n"
      "    red dst 2160 0 2160 2160\n"
      "    blue src 2160 0 2160 2160\n"
      "    blue dst 2166 6 2148 2148\n";
  EXPECT_NE(printed_.find(rectangles), std::string::npos) << printed_;
  // The defaults line must come before the size lines, so it is printed before the maps are built.
  EXPECT_LT(printed_.find(expected), printed_.find("dst_width"));
}

TEST_F(PredistortImageTest, FailuresReturnOneWithOneLineAndLeaveNoFile) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const std::string noSize = WriteHmd(R"({"device": {"num_windows": 1}})", "nosize.json");
  const std::string in = WriteImage(PositionImage());
  // A one-channel 10 x 10 image, for the case where the background colour cannot be taken from a
  // pixel.
  const std::string grey = WriteImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(5)), "grey.png");
  // The output name is taken by a folder; the loop checks after each case that the folder
  // survives.
  fs::create_directories(Path("taken.png"));  // an output name that is a folder

  Options reflection;
  reflection.pose = {{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, -1}};
  reflection.widthMeters = 2;
  Options pixelOnGrey;
  pixelOnGrey.bgColorPixel[0] = pixelOnGrey.bgColorPixel[1] = 0;
  Options badInterpolation;
  badInterpolation.interpolation = 3;
  Options focalZero;
  focalZero.focal = 0;
  Options nanFocal;
  nanFocal.focal = std::nanf("");
  Options nanWidth;
  nanWidth.pose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, -1}};
  nanWidth.widthMeters = std::nan("");
  const std::string wrongType = WriteHmd(R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": "wide",
      "eye_target_height_in_pixels": 100, "num_windows": 1}})", "wrongtype.json");
  // 1073741823 is far beyond the 8192-pixel limit named in the expected message.
  const std::string huge = WriteHmd(HmdJson(1073741823, 1), "huge.json");
  // A zero first row makes the intrinsic matrix singular, and the message reports K00 as 0.
  const std::string singularK = WriteHmd(HmdJson(100, 100, R"("intrinsics": [[0, 0, 0], [0, 1, 0], [0, 0, 1]])"),
                                         "singular_k.json");
  // Two equal rows make eye_to_head singular; the message points to /donotrotate.
  const std::string singularE = WriteHmd(HmdJson(100, 100, R"("eye_to_head": [[1, 0, 0], [1, 0, 0], [0, 0, 1]])"),
                                         "singular_e.json");
  // A B-spline with r2max 0 has no range, which the message states must be positive.
  const std::string bspline = WriteHmd(HmdJson(100, 100, R"("distortion": {"type": "DISTORT_BSPLINE", "r2max": 0,
      "coeffs": [1, 1, 1, 1, 1, 1, 1, 1]})"), "bspline.json");
  // Every normalised point lies at least 0.001 from the model's centre, so a factor of at least
  // 1e294 throws every position beyond the float range.
  const std::string nowhere = WriteHmd(HmdJson(100, 100, R"("distortion": {"type": "DISTORT_POLY3",
      "coeffs": [1e300], "center_x": 0.001})"), "nowhere.json");

  struct Case {
    const char* name;
    std::string hmd, input, output;
    Options options;
    std::string message;  // the last line printed
  };
  const std::string out = Path("out.png");
  // Each expected message is the tail of the output, not all of it; some have the reason on a
  // second, indented line.
  const Case cases[] = {
      {"missing hmd", Path("none.json"), in, out, {},
       "ERROR:  Could not read HMD JSON file ( " + Path("none.json") + " ).\n    file is empty or does not exist\n"},
      {"member of the wrong type", wrongType, in, out, {},
       "ERROR:  Could not read HMD JSON file ( " + wrongType +
           " ).\n    \"device\".\"eye_target_width_in_pixels\" is not an integer\n"},
      {"display beyond the limit", huge, in, out, {},
       "ERROR:  Invalid display size ( 1073741823 x 1 ); each side must be 1 to 8192 pixels.\n"},
      {"singular intrinsics", singularK, in, out, {},
       "ERROR:  The intrinsics of eye 0 (left) are singular or not finite ( K00 0, K02 0, K11 1, K12 0 ).\n"},
      {"singular eye_to_head", singularE, in, out, {},
       "ERROR:  The eye_to_head of eye 0 (left) is singular or not finite; use /donotrotate to ignore it.\n"},
      {"B-spline without a range", bspline, in, out, {},
       "ERROR:  The distortion of eye 0 (left) is a B-spline with r2max 0; r2max must be positive.\n"},
      {"a lens model of 1e300", nowhere, in, out, {},
       "ERROR:  The distortion of the left eye scales the radius by 4.77e+293 at r = 0.000691 (0.001 to 1000 is a "
       "lens's); a lens model must be finite and strictly increasing out to r = 0.999 (the display's inscribed "
       "circle about the lens centre) and finite out to the display's corner (r = 1.41 from its centre, "
       "normalised by half the display width).\n"},
      {"NaN focal length", hmd, in, out, nanFocal, "ERROR:  Invalid focal length ( nan ).\n"},
      {"NaN image width", hmd, in, out, nanWidth, "ERROR:  Invalid image width ( nan ).\n"},
      {"no display size", noSize, in, out, {}, "ERROR:  HMD configuration ( " + noSize + " ) has no display size.\n"},
      {"missing input", hmd, Path("none.png"), out, {},
       "ERROR:  Could not read input image ( " + Path("none.png") + " ).\n    no such file or folder\n"},
      {"reflected pose", hmd, in, out, reflection,
       "ERROR:  The provided matHeadFromImageCenter does not contain a valid rortation.\n"},
      {"pixel colour of a grey image", hmd, grey, out, pixelOnGrey,
       "ERROR:  Cannot take the background colour from pixel ( 0 0 ) of " + grey +
           ": it needs an 8- or 16-bit image with 3 or 4 channels ( img.channels() == 3 || img.channels() == 4 ).\n"},
      {"unknown extension", hmd, in, Path("out.xyz"), {},
       "ERROR:  Could not write outputimage ( " + Path("out.xyz") +
           " ).\n    no image format is known for the extension \".xyz\"\n"},
      {"output is a folder", hmd, in, Path("taken.png"), {},
       "ERROR:  Could not write outputimage ( " + Path("taken.png") + " ).\n    it is a folder\n"},
      {"missing folder", hmd, in, Path("nowhere/out.png"), {},
       "ERROR:  Could not write outputimage ( " + Path("nowhere/out.png") + " ).\n    the output folder does not exist ( " +
           Path("nowhere") + " )\n"},
      {"focal length 0", hmd, in, out, focalZero,
       "ERROR:  No pixel of the input is visible ( " + in + " ).\n    1 of its pixels fill 20000 display pixels: the "
       "focal length ( 0 pixels ) is far too small; about the image's width ( 200 ) shows it whole\n"},
      {"interpolation 3", hmd, in, out, badInterpolation,
       "ERROR:  Invalid interpolation ( 3 ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n"},
  };
  // The folder listing is taken once; every case must leave it exactly as it was, so no output or
  // partial file may remain.
  const std::set<std::string> before = FolderContents();
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.hmd, c.input, c.output, c.options), 1) << c.name;
    ASSERT_GE(printed_.size(), c.message.size()) << c.name;
    EXPECT_EQ(printed_.substr(printed_.size() - c.message.size()), c.message) << c.name << ":\n" << printed_;
    // find and rfind agree only when "ERROR" occurs exactly once, or not at all; the tail check
    // above rules out the latter.
    EXPECT_EQ(printed_.find("ERROR"), printed_.rfind("ERROR")) << c.name << ": one error line";
    EXPECT_EQ(FolderContents(), before) << c.name;
    EXPECT_TRUE(fs::is_directory(Path("taken.png")));
  }
}

TEST_F(PredistortImageTest, RefusalsBeforeAnyWorkPrintNothingElse) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const std::string in = WriteImage(PositionImage());
  Options o;
  // -1 is refused before the HMD is read: the "Reading HMD" line must not appear.
  o.interpolation = -1;
  EXPECT_EQ(Run(hmd, in, Path("out.png"), o), 1);
  EXPECT_EQ(printed_.find("Reading HMD"), std::string::npos);
  // An unknown extension is refused before any work, so the error is the entire output.
  EXPECT_EQ(Run(hmd, in, Path("out.bmpx")), 1);
  EXPECT_EQ(printed_, "ERROR:  Could not write outputimage ( " + Path("out.bmpx") +
                          " ).\n    no image format is known for the extension \".bmpx\"\n");
  // These accepted values must each complete normally.
  for (int accepted : {0, 2, 4}) {
    o.interpolation = accepted;
    EXPECT_EQ(Run(hmd, in, Path("out.png"), o), 0) << accepted;
  }
}

TEST_F(PredistortImageTest, AFailedRunLeavesAnExistingOutputAlone) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  const std::string in = WriteImage(PositionImage());
  // An existing 3 x 3 output; its size shows whether a later run replaced it.
  const std::string out = WriteImage(cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3)), "out.png");
  // A failure before the write (here the pose) must not touch an existing output.
  Options reflection;
  reflection.pose = {{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, -1}};
  reflection.widthMeters = 2;
  EXPECT_EQ(Run(hmd, in, out, reflection), 1);
  EXPECT_EQ(cv::imread(out).size(), cv::Size(3, 3));
  // A successful run replaces it.
  EXPECT_EQ(Run(hmd, in, out), 0);
  EXPECT_EQ(cv::imread(out).size(), cv::Size(200, 100));
}

// ---- /chromatic ----

// An eye object with a lens model per channel (JSON distortion objects), off-centre intrinsics
// and a slight eye rotation, so that every part of the map is exercised.
std::string ChromaticEye(const std::string& green, const std::string& red, const std::string& blue) {
  // The intrinsics scale by 0.9 with an off-centre principal point, and eye_to_head mixes only x
  // and z; its rows have unit length, as a rotation's do.
  return R"("intrinsics": [[0.9, 0, 0.04], [0, 0.9, -0.02], [0, 0, 1]],
            "eye_to_head": [[0.9993876, 0, 0.0349929], [0, 1, 0], [-0.0349929, 0, 0.9993876]],
            "distortion": )" + green + R"(, "distortion_red": )" + red + R"(, "distortion_blue": )" + blue;
}

// The three lens models share their centre and differ only in coefficients, so the channel maps
// differ while the projection centres stay put.
const char* kGreenLens = R"({"type": "DISTORT_DPOLY3", "coeffs": [-0.18, 0.02, -0.005], "center_x": 0.01, "center_y": -0.02})";
const char* kRedLens = R"({"type": "DISTORT_DPOLY3", "coeffs": [-0.16, 0.018, -0.004], "center_x": 0.01, "center_y": -0.02})";
const char* kBlueLens = R"({"type": "DISTORT_DPOLY3", "coeffs": [-0.20, 0.022, -0.006], "center_x": 0.01, "center_y": -0.02})";

// Plane extracts channel c in stored order: 0 is blue, 1 green, 2 red.
cv::Mat Plane(const cv::Mat& image, int c) {
  cv::Mat plane;
  cv::extractChannel(image, plane, c);
  return plane;
}

TEST_F(PredistortImageTest, ChromaticWithIdenticalModelsEqualsThePlainRunByteForByte) {
  const std::string in = WriteImage(PositionImage());
  const std::string same = ChromaticEye(kGreenLens, kGreenLens, kGreenLens);
  const std::string scanout = Scanout("3", "0", "0", "6");
  // The comparison is run both without and with scan-out scaling, so both chromatic paths must
  // reduce to the plain one.
  const struct {
    const char* name;
    std::string hmd;
  } hmds[] = {
      {"no scan-out", HmdJson(100, 100, same)},
      {"scan-out", HmdWithScanout(same + ", " + scanout)},
  };
  for (const auto& h : hmds) {
    const std::string hmd = WriteHmd(h.hmd);
    Options o;
    o.bgColor[0] = 40;
    for (int interpolation : {0, 1, 2}) {
      o.interpolation = interpolation;
      o.chromatic = false;
      ASSERT_EQ(Run(hmd, in, Path("plain.png"), o), 0) << printed_;
      o.chromatic = true;
      ASSERT_EQ(Run(hmd, in, Path("chromatic.png"), o), 0) << printed_;
      EXPECT_NE(printed_.find("Applying remap per colour channel\n"), std::string::npos) << printed_;
      // The files are read whole and compared as bytes, which is stronger than a pixel comparison:
      // encoding and channel layout must also be identical.
      std::ifstream a(Path("plain.png"), std::ios::binary), b(Path("chromatic.png"), std::ios::binary);
      const std::string plainBytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
      const std::string chromaticBytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
      EXPECT_EQ(plainBytes, chromaticBytes) << h.name << ", interpolation " << interpolation;
    }
  }
}

// Each plane goes through its own channel's map: the red plane of a /chromatic run is the red
// plane of a plain run whose (green) model is the red one, and so on; with scan-out scaling the
// channel's map is then moved by that channel's rectangles. (The models share their centre,
// so no projection centre moves here.)
TEST_F(PredistortImageTest, ChromaticRemapsEachPlaneThroughItsChannelsModel) {
  const std::string in = WriteImage(PositionImage());
  const std::string scanout = Scanout("3", "0", "0", "6");
  for (bool scan : {false, true}) {
    // The lambda captures scan by reference, so every call in an iteration builds the HMD for that
    // iteration's scan-out setting; the files are overwritten per call.
    const auto hmdOf = [&](const char* green, const char* red, const char* blue, const char* name) {
      const std::string eye = ChromaticEye(green, red, blue);
      return WriteHmd(scan ? HmdWithScanout(eye + ", " + scanout) : HmdJson(100, 100, eye), name);
    };
    Options o;
    o.chromatic = true;
    ASSERT_EQ(Run(hmdOf(kGreenLens, kRedLens, kBlueLens, "all.json"), in, Path("chromatic.png"), o), 0) << printed_;
    o.chromatic = false;
    // Lenses are listed in stored plane order, so lenses[p] is the model whose plain run must
    // match plane p.
    const char* lenses[3] = {kBlueLens, kGreenLens, kRedLens};  // planes in stored order
    const cv::Mat chromatic = cv::imread(Path("chromatic.png"), cv::IMREAD_UNCHANGED);
    for (int p = 0; p < 3; ++p) {
      // Running all three channels through plane p's model gives a plain reference for that plane
      // alone; only plane p is compared.
      ASSERT_EQ(Run(hmdOf(lenses[p], lenses[p], lenses[p], "one.json"), in, Path("plain.png"), o), 0) << printed_;
      const cv::Mat plain = cv::imread(Path("plain.png"), cv::IMREAD_UNCHANGED);
      EXPECT_EQ(cv::norm(Plane(chromatic, p), Plane(plain, p), cv::NORM_INF), 0) << "plane " << p << " scan " << scan;
    }
    // The models do differ where it shows: the red and blue planes are not the green model's.
    ASSERT_EQ(Run(hmdOf(kGreenLens, kGreenLens, kGreenLens, "green.json"), in, Path("green.png"), o), 0);
    const cv::Mat green = cv::imread(Path("green.png"), cv::IMREAD_UNCHANGED);
    // Blue and red must differ from the green-model run, so the per-channel maps are in use rather
    // than green's map for all three.
    EXPECT_GT(cv::norm(Plane(chromatic, 0), Plane(green, 0), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(Plane(chromatic, 2), Plane(green, 2), cv::NORM_INF), 0);
  }

  // A grey input serves as all three channels.
  const std::string hmd = WriteHmd(HmdJson(100, 100, ChromaticEye(kGreenLens, kRedLens, kBlueLens)));
  Options o;
  o.chromatic = true;
  // A one-channel input with the chromatic models still yields a three-channel output.
  cv::Mat grey = Plane(PositionImage(), 0);
  ASSERT_EQ(Run(hmd, WriteImage(grey, "grey.png"), Path("grey_out.png"), o), 0);
  EXPECT_EQ(cv::imread(Path("grey_out.png"), cv::IMREAD_UNCHANGED).type(), CV_8UC3);
}

// ---- input and output folders ----

TEST_F(PredistortImageTest, FolderRunSkipsAFrameItCannotReadAndWritesTheOthers) {
  const std::string hmd = WriteHmd(HmdJson(100, 100, ChromaticEye(kGreenLens, kRedLens, kBlueLens)));
  fs::create_directories(Path("frames"));
  const cv::Mat a = PositionImage();
  cv::Mat b, c;
  cv::flip(a, b, 1);
  // The resized frame has a second input size, which must print its own "Building maps" line.
  cv::resize(a, c, cv::Size(120, 60));  // a second input size gets maps of its own
  WriteImage(a, "frames/f1.png");
  // The uppercase extension must still count as an image, and its name must be kept exactly.
  WriteImage(b, "frames/f2.PNG");
  WriteImage(c, "frames/f3.jpg");
  // A .png that is not an image counts as a frame that fails, which makes the total 4; notes.txt
  // and the folder sub.png are not frames at all.
  std::ofstream(Path("frames/f0_broken.png")) << "not an image";
  std::ofstream(Path("frames/notes.txt")) << "not a frame";
  fs::create_directories(Path("frames/sub.png"));

  // Folder runs keep their maps in fixed-point form; every interpolation must still give what a
  // single run gives.
  const struct {
    bool chromatic;
    int interpolation;
  } runs[] = {{false, 1}, {true, 1}, {false, 0}, {true, 2}};
  for (const auto& r : runs) {
    const bool chromatic = r.chromatic;
    Options o;
    o.chromatic = chromatic;
    o.interpolation = r.interpolation;
    // Each run writes into a new folder, e.g. "out_11" for a chromatic linear run (the bool prints
    // as 0 or 1), and that folder is made by the run.
    const std::string out = Path("out_" + std::to_string(chromatic) + std::to_string(r.interpolation));
    // Status 1 comes from the broken frame alone; the other three must still be written, as the
    // listing below shows.
    EXPECT_EQ(Run(hmd, Path("frames"), out, o), 1) << printed_;
    EXPECT_NE(printed_.find("ERROR:  Frame "), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("skipped: could not read input image ( " + Path("frames/f0_broken.png") + " ).\n"),
              std::string::npos)
        << printed_;
    EXPECT_NE(printed_.find("Pre-distorted 3 of 4 frames in "), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("( 1 failed ).\n"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("Building maps for 200 x 100 frames\n"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("Building maps for 120 x 60 frames\n"), std::string::npos) << printed_;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"f1.png", "f2.PNG", "f3.jpg"}));
    // Each frame is what a run of its own gives.
    for (const char* name : {"f1.png", "f2.PNG", "f3.jpg"}) {
      ASSERT_EQ(Run(hmd, Path(std::string("frames/") + name), Path(std::string("single_") + name), o), 0);
      const cv::Mat single = cv::imread(Path(std::string("single_") + name), cv::IMREAD_UNCHANGED);
      const cv::Mat framed = cv::imread(out + "/" + name, cv::IMREAD_UNCHANGED);
      ASSERT_EQ(single.size(), framed.size()) << name;
      EXPECT_EQ(cv::norm(single, framed, cv::NORM_INF), 0)
          << name << (chromatic ? " chromatic" : "") << " interpolation " << r.interpolation;
    }
  }

  // Only good frames: status 0.
  fs::remove(Path("frames/f0_broken.png"));
  EXPECT_EQ(Run(hmd, Path("frames"), Path("out_good")), 0) << printed_;
  EXPECT_NE(printed_.find("Pre-distorted 3 of 3 frames in "), std::string::npos) << printed_;
}

TEST_F(PredistortImageTest, FolderRunRefusesOutputsThatWouldLoseData) {
  const std::string hmd = WriteHmd(HmdJson(100, 100));
  fs::create_directories(Path("frames"));
  fs::create_directories(Path("empty"));
  WriteImage(PositionImage(), "frames/f1.png");
  WriteImage(PositionImage(), "file.png");
  // A trailing slash still names the input folder and is refused; a plain file as output is
  // refused rather than overwritten; an empty input folder is refused before any output folder is
  // made.
  const struct {
    std::string input, output, message;
  } cases[] = {
      {Path("frames"), Path("frames"), "ERROR:  The output folder must differ from the input folder ( " + Path("frames") + " ).\n"},
      {Path("frames"), Path("frames/"), "ERROR:  The output folder must differ from the input folder ( " + Path("frames/") + " ).\n"},
      {Path("frames"), Path("file.png"), "ERROR:  The output for an input folder must be a folder ( " + Path("file.png") + " ).\n"},
      {Path("empty"), Path("out"), "ERROR:  No image files in the input folder ( " + Path("empty") + " ).\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(hmd, c.input, c.output), 1) << c.output;
    ASSERT_GE(printed_.size(), c.message.size()) << printed_;
    EXPECT_EQ(printed_.substr(printed_.size() - c.message.size()), c.message) << printed_;
  }
  // The refused output file keeps its 200 x 100 content, and the output for the empty folder was
  // never created.
  EXPECT_EQ(cv::imread(Path("file.png")).size(), cv::Size(200, 100));
  EXPECT_FALSE(fs::exists(Path("out")));
  // A missing output folder is made.
  EXPECT_EQ(Run(hmd, Path("frames"), Path("made/here")), 0) << printed_;
  EXPECT_TRUE(fs::exists(Path("made/here/f1.png")));
}

}  // namespace

}  // namespace tessen
