#include "calibration/report/calibration_report.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/scoped_temp_dir.h"
#include "base/testing/json_test_helpers.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/report/residual_plots.h"
#include "calibration/report/uncertainty_plot.h"
#include "calibration/run/report_finishing.h"
#include "calibration/solve/inverse_fit.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace fs = std::filesystem;
using json_test::Parse;

namespace {

ReportedDot DotWithResidual(double rx, double ry) {
  ReportedDot dot;
  dot.rx = rx;
  dot.ry = ry;
  return dot;
}

TEST(ResidualStats, RmsMedianNearestRankP95AndMax) {
  struct Row {
    std::vector<double> lengths;
    ResidualStats expected;
  };
  std::vector<double> oneToTwenty;
  for (int i = 1; i <= 20; ++i) oneToTwenty.push_back(i);
  const Row rows[] = {
      {{}, {0, 0, 0, 0, 0}},
      {{3.0}, {1, 3.0, 3.0, 3.0, 3.0}},
      {{1.0, 2.0, 3.0}, {3, std::sqrt(14.0 / 3), 2.0, 3.0, 3.0}},
      // Even count: the median is the mean of the middle pair; p95 is the 19th of 20.
      {oneToTwenty, {20, std::sqrt(2870.0 / 20), 10.5, 19.0, 20.0}},
  };
  for (const Row& row : rows) {
    std::vector<ReportedDot> dots;
    // Lengths as 3-4-5 vectors, in reverse order: neither the direction nor the order counts.
    for (auto it = row.lengths.rbegin(); it != row.lengths.rend(); ++it) dots.push_back(DotWithResidual(0.6 * *it, -0.8 * *it));
    const ResidualStats s = SummariseResiduals(dots);
    SCOPED_TRACE(row.lengths.size());
    EXPECT_EQ(s.count, row.expected.count);
    EXPECT_NEAR(s.rms, row.expected.rms, 1e-12);
    EXPECT_NEAR(s.median, row.expected.median, 1e-12);
    EXPECT_NEAR(s.p95, row.expected.p95, 1e-12);
    EXPECT_NEAR(s.max, row.expected.max, 1e-12);
  }
}

// A solve of the synthetic eye with two planted outliers in every channel, its dumps and its
// report.
class CalibrationReportTest : public testing::Test {
 protected:
  void SetUp() override {
    pattern_ = PatternGrid(truth_.W, truth_.H, 60, 30);
    FillCorrespondences(solver_, truth_, pattern_);
    extraction_.camera = solver_.camera;
    for (int c = 0; c < kChannelCount; ++c) {
      for (int id : kPlanted) solver_.correspondences[c].imagePoints[id] += cv::Point2d(25.0, -18.0);
      extraction_.extractionCounts[c].baseDots = static_cast<int>(pattern_.size()) + 3;
      extraction_.extractionCounts[c].parityErrors = c + 1;
      extraction_.extractionCounts[c].pixelThreshold = 27;
      extraction_.extractionCounts[c].allDotsPixelThreshold = 37;
      extraction_.extractionCounts[c].brightness = {0.5, 5.6, 210.0};
    }
    testing::internal::CaptureStdout();  // the warnings' first lines are printed as they come
    for (int i = 0; i < 12; ++i) {
      extraction_.extractionCounts[kGreenChannel].warnings.Add("too_few_pixels", "WARNING:  " + std::to_string(i) + "\n");
    }
    testing::internal::GetCapturedStdout();
    solver_.outlierRejectionEnabled = true;
    solver_.maxOutliersToReject = 5;
    solver_.outlierErrorThreshold = 3.0;
    solver_.calibrateEyeToHead = true;
    solver_.eyeballCameraFromHead[1] = 0.2;
    extraction_.extraction.idCheckTolerance = 0.25;  // the report names the settings the run used

    report_.eye = "left";
    testing::internal::CaptureStdout();
    std::string error;
    solved_ = solver_.SolveCalibration(eye_, dumps_.path().string(), &report_, nullptr, &error);
    solved_ = solved_ && FitInverseDistortion(eye_.distortion, eye_.inverse_distortion, &error);
    printed_ = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(solved_) << printed_ << error;
    RecordSavedEye(report_, eye_, extraction_);
  }

