// Whether a converged eye fit can be a headset's at all.
//
// The least-squares fit can converge to a geometry no headset has, with a small residual: when
// the dots' IDs do not belong to the dots the camera saw (the capture folder holds another
// pattern, or captures of two sets, or bit captures out of order) it can shrink the display
// pinhole to a point (focal length ~0, the model squeezing every dot onto the centre), and a
// pattern mirrored left/right fits as well as the right one with a negative focal length. Such
// a fit must not be saved; these rules name what is wrong with it.
#pragma once

#include <string>
#include <vector>

#include "distortion/camera_intrinsics.h"

namespace tessen {

struct CalibrationReport;
struct ChannelCorrespondences;
struct EyeCalibration;

// A headset's eye looks at its display nearly square on: the fitted rotation from the eyeball
// camera to the display stays well within this (degrees).
constexpr double kMaxEyeRotationDegrees = 45.0;
// Through the fitted pinhole, the camera rays of the dots span, on each display axis, what the
// pattern's dots span times the lens's scale; no headset lens scales the display by this much
// or by its inverse.
constexpr double kMaxLensSpanScale = 4.0;
// A fit whose RMS residual is below kCollapsedRms display pixels although it used less than
// kCollapsedUsedShare of the dots found has fitted a few dots it chose, not the display.
constexpr double kCollapsedRms = 0.01;
constexpr double kCollapsedUsedShare = 0.5;

// The reasons the fit is degenerate, each a phrase ("the display is mirrored: ..."); empty for
// a sound fit. From the report record: the green pinhole fx, fy, cx, cy and the eye rotation,
// each fitted channel's used dots, maxR2 and extraction counts (baseDots, the found dots); from
// `eye` the channel models as fitted; `green` and `camera` give the dots' camera rays.
//   1. the eye rotation's angle |eye| above kMaxEyeRotationDegrees (or not finite).
//   2. fx or fy zero or not finite: not a positive number.
//   3. span: with B_i the green dot i's camera ray through the pinhole (display pixels) and P_i
//      its pattern position, s(v) = sqrt(mean (v_i - mean v)^2) per axis; implausible when
//      s(B.x) / s(P.x) or s(B.y) / s(P.y) is outside [1 / kMaxLensSpanScale, kMaxLensSpanScale]
//      or not finite (at least two dots).
//   4. otherwise fx or fy negative: mirrored.
// Only when none of these holds (a pinhole gone wrong drags the models along), one reason each,
// naming the channels:
//   5. a fitted channel model that is not finite and strictly increasing (CheckRadialProfile)
//      from its centre out to the dots' radius sqrt(maxR2);
//   6. a channel whose RMS residual is below kCollapsedRms while it used less than
//      kCollapsedUsedShare of its found dots (of its decoded dots when none were counted).
std::vector<std::string> DegenerateFitReasons(const CalibrationReport& report, const EyeCalibration& eye,
                                              const ChannelCorrespondences& green, const CameraIntrinsics& camera);

}  // namespace tessen
