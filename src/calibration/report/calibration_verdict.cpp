/*
 * Turns one eye's calibration report into a verdict. JudgeCalibration walks each fitted channel
 * and files its figures into lists by kind of reason. It then joins each nonempty list into one
 * phrase, POOR kinds before CHECK kinds, and writes a refusal when a channel's RMS exceeds
 * max_rms_residual or the green dots cover too little of the display. The residual statistics rest
 * on NearestDots, a kd-tree search over dot places: NeighbourMeanResiduals averages the neighbours
 * and NeighbourTrendResiduals fits a plane to them. Advice chooses the hint that ends a refusal.
 */
#include "calibration/report/calibration_verdict.h"

#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text_format.h"
#include "calibration/report/covered_area.h"
#include "calibration/setup/calibration_params.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  // The separator goes in only once something has been joined, so {"a", "b"} with "; " gives "a;
  // b" and an empty vector gives an empty string.
  for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

int FoundDots(const ChannelReport& channel) {
  // When the all-dots capture found nothing (baseDots 0), the decoded count is used instead, so a
  // green-only calibration's red and blue still have a denominator.
  return channel.extraction.baseDots > 0 ? channel.extraction.baseDots : channel.dotsDecoded;
}

// Sums every kind of ID loss in the extraction counts; Advice divides this by the found dots to
// judge whether noise got in.
int IdErrors(const ExtractionCounts& e) {
  return e.parityErrors + e.duplicateIds + e.multipleBitMatches + e.multipleBaseMatches + e.idOutOfRange + e.unclearBits +
         e.wrongIdsDropped + e.unconfirmedIdsDropped;
}

// The share of the display inside the convex hull of a channel's dots used.
double CoveredShare(const CalibrationReport& report, int channel) {
  // A display of unknown size gives share 0, which JudgeCalibration then treats as too small a
  // patch for any positive minCoveredShare.
  if (report.displayWidth <= 0 || report.displayHeight <= 0) return 0.0;
  const std::vector<cv::Point2f> hull = CoveredArea(report.channels[channel].used, report.displayHeight);
  // An empty hull gives share 0 rather than an area of nothing.
  if (hull.empty()) return 0.0;
  // Example: the test grid spans the whole 1000 x 800 display, so the share is 1.0; scaling the
  // dots by 0.2 leaves a 200 x 160 hull, 32000 / 800000 = 0.04, the 4.0 % in the refusal.
  return cv::contourArea(hull) / (static_cast<double>(report.displayWidth) * report.displayHeight);
}

// What to try when a fit is refused for its residual.
std::string Advice(const CalibrationReport& report, const CalibrationParams& params) {
  // Channels are tried in index order, and the first fitted one with many ID errors or few used
  // dots decides the advice; if none qualifies, the general hint at the end is returned.
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelReport& channel = report.channels[c];
    const int found = FoundDots(channel);
    if (!channel.fitted || found <= 0) continue;
    // Example: 900 parity errors and 300 duplicate IDs among 2400 found dots give 0.5, far above
    // kNoisyIdShare 0.1.
    const double idErrorShare = static_cast<double>(IdErrors(channel.extraction)) / found;
    // The same poorUsedShare that makes JudgeCalibration call a channel POOR; 400 used of 2400
    // found falls below it.
    if (idErrorShare > kNoisyIdShare || channel.used.size() < params.extraction.poorUsedShare * found) {
      // With the threshold already automatic there is no threshold to suggest, so the hint turns
      // to exposure and focus.
      if (params.dot_brightness_threshold_auto) {
        // The threshold already follows the noise: the dots themselves are too faint or too blurred.
        return FormatText(
            "the dots barely stand out of the camera noise (the %s channel used %d of %d dots found; %d ID "
            "errors): check the exposure and the focus (docs/capture-guide.md)",
            kChannelNames[c], static_cast<int>(channel.used.size()), found, IdErrors(channel.extraction));
      }
      return FormatText(
          "the dot threshold %d may be below the camera noise (the %s channel used %d of %d dots found; "
          "%d ID errors): try \"auto\" or a higher threshold",
          params.dot_brightness_threshold, kChannelNames[c], static_cast<int>(channel.used.size()), found,
          IdErrors(channel.extraction));
    }
  }
  return "check that the capture folder's dot_pattern.json is the pattern that was displayed and that the bit "
         "captures are in order; a lens the model cannot follow needs a distortion_model with more terms";
}

}  // namespace