  // The residuals A - B of a solve-points dump, one per line.
  std::vector<cv::Point2d> DumpResiduals(int channel) const {
    std::ifstream in(dumps_.Path(std::string("solve_pts_") + kChannelNames[channel] + ".txt"));
    std::vector<cv::Point2d> residuals;
    std::string line;
    while (std::getline(in, line)) {
      double v[8];
      std::istringstream fields(line);
      for (double& x : v) fields >> x;
      EXPECT_FALSE(fields.fail()) << line;
      residuals.emplace_back(v[4] - v[6], v[5] - v[7]);
    }
    return residuals;
  }

  static constexpr int kPlanted[2] = {17, 101};
  SyntheticEye truth_;
  CalibrationSolver solver_ = SyntheticSolver(truth_);
  CaptureExtraction extraction_;  // the counts the report takes from dot extraction
  std::vector<cv::Point2d> pattern_;
  ScopedTempDir dumps_{"tessen_report_dumps_"};
  EyeCalibration eye_;
  CalibrationReport report_;
  bool solved_ = false;
  std::string printed_;
};

TEST_F(CalibrationReportTest, ResidualsAreThoseOfTheSolvePointsDumps) {
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(kChannelNames[c]);
    const ChannelReport& channel = report_.channels[c];
    const std::vector<cv::Point2d> dump = DumpResiduals(c);
    ASSERT_EQ(channel.used.size(), dump.size());
    double sumSquares = 0.0, max = 0.0;
    for (size_t i = 0; i < dump.size(); ++i) {
      // The dump prints six decimals of A and B.
      EXPECT_NEAR(channel.used[i].rx, dump[i].x, 2e-6) << i;
      EXPECT_NEAR(channel.used[i].ry, dump[i].y, 2e-6) << i;
      sumSquares += dump[i].dot(dump[i]);
      max = std::max(max, std::hypot(dump[i].x, dump[i].y));
    }
    const ResidualStats stats = SummariseResiduals(channel.used);
    EXPECT_NEAR(stats.rms, std::sqrt(sumSquares / dump.size()), 3e-6);
    EXPECT_NEAR(stats.max, max, 3e-6);
    // Noise-free data: the final models fit the kept dots almost exactly.
    EXPECT_LT(stats.max, 0.01);
  }
}

TEST_F(CalibrationReportTest, OutliersAreThePlantedDotsWithTheirPatternPositions) {
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(kChannelNames[c]);
    const ChannelReport& channel = report_.channels[c];
    EXPECT_TRUE(channel.fitted);
    EXPECT_EQ(channel.model, DISTORT_DPOLY3);
    EXPECT_EQ(channel.dotsDecoded, static_cast<int>(pattern_.size()));
    EXPECT_EQ(channel.used.size(), pattern_.size() - 2);
    ASSERT_EQ(channel.outliers.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const ReportedDot& dot = channel.outliers[k];
      EXPECT_EQ(dot.patternId, kPlanted[k]);
      EXPECT_EQ(dot.x, pattern_[kPlanted[k]].x);
      EXPECT_EQ(dot.y, pattern_[kPlanted[k]].y);
      EXPECT_GT(dot.Length(), solver_.outlierErrorThreshold);
    }
    std::set<int> usedIds;
    for (const ReportedDot& dot : channel.used) usedIds.insert(dot.patternId);
    EXPECT_EQ(usedIds.size(), channel.used.size());
    EXPECT_EQ(usedIds.count(kPlanted[0]) + usedIds.count(kPlanted[1]), 0u);
    // The saved model's r2max is the fit's R^2 range in single precision.
    EXPECT_EQ(channel.r2max, static_cast<double>(static_cast<float>(channel.maxR2)));
    EXPECT_EQ(channel.extraction.parityErrors, c + 1);
  }
}

