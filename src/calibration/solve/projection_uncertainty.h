// How sure a channel's final fit is of where each display pixel's direction lies.
//
// The parameters θ of a channel are its geometry and model, 23 values in this order:
// focus (2), pctr (2), eye (3), coeffs (16) (channel_residual.h). Display pixel p shows,
// under θ, the camera-frame ray
//   r(p, θ) = R(-eye) (  (A.x - cx) / fx,  -(A.y - cy) / fy,  -1 ),   A = A(p; coeffs, pctr)
// (A the model's display position, channel_residual.h step 3, with the model's centre at pctr).
// "Where the model places p's direction" is that ray seen through the fitted pinhole θ0:
//   P(p, θ) = pinhole_θ0( R(eye0) r(p, θ) ),   so P(p, θ0) = A(p; θ0),
// in display pixels. Its covariance is C(p) = J Sigma J^T with J = dP/dθ (2 x 23, by automatic
// differentiation), and its 1 sigma the RMS of the two axes' standard deviations:
//   sigma(p) = sqrt(trace C(p) / 2)     display pixels,
// the figure a spread of fitted positions sqrt(sum |P_k - mean|^2 / (2 (N - 1))) estimates.
//
// Sigma is the Gauss-Newton covariance of the channel's residuals at the final solution,
//   Sigma = s^2 (J_r^T J_r)^+,   s^2 = SSR / (n - p)           (ceres::Covariance, DENSE_SVD),
// n the residual values, SSR their sum of squares, p the parameters that move a residual
// (columns of J_r not all zero). With the geometry free, J_r is that of the full residual
// (all 23 values): the final fit holds focus, pctr and eye from the green geometry fit, but
// they were estimated from the same kind of dots and their error moves the directions too,
// which the coefficients alone would hide (the check against the simulator's truth shows the
// coefficients' covariance alone at under half the observed spread). Directions the dots do
// not fix (a pseudo-inverse) get no variance.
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

constexpr int kChannelParameters = 23;  // focus 2, pctr 2, eye 3, coeffs 16

struct FitCovariance {
  double covariance[kChannelParameters * kChannelParameters] = {};  // Sigma, row-major
  double noiseVariance = 0;  // s^2, display pixels^2
  int residuals = 0;         // n
  int parameters = 0;        // p
};

// Which parameters Sigma covers: all 23, or the 16 coefficients alone (the rest of Sigma 0).
enum class FreeParameters { kGeometryAndCoefficients, kCoefficients };

// Sigma of `fit` at its current parameters, over all its loaded points. False, with `error`
// (base/error.h), when there are no more residual values than parameters or Ceres cannot
// compute the covariance.
bool ComputeFitCovariance(const ChannelSolve& fit, FreeParameters free, FitCovariance& out, std::string* error);

// sqrt(trace(J Sigma J^T) / 2) for a position with Jacobian `jacobian` (2 x 23, row-major).
double PositionSigma(const double jacobian[2 * kChannelParameters],
                     const double covariance[kChannelParameters * kChannelParameters]);

// The model of `fit` as the eye solve saves it: ExportModel, r2max = maxR2 in single precision,
// clampR2 unless DISTORT_BSPLINE.
DistortionModel ModelAsSaved(const ChannelSolve& fit);

// A(p) of `model` for display pixel (x, y) (rows downward) on a W x H display.
cv::Point2d ModelDisplayPosition(const DistortionModel& model, int W, int H, double x, double y);

// P(p, θ0) = A(p) of `fit`'s saved model at display pixel (x, y), and dP/dθ (2 x 23, row-major)
// into `jacobian`.
cv::Point2d DirectionPosition(const ChannelSolve& fit, double x, double y, double jacobian[2 * kChannelParameters]);

// sigma(p) of `fit` with covariance `cov` at display pixel (x, y).
double ProjectionSigma(const ChannelSolve& fit, const FitCovariance& cov, double x, double y);

// The grid spacing for a W x H display: about 100 intervals along its longer side.
int UncertaintyGridStep(int W, int H);

// Fills `map`: sigma at every grid point, the figures over the grid points inside `coveredArea`
// (covered_area.h), at the centre and at the corners.
void MapProjectionUncertainty(const ChannelSolve& fit, const FitCovariance& cov,
                              const std::vector<cv::Point2f>& coveredArea, UncertaintyMap& map);

// The eyeball camera's part. The camera points (x_c, y_c) were derived from the photographs with
// the fitted camera C0 (fit.camera); its intrinsics c (focal lengths, principal point, lens
// coefficients c0..c4) are uncertain by the covariance Sigma_c its file holds
// (CameraIntrinsics::covariance, from /calibratecamera). For each principal direction u_k of
// Sigma_c (eigenvalue l_k) the camera points are derived again from the same camera pixels with
// the camera moved to c0 +- sqrt(l_k) u_k; the fit's response is the Gauss-Newton step at θ0,
//   dθ_k = -(J_r^T J_r)^+ J_r^T (r_k+ - r_k-) / 2,    (J_r^T J_r)^+ = Sigma / s^2 of `fitCov`,
// and Sigma_cam = sum_k dθ_k dθ_k^T, the covariance of θ that the camera's error carries (a
// linearisation: the camera's errors are a hundredth of a pixel, far inside the fit's linear
// range). Its sigma(p) adds to the fit's in quadrature, sigma_total^2 = sigma_fit^2 + sigma_cam^2,
// the two being independent (board photographs and dot photographs). False, with `error`,
// when the camera holds no covariance.
bool ComputeCameraCovariance(const ChannelSolve& fit, const FitCovariance& fitCov, double out[kChannelParameters * kChannelParameters],
                             std::string* error);

// For the report: the uncertainty of channel `channel`'s final fit (geometry and coefficients),
// with the covered area of the dots RecordChannelFit recorded; with the camera's part and the
// sum when the camera file holds its covariance (the map's sigma the sum then). A covariance
// that cannot be computed is a warning only; the map stays not computed.
void RecordProjectionUncertainty(CalibrationReport& report, int channel, const ChannelSolve& fit);

}  // namespace tessen
