// The verdict on one eye's calibration, judged from its report record before the HMD file is
// written: GOOD, CHECK (usable, but look at the reasons) or POOR (do not trust it), and whether
// the fit may be saved at all.
//
// With L = "max_rms_residual" (display pixels), per fitted channel:
//   refused, POOR  the fit is degenerate (report.degenerate), or the channel's residual RMS is
//                  above L, or the green dots used cover less than kMinCoveredShare of the
//                  display (a fit of a patch: the model is not determined over the display);
//   POOR           the channel used less than kPoorUsedShare of the dots found in its all-dots
//                  capture (a wrong threshold or bad captures lost the rest);
//   CHECK          the systematic residual (below) of the final fit before its outlier step, or
//                  of its used dots, above kCheckSystematicShare L: "the lens model <type> is too
//                  simple for this lens (systematic residual ...): try <RicherModelTypes>"; the
//                  reasons it explains (RMS near the limit, a large max residual, dots beyond
//                  the outlier threshold) are then not given for that channel;
//   CHECK          RMS above kCheckRmsShare L while the model's own error is above
//                  kCheckModelErrorShare L (below); a used dot's residual above kCheckMaxFactor L;
//                  less than kCheckUsedShare of the found dots used; with outlier rejection on,
//                  used dots whose residual is beyond "outlier_error_threshold" (more outliers
//                  than "max_outliers_to_reject", or ones the re-solve left);
//   CHECK          with "cross_validate", the channel's two half-fits (even and odd pattern IDs)
//                  place some pixel of the dot-covered area more than kCheckHalfFitFactor L
//                  apart: which dots the fit saw changes the model by more than the residual
//                  the user accepts, so the model is not fixed by the dots;
//   CHECK          a red or blue fit whose dots used cover less than kCheckChannelCoveredRatio of
//                  the green dots' area (their convex hulls): beyond its own dots that colour is
//                  extrapolated where green is measured, and the colours part at the edge;
// and for the eye: CHECK when the green dots used cover less than kCheckLensMeasuredShare of the
// area the lens shows (covered_area.h MeasureCoverage), naming the display's edge bands no dot
// reached: the model is extrapolated there; CHECK when the eye held
// a model before and the new green model puts the picture more than kCheckModelChangePixels RMS
// away from it in the area both measured (report.previousModel): the headset changed, or the
// captures are of the other eye.
//
// The model's error. A residual r_i = s(p_i) + e_i holds what the model cannot follow, s (a field
// that neighbouring dots share), and the scatter of the dots' centroids e_i (camera noise:
// independent from dot to dot, mean 0). Scatter alone, however large, moves the fitted model
// only by its projection uncertainty sigma(p) (solve/projection_uncertainty.h: the covariance of
// the fit's parameters carried to each display pixel, which grows with the scatter and falls
// with the number of dots). So a display pixel's direction is off by about
//   model error = sqrt(systematic^2 + sigma_max^2),
// systematic = SystematicResidual (the RMS of s) and sigma_max the largest sigma inside the
// covered area. A residual RMS above kCheckRmsShare L is CHECK only when this is above
// kCheckModelErrorShare L (or sigma was not computed): faint, noisy dots about a model they fix
// well are GOOD, a model that does not fit (systematic residuals) or that its dots leave loose
// (large sigma) is not. The refusal above L stays: the user's limit on the residual itself.
// Channels without found dots (red and blue of a green-only calibration) are judged on their
// decoded dots. A degenerate fit's reasons are its own; the others are one per kind, naming the
// channels with their figures ("RMS above max_rms_residual 1 px: green 852, blue 857 px").
#pragma once

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "calibration/report/report_record.h"