TEST_F(CalibrationReportTest, GeometryOfTheGreenFit) {
  EXPECT_EQ(report_.displayWidth, truth_.W);
  EXPECT_EQ(report_.displayHeight, truth_.H);
  EXPECT_NEAR(report_.fx, truth_.focus[0], 0.05);
  EXPECT_NEAR(report_.fy, truth_.focus[1], 0.05);
  EXPECT_NEAR(report_.cx, truth_.pctr[0], 0.05);
  EXPECT_NEAR(report_.cy, truth_.pctr[1], 0.05);
  const double angle = std::sqrt(truth_.eye[0] * truth_.eye[0] + truth_.eye[1] * truth_.eye[1] + truth_.eye[2] * truth_.eye[2]);
  EXPECT_NEAR(report_.eyeRotationDegrees, angle * 180.0 / M_PI, 1e-3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(report_.eyeRotationAxis[i], truth_.eye[i] / angle, 1e-3);
  // The Euler angles are the ones the solve printed.
  ASSERT_TRUE(report_.hasEyeToHead);
  char printedAngles[128];
  std::snprintf(printedAngles, sizeof(printedAngles), "%lf  %lf  %lf", report_.eyeToHeadEulerDegrees[0],
                report_.eyeToHeadEulerDegrees[1], report_.eyeToHeadEulerDegrees[2]);
  EXPECT_NE(printed_.find(printedAngles), std::string::npos) << printedAngles;
  // Red and blue sit at their sub-pixel offsets from green.
  EXPECT_NEAR(report_.channels[0].centreX, report_.cx - truth_.subpixelOffsets[0][0], 1e-9);
  EXPECT_NEAR(report_.channels[2].centreY, report_.cy - truth_.subpixelOffsets[2][1], 1e-9);
  EXPECT_EQ(report_.cameraUndistortedWidth, 1920);
  EXPECT_EQ(report_.cameraUndistortedHeight, 1080);
}

TEST_F(CalibrationReportTest, InverseRoundTripOverTheDotsRadius) {
  const InverseRoundTrip& fitted = report_.inverseRoundTrip;
  const double r0 = std::sqrt(eye_.distortion.r2max);
  EXPECT_NEAR(fitted.radius, r0 * truth_.W / 2, 1e-9);
  // Every fourth display pixel of the disc that lies on the display; the dots reach the
  // corners, so that is nearly all of the display.
  EXPECT_GT(fitted.points, (truth_.W / 4) * (truth_.H / 4) * 9 / 10);
  EXPECT_LE(fitted.rms, fitted.max);

  // Without an inverse the round trip misses by the distortion itself: at most the radial
  // displacement at the disc's edge, r0 - F(r0), and close to it at the farthest corner.
  double x = eye_.distortion.center_x, y = eye_.distortion.center_y + r0;
  ApplyDistortion(eye_.distortion, x, y);
  const double edgeMiss = (r0 - (y - eye_.distortion.center_y)) * truth_.W / 2;
  EyeCalibration identity = eye_;
  identity.inverse_distortion = DistortionModel();
  CalibrationReport without = report_;
  RecordSavedEye(without, identity, extraction_);
  EXPECT_LE(without.inverseRoundTrip.max, edgeMiss + 1e-9);
  EXPECT_GT(without.inverseRoundTrip.max, 0.95 * edgeMiss);
  // The fitted inverse undoes most of it (this eye's strong, flattening profile is hard on a
  // 16-point spline: expect pixels, not hundreds).
  EXPECT_LT(fitted.max, 0.2 * without.inverseRoundTrip.max);

  // A forward model that does nothing, inverted by one that does nothing: no miss at all.
  EyeCalibration flat = identity;
  for (double& c : flat.distortion.coeffs) c = 0.0;
  RecordSavedEye(without, flat, extraction_);
  EXPECT_LT(without.inverseRoundTrip.max, 1e-9);
}

// The members the README documents, each with the JSON type it has.
TEST_F(CalibrationReportTest, JsonHasEveryDocumentedMember) {
  for (ChannelReport& channel : report_.channels) {
    channel.extraction.wrongIdsDropped = 3;  // more than are listed
    channel.extraction.wrongIds = {{17, {400.25, 300.5}, {380.0, 310.0}, 22.6}};
    channel.extraction.unconfirmedIdsDropped = 1;
    channel.extraction.unconfirmedIds = {{5, {10.0, 20.0}, {}, 0.0}};
  }
  report_.channels[kGreenChannel].crossValidation = {true, 150, 149, 300, 0.02, 0.05, 0.03, 0.09};
  ScopedTempDir dir;
  const std::string folder = dir.Path("report/left");
  std::string error;
  ASSERT_TRUE(WriteCalibrationReport(report_, folder, &error)) << error;
  const Json::Value root = Parse(ReadWholeFile(folder + "/calibration_report.json"));
  const std::vector<std::string> top = {"camera_undistorted_size", "channels", "coverage", "display_size",
                                        "extraction_settings", "eye", "eye_rotation", "eye_to_head_euler_degrees",
                                        "inverse_round_trip",
                                        "pinhole", "quality", "residual_unit"};
  EXPECT_EQ(root.getMemberNames(), top);
  // Every setting, under the key the parameters file gives it, with the value used.
  std::vector<std::string> settings = ExtractionSettingKeys();
  std::sort(settings.begin(), settings.end());
  EXPECT_EQ(root["extraction_settings"].getMemberNames(), settings);
  EXPECT_EQ(root["extraction_settings"]["id_check_tolerance"].asDouble(), 0.25);
  EXPECT_TRUE(root["extraction_settings"]["min_dot_pixels"].isInt());
  EXPECT_EQ(root["extraction_settings"]["min_dot_pixels"].asInt(), 6);
  EXPECT_EQ(root["quality"].getMemberNames(), (std::vector<std::string>{"hmd_file_saved", "reasons", "verdict"}));
  EXPECT_EQ(root["coverage"].getMemberNames(),
            (std::vector<std::string>{"check_below", "display_share", "lens_area", "lens_centre", "lens_radius",
                                      "lens_share", "unseen_bands"}));
  EXPECT_TRUE(root["quality"]["reasons"].isArray());
  EXPECT_EQ(root["eye"].asString(), "left");
  EXPECT_EQ(root["display_size"][0].asInt(), truth_.W);
  EXPECT_TRUE(root["display_size"][0].isInt());  // sizes are whole numbers, not reals
  EXPECT_EQ(root["pinhole"].getMemberNames(), (std::vector<std::string>{"cx", "cy", "fx", "fy"}));
  EXPECT_EQ(root["eye_rotation"].getMemberNames(), (std::vector<std::string>{"angle_degrees", "axis"}));
  EXPECT_EQ(root["eye_rotation"]["axis"].size(), 3u);
  EXPECT_EQ(root["eye_to_head_euler_degrees"].size(), 3u);
  EXPECT_EQ(root["inverse_round_trip"].getMemberNames(), (std::vector<std::string>{"max", "points", "radius", "rms"}));
  EXPECT_EQ(root["channels"].getMemberNames(), (std::vector<std::string>{"blue", "green", "red"}));
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(kChannelNames[c]);
    const Json::Value& ch = root["channels"][kChannelNames[c]];
    std::vector<std::string> members = ch.getMemberNames();
    if (c == kGreenChannel) {  // only with cross_validate
      ASSERT_EQ(members.front(), "cross_validation");
      members.erase(members.begin());
    }
    EXPECT_EQ(members,
              (std::vector<std::string>{"distortion_centre", "dot_threshold", "dots_decoded", "dots_found",
                                        "dots_used", "extraction_warning_lines", "extraction_warnings", "max_r2",
                                        "model", "outliers_rejected", "r2max", "residual", "uncertainty",
                                        "unconfirmed_ids", "wrong_ids"}));
    const Json::Value& u = ch["uncertainty"];
    EXPECT_EQ(u.getMemberNames(),
              (std::vector<std::string>{"centre", "corners", "covered_max", "covered_median", "covered_points",
                                        "grid_step", "noise_sigma", "parameters", "residual_values"}));
    EXPECT_EQ(u["corners"].getMemberNames(),
              (std::vector<std::string>{"bottom_left", "bottom_right", "top_left", "top_right"}));
    EXPECT_EQ(u["covered_max"].asDouble(), report_.channels[c].uncertainty.coveredMax);
    EXPECT_EQ(u["grid_step"].asInt(), 13);  // 1280 x 1000: about 100 steps along the width
    EXPECT_GT(u["covered_points"].asInt(), 5000);
    EXPECT_EQ(u["parameters"].asInt(), 7 + 3);  // focus, pctr, eye and the DPOLY3 terms
    const Json::Value& v = ch["cross_validation"];
    if (c == kGreenChannel) {
      EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"covered_points", "dots_even", "dots_odd",
                                                              "half_fit_difference", "held_out_residual"}));
      EXPECT_EQ(v["half_fit_difference"]["max"].asDouble(), 0.05);
      EXPECT_EQ(v["held_out_residual"].getMemberNames(), (std::vector<std::string>{"max", "rms"}));
    }
    // A fixed threshold's cuts, under their own keys; "threshold" as earlier reports gave it.
    EXPECT_EQ(ch["dot_threshold"]["threshold"].asInt(), 27);
    EXPECT_EQ(ch["dot_threshold"]["pixel_threshold"].asInt(), 27);
    EXPECT_EQ(ch["dot_threshold"]["all_dots_pixel_threshold"].asInt(), 37);
    EXPECT_EQ(ch["dot_threshold"]["noise_sigma"].asDouble(), 5.6);
    EXPECT_EQ(ch["dot_threshold"].getMemberNames(),
              (std::vector<std::string>{"all_dots_pixel_threshold", "background_level", "dot_peaks", "noise_sigma",
                                        "pixel_threshold", "smoothing_sigma", "threshold"}));
    // Every warning line kept, not only the ten printed.
    if (c == kGreenChannel) {
      ASSERT_EQ(ch["extraction_warning_lines"]["too_few_pixels"].size(), 12u);
      EXPECT_EQ(ch["extraction_warning_lines"]["too_few_pixels"][11].asString(), "WARNING:  11");
    } else {
      EXPECT_EQ(ch["extraction_warning_lines"], Json::Value(Json::objectValue));
    }
    EXPECT_EQ(ch["model"].asString(), "DISTORT_DPOLY3");
    EXPECT_EQ(ch["dots_found"].asInt(), static_cast<int>(pattern_.size()) + 3);
    EXPECT_EQ(ch["dots_decoded"].asInt(), static_cast<int>(pattern_.size()));
    EXPECT_EQ(ch["dots_used"].asInt(), static_cast<int>(pattern_.size()) - 2);
    EXPECT_EQ(ch["residual"].getMemberNames(), (std::vector<std::string>{"max", "median", "p95", "rms"}));
    EXPECT_EQ(ch["residual"]["rms"].asDouble(), SummariseResiduals(report_.channels[c].used).rms);
    ASSERT_EQ(ch["outliers_rejected"].size(), 2u);
    EXPECT_EQ(ch["outliers_rejected"][1].getMemberNames(),
              (std::vector<std::string>{"pattern_id", "residual", "x", "y"}));
    EXPECT_EQ(ch["outliers_rejected"][1]["pattern_id"].asInt(), kPlanted[1]);
    EXPECT_EQ(ch["extraction_warnings"].getMemberNames(),
              (std::vector<std::string>{"duplicate_ids", "id_out_of_range", "multiple_base_matches",
                                        "multiple_bit_matches", "parity_errors", "sensor_clipping",
                                        "too_few_pixels", "unclear_bits", "unconfirmed_ids_dropped", "wrong_ids_dropped"}));
    EXPECT_EQ(ch["extraction_warnings"]["parity_errors"].asInt(), c + 1);
    EXPECT_EQ(ch["extraction_warnings"]["wrong_ids_dropped"].asInt(), 3);
    ASSERT_EQ(ch["wrong_ids"].size(), 1u);
    const Json::Value& wrong = ch["wrong_ids"][0];
    EXPECT_EQ(wrong.getMemberNames(), (std::vector<std::string>{"camera", "distance", "pattern_id", "predicted"}));
    EXPECT_EQ(wrong["pattern_id"].asInt(), 17);
    EXPECT_EQ(wrong["camera"][0].asDouble(), 400.25);
    EXPECT_EQ(wrong["predicted"][1].asDouble(), 310.0);
    EXPECT_EQ(ch["extraction_warnings"]["unconfirmed_ids_dropped"].asInt(), 1);
    ASSERT_EQ(ch["unconfirmed_ids"].size(), 1u);
    EXPECT_EQ(ch["unconfirmed_ids"][0].getMemberNames(), (std::vector<std::string>{"camera", "pattern_id"}));
  }

  // Without eye-to-head the member is left out.
  report_.hasEyeToHead = false;
  EXPECT_FALSE(CalibrationReportJson(report_).isMember("eye_to_head_euler_degrees"));
}

