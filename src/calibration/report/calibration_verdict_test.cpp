#include "calibration/report/calibration_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/report/covered_area.h"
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
    channel.centreX = kW / 2.0;  // the lens shows the display's inscribed circle, 400 px around
    channel.centreY = kH / 2.0;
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
       // The bottom 320 rows: 37.4 % of the inscribed disc (a segment 320 of its 800 px high).
       "CHECK",
       "the top 60 % of the display were never seen: the model is extrapolated there (37 % of the area the lens "
       "shows measured, 40 % of the display); to measure it, photograph with a camera whose field of view reaches "
       "there (docs/capture-guide.md, \"Choosing the eyeball camera\")",
       ""},
      {"a model too simple for the lens",
       [](CalibrationReport& r, CalibrationParams&) {
         r.channels[0].model = r.channels[2].model = DISTORT_POLY2;
         r.channels[0].systematicBeforeOutliers = 0.3;
         r.channels[2].systematicBeforeOutliers = 0.45;
         r.channels[1].systematicBeforeOutliers = 0.1;  // at the limit: not yet
         // What the model misses at the edge: beyond the outlier threshold and 5 L, all left in.
         for (int c : {0, 2}) r.channels[c].used.front().rx = 6.0;
       },
       "CHECK",
       "the lens model DISTORT_POLY2 is too simple for this lens (systematic residual red 0.3, blue 0.45 px): try "
       "DISTORT_POLY3, DISTORT_DPOLY3",
       ""},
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
         p.extraction.checkLensMeasuredShare = 0.3;
       },
       "GOOD", "", ""},
      {"a patch that is enough by a lower minimum",
       [](CalibrationReport& r, CalibrationParams& p) {
         for (ReportedDot& dot : r.channels[1].used) dot.x *= 0.1;
         p.extraction.minCoveredShare = 0.025;
       },
       "CHECK",
       "the right 90 % of the display were never seen: the model is extrapolated there (0 % of the area the lens "
       "shows measured, 10 % of the display); to measure it, photograph with a camera whose field of view reaches "
       "there (docs/capture-guide.md, \"Choosing the eyeball camera\")",
       ""},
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

// A residual field that changes linearly over the display is predicted exactly at every dot by
// its neighbours' trend, at the edges and corners too, where their mean lags behind it.
TEST(CalibrationVerdict, TheNeighboursTrendFollowsAFieldToTheEdge) {
  std::vector<ReportedDot> dots;
  const auto field = [](double x, double y) { return cv::Point2d(0.3 + 0.002 * x, -0.1 + 0.003 * y); };
  for (int row = 0; row < 15; ++row) {
    for (int col = 0; col < 20; ++col) {
      ReportedDot dot;
      dot.x = 50.0 * col + 7 * (row % 2);  // staggered rows, as placed dots are
      dot.y = 50.0 * row;
      const cv::Point2d r = field(dot.x, dot.y);
      dot.rx = r.x;
      dot.ry = r.y;
      dots.push_back(dot);
    }
  }
  const std::vector<cv::Point2d> trend = NeighbourTrendResiduals(dots);
  const std::vector<cv::Point2d> mean = NeighbourMeanResiduals(dots);
  ASSERT_EQ(trend.size(), dots.size());
  double meanLagAtCorner = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    EXPECT_NEAR(trend[i].x, dots[i].rx, 1e-9) << i;
    EXPECT_NEAR(trend[i].y, dots[i].ry, 1e-9) << i;
  }
  meanLagAtCorner = std::hypot(mean[0].x - dots[0].rx, mean[0].y - dots[0].ry);
  EXPECT_GT(meanLagAtCorner, 0.1);
  // Too few dots: nothing predicted.
  dots.resize(kTrendNeighbours);
  for (const cv::Point2d& p : NeighbourTrendResiduals(dots)) EXPECT_TRUE(std::isnan(p.x));
}

