// Cross-validation of a channel's final fit: is the model inside the measured area fixed by the
// dots, or would other dots of the same lens give another shape?
//
// The dots of the final fit are split by the parity of their pattern IDs (even / odd: two
// disjoint halves spread over the same area, since pattern IDs are not ordered by place alone),
// and the coefficients are fitted again on each half with everything else of the final fit held
// (focus, pctr, eye, model type, r2max, no outlier step). Reported:
//   disagreement  |A_even(p) - A_odd(p)| over the uncertainty grid's points inside the
//                 dot-covered area (covered_area.h), RMS and max, display pixels, with both
//                 half models as they would be saved (ModelAsSaved);
//   held-out      the residual of each half-fit at the other half's dots (each dot predicted by
//                 a fit that did not see it), RMS and max of the residual lengths.
// Two half-fits of a sound calibration differ by about twice the full fit's sigma
// (projection_uncertainty.h): each has half the dots, and their errors add.
#pragma once

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "calibration/report/report_record.h"

namespace tessen {

class ChannelSolve;

// The indices of `fit`'s loaded points whose pattern ID is even (halves[0]) or odd (halves[1]).
// The ID of point i is data.patternIds[fit.sourceIndex[i]]; without IDs, the source index.
void SplitByPatternId(const ChannelSolve& fit, const ChannelCorrespondences& data, std::vector<size_t> halves[2]);

// Fits both halves and fills `out`. False, with `error` (base/error.h), when a half has no
// more residual values than coefficients or its fit does not converge.
bool CrossValidateChannel(const ChannelSolve& fit, const ChannelCorrespondences& data,
                          const std::vector<cv::Point2f>& coveredArea, CrossValidation& out, std::string* error);

// For the report, after RecordChannelFit: prints the figures; a failure is a warning only.
void RecordCrossValidation(CalibrationReport& report, int channel, const ChannelSolve& fit,
                           const ChannelCorrespondences& data);

}  // namespace tessen