TEST_F(CalibrationReportTest, PicturesHaveTheDocumentedSize) {
  ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(WriteCalibrationReport(report_, dir.path().string(), &error)) << error;
  // 1280 x 1000 display: the 960-pixel picture less the axes' margins, 888 / 1280 picture pixels
  // per display pixel; the x axis's labels below it.
  const int residualHeight = 40 + 694 + kAxisMarginBottom + 64;
  EXPECT_EQ(ResidualPictureHeight(truth_.W, truth_.H), residualHeight);
  for (const char* name : {"red", "green", "blue"}) {
    const cv::Mat picture = cv::imread(dir.Path(std::string("residuals_") + name + ".png"));
    ASSERT_FALSE(picture.empty()) << name;
    EXPECT_EQ(picture.cols, 960);
    EXPECT_EQ(picture.rows, residualHeight);
  }
  // (960 - 56 - 16) / 1280 picture pixels per display pixel.
  EXPECT_EQ(UncertaintyPictureHeight(truth_.W, truth_.H), 40 + 8 + 694 + 40 + 50);
  for (const char* name : {"red", "green", "blue"}) {
    const cv::Mat picture = cv::imread(dir.Path(std::string("uncertainty_") + name + ".png"));
    ASSERT_FALSE(picture.empty()) << name;
    EXPECT_EQ(picture.cols, 960);
    EXPECT_EQ(picture.rows, UncertaintyPictureHeight(truth_.W, truth_.H));
  }
  const cv::Mat histogram = cv::imread(dir.Path("residual_histogram.png"));
  ASSERT_FALSE(histogram.empty());
  EXPECT_EQ(histogram.cols, 960);
  EXPECT_EQ(histogram.rows, 640);
}

