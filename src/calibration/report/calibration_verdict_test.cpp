#include "calibration/report/calibration_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/setup/calibration_params.h"

namespace tessen {

namespace {

constexpr int kW = 1000, kH = 800;

// A good eye: three channels of 400 dots on a grid over the whole display, every dot found
// used, each with a residual of 0.1 px.
CalibrationReport GoodReport() {
  CalibrationReport report;
  report.displayWidth = kW;
  report.displayHeight = kH;
  for (ChannelReport& channel : report.channels) {
    channel.fitted = true;
    for (int row = 0; row < 20; ++row) {
      for (int col = 0; col < 20; ++col) {
        ReportedDot dot;
        dot.x = kW * col / 19.0;
        dot.y = kH * row / 19.0;
        dot.rx = 0.1;
        channel.used.push_back(dot);
      }
    }
    channel.dotsDecoded = channel.extraction.baseDots = 400;
  }
  return report;
}

CalibrationParams Params() {
  CalibrationParams params;
  params.dot_brightness_threshold = 12;
  params.enable_outlier_rejection = true;
  params.max_outliers_to_reject = 20;
  params.outlier_error_threshold = 2.0;
  return params;  // max_rms_residual 1 px
}

void SetResiduals(ChannelReport& channel, double length) {
  for (ReportedDot& dot : channel.used) dot.rx = length;
}

struct VerdictRow {
  const char* name;
  std::function<void(CalibrationReport&, CalibrationParams&)> change;
  const char* quality;
  const char* reason;   // the first reason ("" for none)
  const char* refusal;  // how the refusal starts ("" for a fit that may be saved)
};

TEST(CalibrationVerdict, LimitsGiveTheQualityAndOnlyDegenerateOrInaccurateFitsAreRefused) {
  const VerdictRow rows[] = {
      {"good", [](CalibrationReport&, CalibrationParams&) {}, "GOOD", "", ""},
      {"RMS above the limit", [](CalibrationReport& r, CalibrationParams&) { SetResiduals(r.channels[1], 1.5); },
       "POOR", "RMS above max_rms_residual 1 px: green 1.5 px",
       "Calibration not saved: the residual RMS is above max_rms_residual 1 px (green 1.5 px); check that the capture "
       "folder's dot_pattern.json is the pattern that was displayed"},
      {"RMS above a limit set lower", [](CalibrationReport&, CalibrationParams& p) { p.max_rms_residual = 0.05; },
       "POOR", "RMS above max_rms_residual 0.05 px: red 0.1, green 0.1, blue 0.1 px",
       "Calibration not saved: the residual RMS is above max_rms_residual 0.05 px (red 0.1, green 0.1, blue 0.1 px)"},
      {"RMS near the limit", [](CalibrationReport& r, CalibrationParams&) { SetResiduals(r.channels[2], 0.6); },
       "CHECK",
       "RMS above 0.5 x max_rms_residual 1 px with a model error (systematic residual and projection σ) above 0.25 x "
       "max_rms_residual: blue 0.6 (systematic 0.6, projection σ not computed) px",
       ""},
      {"one large residual",
       [](CalibrationReport& r, CalibrationParams& p) {
         p.enable_outlier_rejection = false;
         r.channels[1].used[7].rx = 6.0;
       },
       "CHECK", "max residual above 5 x max_rms_residual: green 6 px", ""},
      {"outliers left in the fit",
       [](CalibrationReport& r, CalibrationParams&) {
         r.channels[0].used[3].ry = 2.5;
         r.channels[0].used[9].ry = -2.5;
       },
       "CHECK", "dots beyond outlier_error_threshold 2 px left in the fit (max_outliers_to_reject 20): red 2", ""},
      {"some found dots unused",
       [](CalibrationReport& r, CalibrationParams&) { r.channels[1].extraction.baseDots = 480; }, "CHECK",
       "less than 90 % of the dots found used: green 400 of 480", ""},
      // Saved, but not to be trusted: most of what the camera saw was lost.
      {"most found dots unused",
       [](CalibrationReport& r, CalibrationParams&) { r.channels[2].extraction.baseDots = 1000; }, "POOR",
       "less than 50 % of the dots found used: blue 400 of 1000", ""},
      {"green-only channels are judged on their decoded dots",
       [](CalibrationReport& r, CalibrationParams&) { r.channels[0].extraction.baseDots = 0; }, "GOOD", "", ""},
      {"dots over part of the display",
       [](CalibrationReport& r, CalibrationParams&) {
         for (ReportedDot& dot : r.channels[1].used) dot.y *= 0.4;
       },
       "CHECK", "the dots cover 40 % of the display; the rest is extrapolated", ""},
      // A dozen dots that survived a threshold below the noise fit their patch very well.
      {"dots over a patch of the display",
       [](CalibrationReport& r, CalibrationParams&) {
         for (ReportedDot& dot : r.channels[1].used) {
           dot.x *= 0.2;
           dot.y *= 0.2;
         }
       },
       "POOR", "the dots cover 4.0 % of the display",
       "Calibration not saved: the dots used cover 4.0 % of the display (at least 5 % is needed to fit it); check "
       "that the capture folder's dot_pattern.json"},
      // The shares a rig may change ("extraction"), named with their values.
      {"dots over part of the display, for a camera that sees no more",
       [](CalibrationReport& r, CalibrationParams& p) {
         for (ReportedDot& dot : r.channels[1].used) dot.y *= 0.4;
         p.extraction.checkCoveredShare = 0.3;
       },
       "GOOD", "", ""},
      {"a patch that is enough by a lower minimum",
       [](CalibrationReport& r, CalibrationParams& p) {
         for (ReportedDot& dot : r.channels[1].used) dot.x *= 0.1;
         p.extraction.minCoveredShare = 0.025;
       },
       "CHECK", "the dots cover 10 % of the display; the rest is extrapolated", ""},
      {"found dots unused, by stricter shares",
       [](CalibrationReport& r, CalibrationParams& p) {
         r.channels[1].extraction.baseDots = 420;
         p.extraction.poorUsedShare = 0.975;
         p.extraction.checkUsedShare = 0.99;
       },
       "POOR", "less than 97.5 % of the dots found used: green 400 of 420", ""},
      {"wrong IDs above a share set higher",
       [](CalibrationReport& r, CalibrationParams& p) {
         r.channels[1].extraction.wrongIdsDropped = 8;
         p.extraction.checkWrongIdShare = 0.025;
       },
       "GOOD", "", ""},
      {"wrong IDs above the share",
       [](CalibrationReport& r, CalibrationParams&) { r.channels[1].extraction.wrongIdsDropped = 8; }, "CHECK",
       "more than 1 % of the dots found dropped as wrong IDs: green 8 of 400", ""},
      {"half-fits that disagree",
       [](CalibrationReport& r, CalibrationParams&) {
         CrossValidation& halves = r.channels[2].crossValidation;
         halves.computed = true;
         halves.disagreementMax = 1.4;
         r.channels[1].crossValidation = {true, 200, 200, 50, 0.3, 0.9};  // within the limit
       },
       "CHECK",
       "half-fits on even and odd pattern IDs differ by more than 1 x max_rms_residual in the covered area: blue "
       "1.4 px",
       ""},
      {"half-fits that disagree, not computed",
       [](CalibrationReport& r, CalibrationParams&) { r.channels[2].crossValidation.disagreementMax = 1.4; }, "GOOD",
       "", ""},
      {"degenerate",
       [](CalibrationReport& r, CalibrationParams&) {
         r.degenerate = {"the display is mirrored: ...", "b"};
       },
       "POOR", "the display is mirrored: ...",
       "Calibration not saved: the fit is degenerate: the display is mirrored: ...; b. The pattern in the capture "
       "folder may not be the one that was displayed"},
  };
  for (const VerdictRow& row : rows) {
    SCOPED_TRACE(row.name);
    CalibrationReport report = GoodReport();
    CalibrationParams params = Params();
    row.change(report, params);
    const CalibrationVerdict verdict = JudgeCalibration(report, params);
    EXPECT_EQ(verdict.quality, row.quality);
    if (*row.reason) {
      ASSERT_FALSE(verdict.reasons.empty());
      EXPECT_EQ(verdict.reasons.front(), row.reason);
    } else {
      EXPECT_TRUE(verdict.reasons.empty()) << verdict.reasons.front();
    }
    if (*row.refusal) {
      EXPECT_EQ(verdict.refusal.rfind(row.refusal, 0), 0u) << verdict.refusal;
    } else {
      EXPECT_EQ(verdict.refusal, "");
    }
  }
}

// The dots covering exactly half the display (a hull of W x H/2) is not yet a reason.
TEST(CalibrationVerdict, HalfTheDisplayCoveredIsEnough) {
  CalibrationReport report = GoodReport();
  for (ReportedDot& dot : report.channels[1].used) dot.y *= 0.5;
  EXPECT_EQ(JudgeCalibration(report, Params()).quality, "GOOD");
}

// A refusal says what to try: noise taken for dots shows as ID errors among the dots found.
TEST(CalibrationVerdict, ARefusalWithManyIdErrorsPointsAtTheThreshold) {
  CalibrationReport report = GoodReport();
  SetResiduals(report.channels[1], 792.0);
  report.channels[1].extraction.baseDots = 2400;
  report.channels[1].extraction.parityErrors = 900;
  report.channels[1].extraction.duplicateIds = 300;
  CalibrationParams params = Params();
  params.enable_outlier_rejection = false;
  const CalibrationVerdict verdict = JudgeCalibration(report, params);
  EXPECT_EQ(verdict.quality, "POOR");
  EXPECT_EQ(
      verdict.refusal,
      "Calibration not saved: the residual RMS is above max_rms_residual 1 px (green 792 px); the dot threshold 12 "
      "may be below the camera noise (the green channel used 400 of 2400 dots found; 1200 ID errors): "
      "try \"auto\" or a higher threshold.");
  // The POOR reasons first, then the CHECK one.
  EXPECT_EQ(verdict.reasons, (std::vector<std::string>{"RMS above max_rms_residual 1 px: green 792 px",
                                                       "less than 50 % of the dots found used: green 400 of 2400",
                                                       "max residual above 5 x max_rms_residual: green 792 px"}));
}

// Residuals of about `scatter` px RMS, independent from dot to dot, added to what is there.
void AddScatter(ChannelReport& channel, double scatter, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, scatter / std::sqrt(2.0));
  for (ReportedDot& dot : channel.used) {
    dot.rx += noise(random);
    dot.ry += noise(random);
  }
}

// A field the model cannot follow: radial, growing with the distance from the display's centre,
// RMS `rms` px over the dots (the oracle the estimate is checked against).
void SetRadialField(ChannelReport& channel, double rms) {
  double sum = 0;
  for (ReportedDot& dot : channel.used) {
    dot.rx = dot.x - kW / 2.0;
    dot.ry = dot.y - kH / 2.0;
    sum += dot.rx * dot.rx + dot.ry * dot.ry;
  }
  const double scale = rms / std::sqrt(sum / channel.used.size());
  for (ReportedDot& dot : channel.used) dot.rx *= scale, dot.ry *= scale;
}

TEST(CalibrationVerdict, SystematicResidualSeesTheSharedFieldThroughTheScatter) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ChannelReport scatterOnly = GoodReport().channels[1];
    SetResiduals(scatterOnly, 0.0);
    AddScatter(scatterOnly, 0.8, seed);
    EXPECT_LT(SystematicResidual(scatterOnly.used), 0.15);