namespace tessen {

struct CalibrationParams;

// kMinCoveredShare, kCheckLensMeasuredShare, kPoorUsedShare, kCheckUsedShare, kCheckChannelCoveredRatio
// and kCheckWrongIdShare above are the settings "min_covered_share", "check_lens_measured_share",
// "poor_used_share", "check_used_share", "check_channel_covered_ratio" and "check_wrong_id_share"
// of the parameters' "extraction" (ExtractionSettings): what a rig's view and its dots' losses
// allow. The rest are shares of the user's own limit L, or follow from the figures' statistics.
constexpr double kCheckRmsShare = 0.5;
// A systematic residual (SystematicResidual) above this share of max_rms_residual, measured on the
// final fit's dots before its outlier step, names the lens model as too simple for the lens.
constexpr double kCheckSystematicShare = 0.1;
constexpr double kCheckModelErrorShare = 0.25;
constexpr int kSystematicNeighbours = 8;
constexpr double kCheckMaxFactor = 5.0;
constexpr double kCheckHalfFitFactor = 1.0;
// Two calibrations of the same eye agree to hundredths of a pixel where both saw dots; a pixel is
// far beyond that and well below what a capture of the other eye gives.
constexpr double kCheckModelChangePixels = 1.0;
// The share of a channel's found dots lost to ID errors (parity, duplicate IDs, multiple
// matches, IDs beyond the pattern) above which the dot threshold is suspected to let noise in.
constexpr double kNoisyIdShare = 0.1;

struct CalibrationVerdict {
  std::string quality = "GOOD";      // "GOOD", "CHECK" or "POOR"
  std::vector<std::string> reasons;  // short phrases, the worst first
  std::string refusal;               // why the fit must not be saved and what to check; "" when it may be saved
};

// The part of the residuals that neighbouring dots share, display pixels: with m_i the mean
// residual of the kSystematicNeighbours dots nearest to dot i (display positions; itself left
// out),
//   systematic = sqrt(max(0, mean_i (r_i . m_i))).
// Write r_i = s(p_i) + e_i, s a field that varies little between neighbours (what the model
// cannot follow) and e_i independent scatter of mean 0 (finding the centroids): the e of
// different dots are uncorrelated, so E[r_i . m_i] = E[s^2] and the figure estimates the RMS of
// s whatever the scatter is; only its noise grows with it, about sigma^2 / sqrt(n k) in the
// square for n dots of scatter sigma (0.1 px at sigma 0.8 px and a thousand dots). 0 for
// kSystematicNeighbours dots or fewer.
double SystematicResidual(const std::vector<ReportedDot>& dots);

// m_i of SystematicResidual for every dot: the mean residual (display pixels) of its
// kSystematicNeighbours nearest dots by position (x, y, in any one unit), itself left out; NaN for
// a dot whose place or residual is not finite, and for every dot when there are
// kSystematicNeighbours dots or fewer.
std::vector<cv::Point2d> NeighbourMeanResiduals(const std::vector<ReportedDot>& dots);

// The residual each dot's neighbours predict for it: a plane fitted (least squares, each axis)
// to the residuals of its kTrendNeighbours nearest dots over their places, evaluated at the dot;
// it follows a residual field that grows towards the edge of the dots, where a mean would lag.
// NaN as in NeighbourMeanResiduals.
constexpr int kTrendNeighbours = 12;
std::vector<cv::Point2d> NeighbourTrendResiduals(const std::vector<ReportedDot>& dots);

// The distortion types to try when `type` is too simple for a lens, richest last, e.g.
// "DISTORT_POLY3, DISTORT_DPOLY3" for DISTORT_POLY2; "" for DISTORT_BSPLINE, the richest.
std::string RicherModelTypes(Distortion_Type type);

CalibrationVerdict JudgeCalibration(const CalibrationReport& report, const CalibrationParams& params);

// "Calibration quality: GOOD", or "Calibration quality: CHECK (<reason>; <reason>)" from the
// report's quality and reasons; "Calibration quality: POOR (the fit is degenerate)" for a
// degenerate fit, whose refusal names the reasons.
std::string CalibrationQualityLine(const CalibrationReport& report);

}  // namespace tessen