TEST_F(CalibrationReportTest, SummaryTableShowsEachChannel) {
  testing::internal::CaptureStdout();
  PrintCalibrationSummary(report_, "work/report/left");
  const std::string printed = testing::internal::GetCapturedStdout();
  std::istringstream lines(printed);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Calibration report, left eye (residuals in display pixels):");
  std::getline(lines, line);  // the heading
  EXPECT_NE(line.find("dots used / decoded"), std::string::npos);
  for (int c = 0; c < kChannelCount; ++c) {
    ASSERT_TRUE(std::getline(lines, line));
    char name[16];
    int used, decoded, outliers;
    double rms, max, sigma;
    ASSERT_EQ(std::sscanf(line.c_str(), "%15s %d / %d %d %lf %lf %lf", name, &used, &decoded, &outliers, &rms, &max,
                          &sigma),
              7)
        << line;
    EXPECT_NEAR(sigma, report_.channels[c].uncertainty.coveredMax, 0.0005);
    const ResidualStats stats = SummariseResiduals(report_.channels[c].used);
    EXPECT_STREQ(name, kChannelNames[c]);
    EXPECT_EQ(used, stats.count);
    EXPECT_EQ(decoded, static_cast<int>(pattern_.size()));
    EXPECT_EQ(outliers, 2);
    EXPECT_NEAR(rms, stats.rms, 0.0005);
    EXPECT_NEAR(max, stats.max, 0.0005);
  }
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Measured by the green dots: ", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Report folder:  work/report/left");
}

