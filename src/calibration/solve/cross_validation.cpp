/*
 * Cross-validates one channel's final fit by splitting its dots into two halves by pattern-ID
 * parity and refitting only the coefficients on each half. It then measures how far the two
 * half-models disagree inside the covered area, and how well each half predicts the dots it did
 * not see. SplitByPatternId yields index lists into the fit's points. HalfOf turns each list into
 * a copy of the full fit holding just those dots, so geometry and model type carry over unchanged.
 * RecordCrossValidation wraps CrossValidateChannel for the report and prints a failure as a
 * warning.
 */
#include "calibration/solve/cross_validation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "calibration/report/covered_area.h"
#include "calibration/solve/channel_residual.h"
#include "calibration/solve/channel_solve.h"
#include "calibration/solve/projection_uncertainty.h"

namespace tessen {

namespace {

// Root mean square and maximum of a running set of lengths.
struct LengthStats {
  double sumSquares = 0, max = 0;
  int count = 0;
  void Add(double length) {
    sumSquares += length * length;
    max = std::max(max, length);
    ++count;
  }
  // With nothing added the RMS is 0 instead of a division by zero; lengths 3 and 4 give sqrt((9 +
  // 16) / 2) ≈ 3.54 and max 4.
  double Rms() const { return count ? std::sqrt(sumSquares / count) : 0.0; }
};

// The copy keeps every setting of the final fit; only the correspondences are replaced, in the
// order of `indices`. A point's sourceIndex is carried only if the full fit has one for it.
ChannelSolve HalfOf(const ChannelSolve& fit, const std::vector<size_t>& indices) {
  ChannelSolve half = fit;
  half.ClearCorrespondences();
  for (size_t i : indices) {
    half.patternPoints.push_back(fit.patternPoints[i]);
    half.cameraPoints.push_back(fit.cameraPoints[i]);
    if (i < fit.sourceIndex.size()) half.sourceIndex.push_back(fit.sourceIndex[i]);
  }
  return half;
}

}  // namespace

void SplitByPatternId(const ChannelSolve& fit, const ChannelCorrespondences& data, std::vector<size_t> halves[2]) {
  halves[0].clear();
  halves[1].clear();
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    // Two fallbacks: a point with no source index uses its own index, and a source with no pattern
    // ID uses the source index as its ID. With sourceIndex {0, 2, 3, 5} and IDs equal to source
    // order, points 0 and 1 go to halves[0] and points 2 and 3 go to halves[1].
    const size_t source = i < fit.sourceIndex.size() ? fit.sourceIndex[i] : i;
    const long id = source < data.patternIds.size() ? data.patternIds[source] : static_cast<long>(source);
    // A negative odd ID gives id % 2 == -1 in C++, which is not 0, so it still lands in halves[1].
    halves[id % 2 == 0 ? 0 : 1].push_back(i);
  }
}

bool CrossValidateChannel(const ChannelSolve& fit, const ChannelCorrespondences& data,
                          const std::vector<cv::Point2f>& coveredArea, CrossValidation& out, std::string* error) {
  // Resetting first means a failing return leaves a default result, not figures from an earlier
  // call.
  out = CrossValidation();
  std::vector<size_t> halves[2];
  SplitByPatternId(fit, data, halves);
  out.dotsEven = static_cast<int>(halves[0].size());
  out.dotsOdd = static_cast<int>(halves[1].size());

  ChannelSolve fits[2] = {HalfOf(fit, halves[0]), HalfOf(fit, halves[1])};
  DistortionModel models[2];
  for (int h = 0; h < 2; ++h) {
    FitCovariance cov;
    // The same test the uncertainty makes: a half with too few dots has no determined model.
    if (!ComputeFitCovariance(fits[h], FreeParameters::kCoefficients, cov, error)) return false;
    if (!fits[h].Solve(SolveType::kCoeffsOnly, 0.0, false, error)) return false;
    fits[h].maxR2 = fit.maxR2;  // both halves clamped where the full model is
    models[h] = ModelAsSaved(fits[h]);
  }

  LengthStats disagreement;
  // The grid step comes from the uncertainty code, so both reports sample the same display pixels.
  const int step = UncertaintyGridStep(fit.W, fit.H);
  for (int y = 0; y < fit.H; y += step) {
    for (int x = 0; x < fit.W; x += step) {
      if (!InsideCoveredArea(coveredArea, x, y)) continue;
      const cv::Point2d d = ModelDisplayPosition(models[0], fit.W, fit.H, x, y) -
                            ModelDisplayPosition(models[1], fit.W, fit.H, x, y);
      disagreement.Add(std::hypot(d.x, d.y));
    }
  }
  LengthStats heldOut;
  for (int h = 0; h < 2; ++h) {
    // Half-fit h predicts each dot of the other half. The indices refer to the full fit, so each
    // dot is counted once, with the full fit's focus, pctr and eye but only that half's
    // coefficients.
    for (size_t i : halves[1 - h]) {
      double r[2];
      ChannelResidual(fit.ResidualPoint(i), fit.focus, fit.pctr, fit.eye, fits[h].coeffs, r);
      heldOut.Add(std::hypot(r[0], r[1]));
    }
  }
  // If no grid point falls inside the covered area, the count is 0 and both disagreement figures
  // are 0.
  out.coveredPoints = disagreement.count;
  out.disagreementRms = disagreement.Rms();
  out.disagreementMax = disagreement.max;
  out.heldOutRms = heldOut.Rms();
  out.heldOutMax = heldOut.max;
  out.computed = true;
  return true;
}

void RecordCrossValidation(CalibrationReport& report, int channel, const ChannelSolve& fit,
                           const ChannelCorrespondences& data) {
  ChannelReport& c = report.channels[channel];
  std::printf("Cross-validation of the %s channel, its dots split by even and odd pattern ID:\n",
              fit.channelName.c_str());
  std::string error;
  // The covered area is built from c.used, which this code reads from the report, so the channel's
  // fit record has to be there first.
  if (!CrossValidateChannel(fit, data, CoveredArea(c.used, fit.H), c.crossValidation, &error)) {
    std::printf("WARNING:  No cross-validation for the %s channel: %s.\n", fit.channelName.c_str(), error.c_str());
    return;
  }
  const CrossValidation& v = c.crossValidation;
  std::printf("    %d and %d dots; the half-fits differ by RMS %.3f, max %.3f px in the covered area; "
              "held-out residual RMS %.3f, max %.3f px\n",
              v.dotsEven, v.dotsOdd, v.disagreementRms, v.disagreementMax, v.heldOutRms, v.heldOutMax);
}

}  // namespace tessen