    ChannelReport field = GoodReport().channels[1];
    SetRadialField(field, 0.4);
    AddScatter(field, 0.8, seed);
    EXPECT_NEAR(SystematicResidual(field.used), 0.4, 0.1);
  }
  EXPECT_EQ(SystematicResidual({}), 0.0);
}

// The figure from each dot's true nearest neighbours, every pair compared: the same on every run.
TEST(CalibrationVerdict, SystematicResidualUsesTheTrueNearestNeighbours) {
  ChannelReport field = GoodReport().channels[1];
  SetRadialField(field, 0.4);
  AddScatter(field, 0.8, 5);
  std::vector<ReportedDot>& dots = field.used;
  std::mt19937 random(9);
  std::uniform_real_distribution<double> jitter(-3.0, 3.0);
  for (ReportedDot& dot : dots) dot.x += jitter(random), dot.y += jitter(random);  // no two at one distance
  double sum = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    std::vector<std::pair<float, size_t>> others;
    for (size_t j = 0; j < dots.size(); ++j) {
      if (j == i) continue;
      const float dx = float(dots[j].x) - float(dots[i].x), dy = float(dots[j].y) - float(dots[i].y);
      others.emplace_back(dx * dx + dy * dy, j);
    }
    std::partial_sort(others.begin(), others.begin() + kSystematicNeighbours, others.end());
    double mx = 0, my = 0;
    for (int n = 0; n < kSystematicNeighbours; ++n) mx += dots[others[n].second].rx, my += dots[others[n].second].ry;
    sum += (dots[i].rx * mx + dots[i].ry * my) / kSystematicNeighbours;
  }
  EXPECT_NEAR(SystematicResidual(dots), std::sqrt(std::max(sum / dots.size(), 0.0)), 1e-12);
}