namespace {

// For each dot, the `k` nearest other dots by place (indices into `dots`, nearest first); an
// empty list for a dot whose place or residual is not finite, and for every dot when there are
// `k` usable dots or fewer.
std::vector<std::vector<size_t>> NearestDots(const std::vector<ReportedDot>& dots, int k) {
  // Sized to all dots so callers can index by dot; dots left out of the search keep an empty list.
  std::vector<std::vector<size_t>> nearest(dots.size());
  std::vector<size_t> usable;
  for (size_t i = 0; i < dots.size(); ++i) {
    const ReportedDot& d = dots[i];
    // The kd-tree works in single precision; no display is a billion pixels across.
    if (std::fabs(d.x) < 1e9 && std::fabs(d.y) < 1e9 && std::isfinite(d.rx) && std::isfinite(d.ry)) usable.push_back(i);
  }
  // With k usable dots or fewer, no dot has k others, so every list stays empty and callers report
  // NaN or 0.
  if (usable.size() <= static_cast<size_t>(k)) return nearest;
  // Row r of places is dot usable[r]; the search returns row indices, which are mapped back
  // through usable.
  cv::Mat places(static_cast<int>(usable.size()), 2, CV_32F);
  for (size_t r = 0; r < usable.size(); ++r) {
    places.at<float>(static_cast<int>(r), 0) = static_cast<float>(dots[usable[r]].x);
    places.at<float>(static_cast<int>(r), 1) = static_cast<float>(dots[usable[r]].y);
  }
  // The single kd-tree's search is exact, so the figure is the same on every run (the randomized
  // tree's "unlimited" search still prunes branches that hold nearer points).
  cv::flann::IndexParams params;
  params.setAlgorithm(cvflann::FLANN_INDEX_KDTREE_SINGLE);
  cv::flann::Index index(places, params, cvflann::FLANN_DIST_EUCLIDEAN);
  cv::Mat neighbours, squared;  // each dot's k + 1 nearest: itself first
  // Querying the tree with its own points returns each point among its nearest, so k + 1 are asked
  // for to leave k others once it is dropped.
  index.knnSearch(places, neighbours, squared, k + 1, cv::flann::SearchParams());
  for (int r = 0; r < places.rows; ++r) {
    std::vector<size_t>& list = nearest[usable[static_cast<size_t>(r)]];
    // All k + 1 results are scanned because the dot itself need not come first when another dot
    // shares its place; it is skipped by index, and the list stops at k.
    for (int n = 0; n <= k && static_cast<int>(list.size()) < k; ++n) {
      const int other = neighbours.at<int>(r, n);
      // Negative indices are skipped so that they never index usable.
      if (other == r || other < 0) continue;
      list.push_back(usable[static_cast<size_t>(other)]);
    }
  }
  return nearest;
}

}  // namespace

std::vector<cv::Point2d> NeighbourMeanResiduals(const std::vector<ReportedDot>& dots) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every entry starts as NaN, so dots without neighbours keep it, and SystematicResidual skips
  // them.
  std::vector<cv::Point2d> means(dots.size(), cv::Point2d(nan, nan));
  const std::vector<std::vector<size_t>> nearest = NearestDots(dots, kSystematicNeighbours);
  for (size_t i = 0; i < dots.size(); ++i) {
    if (nearest[i].empty()) continue;
    cv::Point2d sum(0, 0);
    for (size_t other : nearest[i]) sum += cv::Point2d(dots[other].rx, dots[other].ry);
    // The mean is over the others only, which keeps the dot's own scatter out of the product in
    // SystematicResidual.
    means[i] = sum / static_cast<double>(nearest[i].size());
  }
  return means;
}