TEST_F(CalibrationReportTest, AnUnwritableFolderIsAWarningAndTheSummaryStillShows) {
  ScopedTempDir dir;
  const std::string work = dir.Path("work");
  ASSERT_TRUE(WriteTextFile(work, "a file where the work folder should be"));
  testing::internal::CaptureStdout();
  FinishCalibrationReport(report_, eye_, extraction_, work);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("WARNING:  Could not write calibration report ( " + work + "/report/left ).\n", 0), 0u)
      << printed;
  EXPECT_NE(printed.find("\n    green "), std::string::npos);
  EXPECT_EQ(printed.find("Report folder:"), std::string::npos);
}

// A hand-made report on a 960 x 480 display.
CalibrationReport OneDotReport() {
  CalibrationReport report;
  report.eye = "right";
  report.displayWidth = 960;
  report.displayHeight = 480;
  ChannelReport& green = report.channels[kGreenChannel];
  green.fitted = true;
  green.model = DISTORT_DPOLY3;
  green.dotsDecoded = 2;
  ReportedDot dot;
  dot.patternId = 0;
  dot.x = 200;
  dot.y = 380;   // 100 rows from the top
  dot.rx = 0.0;  // residual straight down the display, 1 px
  dot.ry = 1.0;
  green.used.push_back(dot);
  ReportedDot outlier;
  outlier.patternId = 1;
  outlier.x = 600;
  outlier.y = 100;  // 380 rows from the top
  green.outliers.push_back(outlier);
  green.centreX = 480;
  green.centreY = 240;
  green.maxR2 = 0.25;  // radius 0.5 * 480 = 240 display pixels
  return report;
}

