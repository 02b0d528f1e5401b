/*
 * Fills a CalibrationReport from channel fits: the display size, pinhole, eye rotation and
 * optional eye-to-head angles come from the green fit, and each channel gets its model, centre and
 * the residual of each dot it used and each it left out. Every residual is the difference A - B of
 * the two points ChannelPrediction gives at a fit's residual point. Rejected dots are loaded one
 * at a time into a copy of the fit with its correspondences cleared, so they are measured against
 * the same final model as the used dots.
 */
#include "calibration/solve/report_recording.h"

#include "base/angle_axis.h"
#include "calibration/report/calibration_verdict.h"
#include "calibration/solve/channel_residual.h"
#include "calibration/solve/channel_solve.h"

namespace tessen {

namespace {

// The residual of the fit's model at the point `fit` holds at `index`.
void Residual(const ChannelSolve& fit, size_t index, double& rx, double& ry) {
  double A[2], B[2];
  ChannelPrediction(fit.ResidualPoint(index), fit.focus, fit.pctr, fit.eye, fit.coeffs, A, B);
  rx = A[0] - B[0];
  ry = A[1] - B[1];
}

ReportedDot DotOf(const ChannelCorrespondences& data, size_t index) {
  ReportedDot dot;
  // A dot with no id at its index is reported with patternId -1.
  dot.patternId = index < data.patternIds.size() ? data.patternIds[index] : -1;
  dot.x = data.patternPoints[index].x;
  dot.y = data.patternPoints[index].y;
  return dot;
}

}  // namespace

void RecordDisplayFit(CalibrationReport& report, const ChannelSolve& green, const double* eyeToHeadEuler) {
  report.displayWidth = green.W;
  report.displayHeight = green.H;
  report.fx = green.focus[0];
  report.fy = green.focus[1];
  report.cx = green.pctr[0];
  report.cy = green.pctr[1];
  report.eyeRotationDegrees = AngleAxisAngle(green.eye) * kDegreesPerRadian;
  AngleAxisAxis(green.eye, report.eyeRotationAxis);
  report.hasEyeToHead = eyeToHeadEuler != nullptr;
  for (int i = 0; i < 3; ++i) report.eyeToHeadEulerDegrees[i] = eyeToHeadEuler ? eyeToHeadEuler[i] : 0.0;
}

double FitSystematicResidual(const ChannelSolve& fit) {
  std::vector<ReportedDot> dots(fit.patternPoints.size());
  for (size_t i = 0; i < dots.size(); ++i) {
    dots[i].x = fit.patternPoints[i].x;
    dots[i].y = fit.patternPoints[i].y;
    Residual(fit, i, dots[i].rx, dots[i].ry);
  }
  return SystematicResidual(dots);
}

void RecordChannelFit(CalibrationReport& report, int channel, const ChannelSolve& fit,
                      const ChannelCorrespondences& data) {
  ChannelReport& c = report.channels[channel];
  // Resetting first keeps dots from an earlier record of this channel out of the new lists.
  c = ChannelReport();
  c.fitted = true;
  c.model = fit.type;
  c.dotsDecoded = static_cast<int>(data.patternPoints.size());
  c.maxR2 = fit.maxR2;
  c.centreX = fit.pctr[0];
  c.centreY = fit.pctr[1];

  // Fit point i maps to data point sourceIndex[i] only when the two lists have the same length;
  // otherwise fit point i is taken as data point i.
  const bool indexed = fit.sourceIndex.size() == fit.patternPoints.size();
  std::vector<bool> used(data.patternPoints.size(), false);
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    const size_t source = indexed ? fit.sourceIndex[i] : i;
    // A source index beyond the data is skipped and so never marks a data point as used.
    if (source >= data.patternPoints.size()) continue;
    ReportedDot dot = DotOf(data, source);
    Residual(fit, i, dot.rx, dot.ry);
    c.used.push_back(dot);
    used[source] = true;
  }

  // The rejected dots, measured against the final model as the used ones are.
  ChannelSolve probe = fit;
  probe.ClearCorrespondences();
  // The loop also stops at the shorter imagePoints list, so every point it adds has both halves.
  for (size_t source = 0; source < used.size() && source < data.imagePoints.size(); ++source) {
    if (used[source]) continue;
    probe.AddCorrespondences({data.patternPoints[source]}, {data.imagePoints[source]});
    ReportedDot dot = DotOf(data, source);
    // The point just added is the probe's last, so its residual is taken there.
    Residual(probe, probe.patternPoints.size() - 1, dot.rx, dot.ry);
    c.outliers.push_back(dot);
  }
}

}  // namespace tessen