std::vector<cv::Point2d> NeighbourTrendResiduals(const std::vector<ReportedDot>& dots) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<cv::Point2d> trend(dots.size(), cv::Point2d(nan, nan));
  const std::vector<std::vector<size_t>> nearest = NearestDots(dots, kTrendNeighbours);
  for (size_t i = 0; i < dots.size(); ++i) {
    const std::vector<size_t>& list = nearest[i];
    if (list.empty()) continue;
    // Places relative to the dot, so that the plane's constant term is the prediction there.
    cv::Mat A(static_cast<int>(list.size()), 3, CV_64F), b(static_cast<int>(list.size()), 2, CV_64F), plane;
    for (size_t n = 0; n < list.size(); ++n) {
      const ReportedDot& o = dots[list[n]];
      const int row = static_cast<int>(n);
      A.at<double>(row, 0) = 1.0;
      // Example: a linear field r = a + g·(p − p_i) is fitted exactly, and the constant term is
      // the field at p_i itself, not the neighbours' average, which lags at an edge where they all
      // lie to one side.
      A.at<double>(row, 1) = o.x - dots[i].x;
      A.at<double>(row, 2) = o.y - dots[i].y;
      b.at<double>(row, 0) = o.rx;
      b.at<double>(row, 1) = o.ry;
    }
    // SVD: neighbours on one line leave the plane's tilt across it free; the smallest solution
    // takes none.
    cv::solve(A, b, plane, cv::DECOMP_SVD);
    // Row 0 of the solution holds the constant terms, column 0 for x and column 1 for y.
    trend[i] = cv::Point2d(plane.at<double>(0, 0), plane.at<double>(0, 1));
  }
  return trend;
}

std::string RicherModelTypes(Distortion_Type type) {
  // Each type's next richer ones of its family, else the general ones.
  switch (type) {
    case DISTORT_POLY2_TANGENT: return "DISTORT_POLY3_TANGENT, DISTORT_POLY3_TANGENT_SCALED";
    case DISTORT_POLY3_TANGENT: return "DISTORT_POLY3_TANGENT_SCALED, DISTORT_DPOLY4_SCALED";
    case DISTORT_POLY2: return "DISTORT_POLY3, DISTORT_DPOLY3";
    case DISTORT_POLY3: return "DISTORT_DPOLY3, DISTORT_DPOLY4_SCALED";
    case DISTORT_FOV1: return "DISTORT_FOV2, DISTORT_FOV3";
    case DISTORT_FOV2: return "DISTORT_FOV3, DISTORT_DPOLY3";
    case DISTORT_RPOLY2_1: return "DISTORT_RPOLY2_2, DISTORT_DPOLY4_SCALED";
    case DISTORT_DPOLY3: return "DISTORT_DPOLY3_SCALED, DISTORT_DPOLY4_SCALED";
    case DISTORT_DPOLY3_SCALED: return "DISTORT_DPOLY4_SCALED, DISTORT_BSPLINE";
    case DISTORT_FTHETA: return "DISTORT_EXTENDED_FTHETA, DISTORT_DPOLY3";
    // An empty string tells JudgeCalibration to advise checking the captures instead of naming
    // types.
    case DISTORT_BSPLINE: return "";
    // Any type without its own case gets the two general types.
    default: return "DISTORT_DPOLY4_SCALED, DISTORT_BSPLINE";
  }
}

