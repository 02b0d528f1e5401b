// How sure a channel's final fit is of where each display pixel's direction lies.
//
// The final fit of a channel (eye_solve.cpp) frees only the 16 coefficients c; focus, pctr and
// eye are held from the green geometry fit. Its model places display pixel p at A(p, c), the
// position in the ideal pinhole's image (display pixels) of the direction that p shows
// (channel_residual.h, step 3). With the fit's residual Jacobian J_r (n residual values x 16,
// without the loss function) and its residual noise
//   s^2 = SSR / (n - p),   SSR = sum of the squared residual values at the solution,
//                          p = the coefficients the model uses (columns of J_r not all zero),
// the coefficients' covariance is the Gauss-Newton one,
//   Sigma = s^2 (J_r^T J_r)^+           (ceres::Covariance, DENSE_SVD, pseudo-inverse),
// and the position's covariance at p is C(p) = J_A Sigma J_A^T, J_A = dA/dc (2 x 16, by
// automatic differentiation of the distortion evaluation). Its 1 sigma is the RMS of the two
// axes' standard deviations:
//   sigma(p) = sqrt(trace C(p) / 2)     display pixels,
// the figure a spread of fitted positions sqrt(sum |A_k - mean|^2 / (2 (N - 1))) estimates.
//
// Plain residuals, not the Cauchy-robustified ones, both in J_r and in SSR: the fit's noise is
// far inside the loss's scale, where the two agree, and outliers beyond it have been rejected;
// a dot left in with a large residual then widens sigma rather than hiding.
//
// A(p) is evaluated with the model as it is saved: clampR2 for every type but DISTORT_BSPLINE
// and r2max the fit's maxR2 in single precision, so beyond the dots sigma follows what
// predistortion will use.
#pragma once

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

#include "calibration/report/report_record.h"
#include "distortion/distortion_model.h"

namespace tessen {

class ChannelSolve;

struct CoefficientCovariance {
  double covariance[16 * 16] = {};  // Sigma, row-major
  double noiseVariance = 0;         // s^2, display pixels^2
  int residuals = 0;                // n
  int parameters = 0;               // p
};

// Sigma of the coefficients-only fit `fit` at its current coefficients, over all its loaded
// points. False, with `error` (base/error.h), when there are no more residual values than
// parameters or Ceres cannot compute the covariance.
bool ComputeCoefficientCovariance(const ChannelSolve& fit, CoefficientCovariance& out, std::string* error);

// sqrt(trace(J Sigma J^T) / 2) for a position with Jacobian `jacobian` (2 x 16, row-major) with
// respect to the coefficients.
double PositionSigma(const double jacobian[2 * 16], const double covariance[16 * 16]);

// The model of `fit` as the eye solve saves it: ExportModel, r2max = maxR2 in single precision,
// clampR2 unless DISTORT_BSPLINE.
DistortionModel ModelAsSaved(const ChannelSolve& fit);

// A(p) of `model` for display pixel (x, y) (rows downward) on a W x H display, and its Jacobian
// with respect to the model's 16 coefficients (2 x 16, row-major) when `jacobian` is not null.
cv::Point2d ModelDisplayPosition(const DistortionModel& model, int W, int H, double x, double y,
                                 double* jacobian = nullptr);

// sigma(p) of `model` with coefficient covariance `cov` at display pixel (x, y).
double ProjectionSigma(const DistortionModel& model, const CoefficientCovariance& cov, int W, int H, double x,
                       double y);

// The grid spacing for a W x H display: about 100 intervals along its longer side.
int UncertaintyGridStep(int W, int H);

// Fills `map` from the model and covariance: sigma at every grid point, the figures over the
// grid points inside `coveredArea` (covered_area.h), at the centre and at the corners.
void MapProjectionUncertainty(const DistortionModel& model, const CoefficientCovariance& cov, int W, int H,
                              const std::vector<cv::Point2f>& coveredArea, UncertaintyMap& map);

// For the report: the uncertainty of channel `channel`'s final fit, with the covered area of
// the dots RecordChannelFit recorded. A covariance that cannot be computed is a warning only;
// the map stays not computed.
void RecordProjectionUncertainty(CalibrationReport& report, int channel, const ChannelSolve& fit);

}  // namespace tessen