// Dots on a disc about the lens centre (radius in display pixels), 4 px apart.
std::vector<ReportedDot> DiscDots(double cx, double cy, double radius) {
  std::vector<ReportedDot> dots;
  for (double y = cy - radius; y <= cy + radius; y += 4) {
    for (double x = cx - radius; x <= cx + radius; x += 4) {
      if (std::hypot(x - cx, y - cy) > radius) continue;
      ReportedDot dot;
      dot.x = x;
      dot.y = kH - y;  // the pattern's y runs up
      dot.rx = 0.1;
      dots.push_back(dot);
    }
  }
  return dots;
}

// What counts is the area the lens shows (the inscribed circle, or undistort_r2_cutoff's), not
// the display: the shares against the areas of discs and their segments.
TEST(CalibrationVerdict, TheAreaTheLensShowsIsWhatMustBeMeasured) {
  struct Case {
    const char* name;
    double dotRadius;    // the dots' disc about the display's centre
    float cutoff;        // undistort_r2_cutoff
    double cutAbove;     // dots above this display row are left out (0: none)
    double lensShare, displayShare;  // expected
    const char* quality;
  };
  const double pi = std::acos(-1.0);
  // A segment of a disc of radius r cut at distance d from its centre, as a share of the disc.
  const auto segment = [&](double r, double d) {
    return (r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d)) / (pi * r * r);
  };
  const Case cases[] = {
      {"the inscribed circle, all of it", 400, 0.0f, 0, 1.0, pi * 400 * 400 / (kW * kH), "GOOD"},
      // A cutoff of 0.25: 0.5 half-widths, 250 px.
      {"the cutoff's smaller circle, all of it", 260, 0.25f, 0, 1.0, pi * 260 * 260 / (kW * kH), "GOOD"},
      // Rows above 280 left out: the cap beyond a chord 120 px from the centre is not measured.
      {"the inscribed circle less its top", 400, 0.0f, 280, 1.0 - segment(400, 120),
       pi * 400 * 400 * (1.0 - segment(400, 120)) / (kW * kH), "CHECK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationReport report = GoodReport();
    report.lensR2Cutoff = c.cutoff;
    for (ChannelReport& channel : report.channels) {
      channel.used = DiscDots(kW / 2.0, kH / 2.0, c.dotRadius);
      if (c.cutAbove > 0) {
        channel.used.erase(std::remove_if(channel.used.begin(), channel.used.end(),
                                          [&](const ReportedDot& d) { return kH - d.y < c.cutAbove; }),
                           channel.used.end());
      }
      channel.dotsDecoded = channel.extraction.baseDots = static_cast<int>(channel.used.size());
    }
    const MeasuredCoverage coverage = MeasureCoverage(report);
    ASSERT_TRUE(coverage.computed);
    // The hull of dots 4 px apart falls short of the disc by up to 4 px at its edge.
    EXPECT_NEAR(coverage.lensShare, c.lensShare, 0.03);
    EXPECT_NEAR(coverage.displayShare, c.displayShare, 0.02);
    const CalibrationVerdict verdict = JudgeCalibration(report, Params());
    EXPECT_EQ(verdict.quality, c.quality);
    if (std::string(c.quality) == "CHECK") {
      ASSERT_EQ(verdict.reasons.size(), 1u);
      EXPECT_EQ(verdict.reasons[0].rfind("the top 35 %, left 10 % and right 10 % of the display were never seen: "
                                         "the model is extrapolated there (",
                                         0),
                0u)
          << verdict.reasons[0];
    }
  }
}

// No edge band wide enough to name: the share of the lens's area is given instead.
TEST(CalibrationVerdict, UnmeasuredRegionsNameTheEdgeBands) {
  MeasuredCoverage coverage;
  coverage.lensShare = 0.8;
  EXPECT_EQ(UnmeasuredRegions(coverage), "20 % of the area the lens shows, out beyond the dots, was never seen");
  coverage.unseenTop = 0.31;
  coverage.unseenBottom = 0.29;
  coverage.unseenLeft = 0.01;
  EXPECT_EQ(UnmeasuredRegions(coverage), "the top 31 % and bottom 29 % of the display were never seen");
  coverage.unseenRight = 0.05;
  EXPECT_EQ(UnmeasuredRegions(coverage), "the top 31 %, bottom 29 % and right 5 % of the display were never seen");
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