bool IsGrey(const cv::Vec3b& p) { return p[0] == p[1] && p[1] == p[2]; }

TEST(ResidualPicture, PutsDotsArrowsOutliersAndTheLimitWhereTheyBelong) {
  const CalibrationReport report = OneDotReport();
  // The 95th percentile is 1 px; drawn 20 picture pixels long: x 20.
  EXPECT_EQ(ArrowMagnification(report.channels[kGreenChannel], 960), 20.0);
  const cv::Mat picture = DrawChannelResiduals(report, kGreenChannel);
  const DisplayPlacement place = ResidualPlacement(960, 480);
  ASSERT_EQ(picture.cols, 960);
  ASSERT_EQ(picture.rows, 40 + int(std::lround(480 * place.scale)) + kAxisMarginBottom + 64);
  // Display pixels to the picture.
  const auto at = [&](double x, double y) {
    const cv::Point2d p = place.ToPicture(x, y);
    return picture.at<cv::Vec3b>(int(p.y), int(p.x));
  };
  // The arrow runs from the dot (200, 100) 20 picture pixels down; nothing goes up.
  EXPECT_FALSE(IsGrey(at(200, 110)));
  EXPECT_FALSE(IsGrey(at(200, 118)));
  EXPECT_TRUE(IsGrey(at(200, 90)));
  // The outlier's cross is magenta, at rows counted from the top.
  EXPECT_EQ(at(600, 380), cv::Vec3b(255, 0, 255));
  EXPECT_TRUE(IsGrey(at(600, 100)));
  // The limit circle: 240 display pixels around the centre (480, 240), on the left and right.
  EXPECT_NE(at(240, 240), at(250, 240));
  EXPECT_NE(at(720, 240), at(710, 240));
  EXPECT_EQ(at(250, 240), at(710, 240));  // the display area inside
  // Display-pixel axes: labels in the margins left of and below the display area.
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  EXPECT_GT(cv::countNonZero(grey(cv::Rect(0, 40, kAxisMarginLeft - 4, place.Area().height)) > 100), 50);
  EXPECT_GT(cv::countNonZero(grey(cv::Rect(0, place.Area().br().y + 3, 960, kAxisMarginBottom - 6)) > 100), 50);
}