// A residual RMS near the limit is judged by the model's error it leaves: the centroids' scatter
// about a well-determined model is GOOD, a field the model cannot follow or a loose model is not.
TEST(CalibrationVerdict, ScatterNearTheLimitIsGoodOnlyWhenTheModelIsFixedAndFits) {
  struct Row {
    const char* name;
    double field, sigmaMax;
    bool sigmaComputed;
    const char* quality;
  } rows[] = {
      {"scatter, small sigma", 0.0, 0.1, true, "GOOD"},
      {"scatter and a field", 0.4, 0.1, true, "CHECK"},
      {"scatter, large sigma", 0.0, 0.3, true, "CHECK"},
      {"scatter, sigma not computed", 0.0, 0.0, false, "CHECK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CalibrationReport report = GoodReport();
    ChannelReport& blue = report.channels[2];
    SetResiduals(blue, 0.0);
    if (row.field > 0) SetRadialField(blue, row.field);
    AddScatter(blue, 0.75, 7);
    blue.uncertainty.computed = row.sigmaComputed;
    blue.uncertainty.coveredMax = row.sigmaMax;
    ASSERT_GT(SummariseResiduals(blue.used).rms, 0.5);
    const CalibrationVerdict verdict = JudgeCalibration(report, Params());
    EXPECT_EQ(verdict.quality, row.quality) << (verdict.reasons.empty() ? "" : verdict.reasons.front());
  }
}

// A colour whose dots reach less far than green's is named; the display share is green's.
TEST(CalibrationVerdict, AChannelReachingLessFarThanGreenIsNamed) {
  CalibrationReport report = GoodReport();
  for (ReportedDot& dot : report.channels[2].used) dot.x = 0.8 * dot.x;  // 80 % of green's area
  for (ReportedDot& dot : report.channels[0].used) dot.x = 0.1 * kW + 0.9 * dot.x;  // exactly 90 %: enough
  const CalibrationVerdict verdict = JudgeCalibration(report, Params());
  EXPECT_EQ(verdict.quality, "CHECK");
  EXPECT_EQ(verdict.reasons, (std::vector<std::string>{"dots cover less than 90 % of the green dots' area (green 100 % "
                                                       "of the display): blue 80 %; beyond, that colour is "
                                                       "extrapolated"}));
}

TEST(CalibrationVerdict, QualityLine) {
  CalibrationReport report;
  report.quality = "GOOD";
  EXPECT_EQ(CalibrationQualityLine(report), "Calibration quality: GOOD");
  report.quality = "CHECK";
  report.qualityReasons = {"RMS above 0.5 x max_rms_residual 1 px: blue 0.6 px", "the dots cover 40 % of the display"};
  EXPECT_EQ(
      CalibrationQualityLine(report),
      "Calibration quality: CHECK (RMS above 0.5 x max_rms_residual 1 px: blue 0.6 px; the dots cover 40 % of the "
      "display)");
  report.quality = "POOR";
  report.degenerate = {"the display is mirrored ..."};
  EXPECT_EQ(CalibrationQualityLine(report), "Calibration quality: POOR (the fit is degenerate)");
}

}  // namespace

}  // namespace tessen
