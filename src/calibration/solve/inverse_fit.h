// The inverse of a display's green distortion model, fitted as a 16-point B-spline.
//
// A free function rather than a member of DistortionModel, so that the distortion record stays
// free of the least-squares library.
#pragma once

#include <string>

#include "distortion/distortion_model.h"

namespace tessen {

struct EyeCalibration;

// Fits `inverse` so that inverse(forward(t)) = t on the forward model's radial profile.
//
// F(r) is the y the forward model gives for the offset (0, r) from its centre (its own
// clampR2). Spline domain: r0 = sqrt(forward.r2max), e = F(r0), and R with F(R) = e (R = r0 up
// to the tolerance) is found by a secant search from r = e with a fixed step of 0.001 (at most
// 63 steps, done when |e - F(r)| <= 2.8935185185185186e-05). The fit takes 160 samples
// t_j = centre + (0, j R / 159), s_j = forward(t_j), and asks the inverse to map s_j to t_j (20
// Levenberg-Marquardt iterations, progress on standard output).
//
// Beyond e the inverse's own clamp keeps the edge factor, exactly as the clamped forward model
// does beyond r0; a domain reaching further out would put the clamp's slope kink inside the
// spline, which then rings inside the dots' radius.
//
// On success `inverse` is DISTORT_BSPLINE, 16 control points, r2max = e^2, the forward model's
// centre, the fitted coefficients, clampR2 true. Returns false with `error` (base/error.h), one
// error line, when
//   - the forward model has no positive finite r2max, or the guard-band search did not
//     converge: `inverse` untouched;
//   - the fit did not converge (the iteration limit included): `inverse` = a default record.
bool FitInverseDistortion(const DistortionModel& forward, DistortionModel& inverse, std::string* error);

// A green model still carrying the record's default r2max of 16.0 was never given a radius:
// prints "WARNING:  No r2max, using undistort_r2_cutoff.\n" and sets eye.distortion.r2max to
// eye.undistort_r2_cutoff. Any other r2max is left alone. Run before FitInverseDistortion.
void ApplyMissingR2maxGuard(EyeCalibration& eye);

}  // namespace tessen