double SystematicResidual(const std::vector<ReportedDot>& dots) {
  const std::vector<cv::Point2d> means = NeighbourMeanResiduals(dots);
  double sum = 0;
  int counted = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    if (std::isnan(means[i].x)) continue;
    // r_i·m_i: independent scatter averages out of the product, leaving the shared field squared.
    // Example: every residual (0.1, 0) gives 0.01 per dot and a figure of 0.1.
    sum += dots[i].rx * means[i].x + dots[i].ry * means[i].y;
    ++counted;
  }
  // Noise can push the mean product below zero, so it is clamped before the root; with no counted
  // dot the figure is 0.
  return counted > 0 ? std::sqrt(std::max(sum / counted, 0.0)) : 0.0;
}

CalibrationVerdict JudgeCalibration(const CalibrationReport& report, const CalibrationParams& params) {
  CalibrationVerdict verdict;
  // A degenerate fit is refused before any channel figure is examined, and its reasons pass
  // through unchanged.
  if (!report.degenerate.empty()) {
    verdict.quality = "POOR";
    verdict.reasons = report.degenerate;
    verdict.refusal = "Calibration not saved: the fit is degenerate: " + Join(report.degenerate, "; ") +
                      ". The pattern in the capture folder may not be the one that was displayed: check its "
                      "dot_pattern.json, that all captures are of that pattern and the bit captures in order.";
    return verdict;
  }
  // Each kind of reason lists the channels it applies to, with their figures.
  std::vector<std::string> overLimit, nearLimit, largeMax, fewUsed, someUnused, kept, wrongIds, halvesDiffer, tooSimple;
  const double limit = params.max_rms_residual;
  const ExtractionSettings& shares = params.extraction;
  Distortion_Type tooSimpleModel = DISTORT_NONE;
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelReport& channel = report.channels[c];
    if (!channel.fitted) continue;
    const char* name = kChannelNames[c];
    const ResidualStats stats = SummariseResiduals(channel.used);
    // Measured before the outlier step could remove the dots where the model fails.
    const double systematic = channel.systematicBeforeOutliers;
    // Example: with a limit of 1 px and kCheckSystematicShare 0.1, red at 0.3 and blue at 0.45 are
    // flagged, while green at exactly 0.1 is not, since the comparison is strict.
    const bool simple = systematic > kCheckSystematicShare * limit;
    if (simple) {
      tooSimple.push_back(FormatText("%s %.3g", name, systematic));
      // Only the last flagged channel's model is kept, so the phrase names one model type for all
      // the channels it lists.
      tooSimpleModel = channel.model;
    }
    // Written as !(rms <= limit) so that a NaN RMS also counts as over the limit.
    if (!(stats.rms <= limit)) {
      overLimit.push_back(FormatText("%s %.3g", name, stats.rms));
    } else if (simple) {
      // Named below as what it is: the model, not the dots.
    } else if (stats.rms > kCheckRmsShare * limit) {
      // Scatter of the centroids about a model that the dots fix is no fault of the model.
      const double systematicUsed = SystematicResidual(channel.used);
      if (channel.uncertainty.computed) {
        // Example: systematic 0.6 with no σ gives 0.6, above 0.25 x 1 px, so the channel is named.
        const double modelError = std::hypot(systematicUsed, channel.uncertainty.coveredMax);
        if (modelError > kCheckModelErrorShare * limit) {
          nearLimit.push_back(FormatText("%s %.3g (systematic %.3g, projection σ up to %.3g)", name, stats.rms,
                                         systematicUsed, channel.uncertainty.coveredMax));
        }
      } else {
        nearLimit.push_back(FormatText("%s %.3g (systematic %.3g, projection σ not computed)", name, stats.rms,
                                       systematicUsed));
      }
    }
    if (stats.max > kCheckMaxFactor * limit && !simple) largeMax.push_back(FormatText("%s %.3g", name, stats.max));
    const int found = FoundDots(channel);
    // Example with the default shares: 400 used of 480 is below 0.9 x 480 = 432 but not below 240,
    // so CHECK; 400 of 1000 is below 500, so POOR.
    if (found > 0 && stats.count < shares.checkUsedShare * found) {
      (stats.count < shares.poorUsedShare * found ? fewUsed : someUnused)
          .push_back(FormatText("%s %d of %d", name, stats.count, found));
    }
    const int dropped = channel.extraction.wrongIdsDropped + channel.extraction.unconfirmedIdsDropped;
    // Example: 8 of 400 dropped exceeds 1 % (4) but not a share set to 2.5 % (10).
    if (found > 0 && dropped > shares.checkWrongIdShare * found) {
      wrongIds.push_back(FormatText("%s %d of %d", name, dropped, found));
    }
    const CrossValidation& halves = channel.crossValidation;
    if (halves.computed && halves.disagreementMax > kCheckHalfFitFactor * limit) {
      halvesDiffer.push_back(FormatText("%s %.3g", name, halves.disagreementMax));
    }
    if (params.enable_outlier_rejection && !simple) {
      int beyond = 0;
      // The bool adds 0 or 1, counting the used dots beyond the threshold.
      for (const ReportedDot& dot : channel.used) beyond += dot.Length() > params.outlier_error_threshold;
      if (beyond > 0) kept.push_back(FormatText("%s %d", name, beyond));
    }
  }

  // The order of the pushes below fixes the order of the reasons: POOR kinds first, then CHECK
  // kinds.
  std::vector<std::string> poor, check;
  if (!overLimit.empty()) {
    poor.push_back(FormatText("RMS above max_rms_residual %g px: ", limit) + Join(overLimit, ", ") + " px");
  }
  if (!fewUsed.empty()) {
    poor.push_back(FormatText("less than %g %% of the dots found used: ", 100 * shares.poorUsedShare) +
                   Join(fewUsed, ", "));
  }
  if (!tooSimple.empty()) {
    check.push_back(FormatText("the lens model %s is too simple for this lens (systematic residual ",
                               DistortionTypeName(tooSimpleModel)) +
                    Join(tooSimple, ", ") + " px): " +
                    (RicherModelTypes(tooSimpleModel).empty() ? std::string("no richer type to try; check the captures")
                                                              : "try " + RicherModelTypes(tooSimpleModel)));
  }
  if (!nearLimit.empty()) {
    check.push_back(FormatText("RMS above %g x max_rms_residual %g px with a model error (systematic residual and "
                               "projection σ) above %g x max_rms_residual: ",
                               kCheckRmsShare, limit, kCheckModelErrorShare) +
                    Join(nearLimit, ", ") + " px");
  }
  if (!largeMax.empty()) {
    check.push_back(FormatText("max residual above %g x max_rms_residual: ", kCheckMaxFactor) + Join(largeMax, ", ") +
                    " px");
  }
  if (!someUnused.empty()) {
    check.push_back(FormatText("less than %g %% of the dots found used: ", 100 * shares.checkUsedShare) +
                    Join(someUnused, ", "));
  }
  if (!wrongIds.empty()) {
    check.push_back(FormatText("more than %g %% of the dots found dropped as wrong IDs: ", 100 * shares.checkWrongIdShare) +
                    Join(wrongIds, ", "));
  }
  if (!kept.empty()) {
    check.push_back(FormatText("dots beyond outlier_error_threshold %g px left in the fit (max_outliers_to_reject "
                               "%d): ",
                               params.outlier_error_threshold, params.max_outliers_to_reject) +
                    Join(kept, ", "));
  }
  if (!halvesDiffer.empty()) {
    check.push_back(FormatText("half-fits on even and odd pattern IDs differ by more than %g x max_rms_residual in "
                               "the covered area: ",
                               kCheckHalfFitFactor) +
                    Join(halvesDiffer, ", ") + " px");
  }
  std::string patch;  // why the dots are too few to fit the display, or ""
  const bool greenFitted = report.channels[kGreenChannel].fitted;
  // Coverage of the display is judged on green alone; red and blue are measured against green's
  // share below.
  const double covered = greenFitted ? CoveredShare(report, kGreenChannel) : 0.0;
  if (greenFitted) {
    // A patch below minCoveredShare goes in front of every other POOR reason and also sets the
    // refusal text; MeasureCoverage runs only when this test passes.
    if (covered < shares.minCoveredShare) {
      patch = FormatText("the dots used cover %.1f %% of the display (at least %g %% is needed to fit it)",
                         100.0 * covered, 100 * shares.minCoveredShare);
      poor.insert(poor.begin(), FormatText("the dots cover %.1f %% of the display", 100.0 * covered));
    } else {
      const MeasuredCoverage coverage = MeasureCoverage(report);
      if (coverage.computed && coverage.lensShare < shares.checkLensMeasuredShare) {
        check.push_back(UnmeasuredRegions(coverage) +
                        FormatText(": the model is extrapolated there (%.0f %% of the area the lens shows measured, "
                                   "%.0f %% of the display); to measure it, photograph with a camera whose field of "
                                   "view reaches there (docs/capture-guide.md, \"Choosing the eyeball camera\")",
                                   100.0 * coverage.lensShare, 100.0 * coverage.displayShare));
      }
    }
  }

  // A colour that reaches less far than green is extrapolated where green is not.
  if (greenFitted) {
    std::vector<std::string> shortReach;
    for (int c : {kRedChannel, kBlueChannel}) {
      if (!report.channels[c].fitted) continue;
      const double own = CoveredShare(report, c);
      // Example: blue x scaled by 0.8 covers 0.8 of green's 1.0, below 0.9; red squeezed to
      // exactly 90 % is not below it.
      if (own < shares.checkChannelCoveredRatio * covered) {
        shortReach.push_back(FormatText("%s %.0f %%", kChannelNames[c], 100.0 * own));
      }
    }
    if (!shortReach.empty()) {
      check.push_back(FormatText("dots cover less than %g %% of the green dots' area (green %.0f %% of the display): ",
                                 100 * shares.checkChannelCoveredRatio, 100.0 * covered) +
                      Join(shortReach, ", ") + "; beyond, that colour is extrapolated");
    }
  }

  const ModelChange& change = report.previousModel;
  // Only the green channel's change decides this reason.
  if (change.compared && change.channels[kGreenChannel].rms > kCheckModelChangePixels) {
    check.push_back(FormatText("the picture moved %.3g px RMS (green) from the eye's previous calibration where both "
                               "saw dots: a changed headset, or captures of the other eye?",
                               change.channels[kGreenChannel].rms));
  }

  // Any POOR reason outranks any CHECK reason.
  verdict.quality = !poor.empty() ? "POOR" : !check.empty() ? "CHECK" : "GOOD";
  verdict.reasons = poor;
  verdict.reasons.insert(verdict.reasons.end(), check.begin(), check.end());
  // The RMS refusal takes precedence over the patch refusal; both end with Advice's hint.
  if (!overLimit.empty()) {
    verdict.refusal = FormatText("Calibration not saved: the residual RMS is above max_rms_residual %g px (", limit) +
                      Join(overLimit, ", ") + " px); " + Advice(report, params) + ".";
  } else if (!patch.empty()) {
    verdict.refusal = "Calibration not saved: " + patch + "; " + Advice(report, params) + ".";
  }
  return verdict;
}

std::string CalibrationQualityLine(const CalibrationReport& report) {
  std::string line = "Calibration quality: " + report.quality;
  // The refusal that follows names a degenerate fit's reasons.
  if (!report.degenerate.empty()) return line + " (the fit is degenerate)";
  // Reasons are joined in the order they are stored, which puts the POOR ones first.
  if (!report.qualityReasons.empty()) line += " (" + Join(report.qualityReasons, "; ") + ")";
  return line;
}

}  // namespace tessen