// Of everything drawn on the display area, the longest arrow stands out most against it: its
// colour has the highest contrast ratio, above the short arrows', the dots', the outlier marks'
// and the limit circle's.
TEST(ResidualPicture, TheLongestArrowsHaveTheMostContrast) {
  CalibrationReport report = OneDotReport();
  ChannelReport& green = report.channels[kGreenChannel];
  for (int i = 0; i < 12; ++i) {
    ReportedDot dot;
    dot.patternId = 2 + i;
    dot.x = 80 + 70 * i;
    dot.y = 200;
    dot.rx = 0.4 + 0.8 * i;  // 0.4 .. 9.2 px
    green.used.push_back(dot);
  }
  const ColourScale arrows = ResidualArrowScale(green);
  const cv::Scalar area = ResidualDisplayAreaColour();
  const double longest = ContrastRatio(arrows.Colour(9.2), area);
  double previous = 0.0;
  for (int i = 0; i <= 50; ++i) {  // rising all along the scale
    const double contrast = ContrastRatio(arrows.Colour(arrows.high * i / 50.0), area);
    EXPECT_GE(contrast, previous - 1e-9) << i;
    previous = contrast;
  }
  EXPECT_GT(longest, 10.0);
  const cv::Mat picture = DrawChannelResiduals(report, kGreenChannel);
  const cv::Rect inside = ResidualPlacement(960, 480).Area();
  const cv::Rect interior(inside.x + 2, inside.y + 2, inside.width - 4, inside.height - 4);
  double most = 0.0;
  for (int y = interior.y; y < interior.br().y; ++y) {
    for (int x = interior.x; x < interior.br().x; ++x) {
      const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
      most = std::max(most, ContrastRatio(cv::Scalar(p[0], p[1], p[2]), area));
    }
  }
  EXPECT_NEAR(most, longest, 1e-9);
}

TEST(ResidualPicture, HistogramShowsOnlyFittedChannels) {
  const CalibrationReport report = OneDotReport();
  const cv::Mat histogram = DrawResidualHistogram(report);
  ASSERT_EQ(histogram.size(), cv::Size(960, 640));
  // Only the green panel has a bar, in green.
  int greenPixels = 0, otherColours = 0;
  for (int y = 0; y < histogram.rows; ++y) {
    for (int x = 0; x < histogram.cols; ++x) {
      const cv::Vec3b p = histogram.at<cv::Vec3b>(y, x);
      if (p == cv::Vec3b(70, 200, 70)) ++greenPixels;
      if (p == cv::Vec3b(70, 70, 235) || p == cv::Vec3b(235, 130, 60)) ++otherColours;
    }
  }
  EXPECT_GT(greenPixels, 100);
  EXPECT_EQ(otherColours, 0);
}

// The legend's labels (the last overhangs the bar's end) and the three notes beside it never
// overlap, and all stay in the picture, whatever decades the scale spans.
TEST(UncertaintyPicture, LegendLabelsAndNotesDoNotOverlap) {
  const double scales[][2] = {{1e-4, 1e-2}, {1e-5, 10}, {0.01, 100}, {0.1, 1000}, {1e-3, 1e-2}};
  for (const auto& ends : scales) {
    ColourScale scale;
    scale.logarithmic = true;
    scale.low = ends[0];
    scale.high = ends[1];
    const UncertaintyLegendLayout layout = LayOutUncertaintyLegend(scale, 800);
    EXPECT_TRUE(layout.legend.contains(layout.bar.tl()) && layout.legend.contains(layout.bar.br() - cv::Point(1, 1)));
    EXPECT_GT(layout.legend.br().x, layout.bar.br().x) << ends[1];  // the last label overhangs
    for (const cv::Rect& note : {layout.scaleNote, layout.outlineNote, layout.notMeasuredNote}) {
      EXPECT_EQ((note & layout.legend).area(), 0) << ends[0] << " .. " << ends[1];
      EXPECT_GT(note.area(), 0);
      EXPECT_LE(note.br().x, kReportPictureWidth);
    }
    EXPECT_EQ((layout.scaleNote & layout.outlineNote).area(), 0);
    EXPECT_EQ((layout.scaleNote & layout.notMeasuredNote).area(), 0);
    EXPECT_EQ((layout.outlineNote & layout.notMeasuredNote).area(), 0);
  }
}

}  // namespace

}  // namespace tessen
