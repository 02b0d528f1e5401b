/*
 * Simulates an eyeball camera's capture set for one headset eye from a CaptureSetup.
 * LoadCaptureSetup fills the setup from the parameter, pattern, camera and headset files.
 * SimulateCapture first computes, for each colour channel, where each pattern dot lands (display
 * model, eye pinhole and rotation, then the camera's undistorted and distorted images) and which
 * dots extraction should find; it then renders that channel's black frame, all-dots capture and
 * bit captures. WriteCapturePattern and WriteChannelCaptures store the pattern and the images
 * under the names extraction reads. Every random stream is keyed by MixSeed of setup.seed with a
 * stream key, and with the channel or capture index where one applies.
 */
#include "calibration/simulation/capture_simulator.h"

#include <ceres/rotation.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/colour_channel.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/image_file.h"
#include "base/path.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/photo_realism_json.h"
#include "calibration/solve/channel_residual.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

// Keys that keep the random streams of a set apart.
constexpr uint64_t kDarkLevelStream = 0xDA7C;
constexpr uint64_t kNoiseStream = 0x5EED;
constexpr uint64_t kShakeStream = 0x5A4E;
constexpr uint64_t kRollStream = 0x2011;
constexpr uint64_t kHotPixelStream = 0x407;
// The extraction's radius for pairing a bit dot with a base dot, undistorted pixels.
constexpr double kMatchRadius = 10.0;

// Where the camera's model stops growing outward along the radius through (x, y) from its
// centre, distorted positions would fold back over nearer ones: a real lens shows nothing there.
bool CameraModelFolds(const DistortionModel& model, double x, double y) {
  // Compares the distorted radius at (x, y) with that of a point 0.01 % further out on the same
  // ray; if the radius does not grow, the model folds there. A NaN radius also counts as folding,
  // while the centre itself never does.
  const double dx = x - model.center_x, dy = y - model.center_y;
  double nearX = x, nearY = y;
  double farX = model.center_x + dx * 1.0001, farY = model.center_y + dy * 1.0001;
  ApplyDistortion(model, nearX, nearY);
  ApplyDistortion(model, farX, farY);
  const double nearR = std::hypot(nearX - model.center_x, nearY - model.center_y);
  const double farR = std::hypot(farX - model.center_x, farY - model.center_y);
  return !(farR > nearR) && (dx != 0.0 || dy != 0.0);
}

// Takes the visible flag from dots that another drawn dot crowds: closer than `matchReach` in
// the undistorted image (the extraction pairs bit dots with base dots within 10 pixels there)
// or than `mergeReach` in the camera image (their spots run into one component).
void DropCrowdedDots(ChannelTruth& channel, double matchReach, double mergeReach) {
  // Only drawn dots can crowd or be crowded; a drawn dot that is already not visible still crowds
  // its neighbours.
  std::vector<size_t> drawn;
  for (size_t i = 0; i < channel.dots.size(); ++i) {
    if (channel.dots[i].drawn) drawn.push_back(i);
  }
  std::vector<char> crowded(channel.dots.size(), 0);
  // One sweep along x per image: sorted by x, a pair can be closer than `reach` only while
  // their x differ by less.
  auto sweep = [&](cv::Point2d SimulatedDot::*position, double reach) {
    // Each sweep re-sorts `drawn` by its own position; the member pointer selects the undistorted
    // or the rendered point.
    std::sort(drawn.begin(), drawn.end(), [&](size_t a, size_t b) {
      return (channel.dots[a].*position).x < (channel.dots[b].*position).x;
    });
    for (size_t k = 0; k < drawn.size(); ++k) {
      const cv::Point2d a = channel.dots[drawn[k]].*position;
      for (size_t n = k + 1; n < drawn.size(); ++n) {
        const cv::Point2d b = channel.dots[drawn[n]].*position;
        if (b.x - a.x >= reach) break;
        // Both dots of a close pair are marked.
        if (cv::norm(a - b) < reach) crowded[drawn[k]] = crowded[drawn[n]] = 1;
      }
    }
  };
  sweep(&SimulatedDot::undistorted, matchReach);
  sweep(&SimulatedDot::rendered, mergeReach);
  // The count drops only for dots that are still visible, so a dot crowded in both images, or one
  // that was never visible, is subtracted once at most.
  for (size_t i = 0; i < channel.dots.size(); ++i) {
    if (crowded[i] && channel.dots[i].visible) {
      channel.dots[i].visible = false;
      --channel.visibleCount;
    }
  }
}

// A margin m keeps p at least m pixels inside the centres of the edge pixels; a negative margin
// reaches past them, and -0.5 reaches the pixels' outer edges.
bool Inside(const cv::Point2d& p, double width, double height, double margin) {
  return p.x >= margin && p.y >= margin && p.x <= width - 1 - margin && p.y <= height - 1 - margin;
}

}  // namespace

// The channel's pinhole centre is the eye's principal point less that channel's subpixel offset,
// in display pixels.
void SimulatedEye::ChannelCentre(int channel, double centre[2]) const {
  centre[0] = pctr[0] - subpixelOffsets[channel][0];
  centre[1] = pctr[1] - subpixelOffsets[channel][1];
}

// Every value is checked before any output is written, so focus and pctr are left unchanged on
// failure; a zero focus is rejected because PatternDotToCamera divides by it.
bool DisplayPinholeFromIntrinsics(const Matrix33f& intrinsics, int W, int H, double focus[2], double pctr[2]) {
  if (W <= 0 || H <= 0) return false;
  const DisplayPinhole pinhole = DisplayFrame{W, H}.PinholeOfIntrinsics(intrinsics);
  for (int i = 0; i < 2; ++i) {
    if (!std::isfinite(pinhole.focus[i]) || !std::isfinite(pinhole.pctr[i]) || pinhole.focus[i] == 0.0) return false;
  }
  for (int i = 0; i < 2; ++i) {
    focus[i] = pinhole.focus[i];
    pctr[i] = pinhole.pctr[i];
  }
  return true;
}

// The eye is built in a local and copied out only on success, so `out` keeps its old contents if
// the intrinsics are rejected; the eye rotation and the subpixel offsets come from the parameters,
// not from the calibration.
bool MakeSimulatedEye(const EyeCalibration& eye, const CalibrationParams& params, int W, int H, SimulatedEye& out) {
  SimulatedEye made;
  if (!DisplayPinholeFromIntrinsics(eye.intrinsics, W, H, made.focus, made.pctr)) return false;
  for (int i = 0; i < 3; ++i) made.eye[i] = params.eyeball_rotation_estimate[i];
  for (int c = 0; c < 3; ++c) {
    made.subpixelOffsets[c][0] = params.subpixel_offsets[c][0];
    made.subpixelOffsets[c][1] = params.subpixel_offsets[c][1];
  }
  for (int c = 0; c < kChannelCount; ++c) made.models[c] = eye.model(Channel(c));
  out = made;
  return true;
}

// Places each channel's distortion centre at its pinhole centre, converted to the model's
// normalised display coordinates; call it again after changing pctr or subpixelOffsets.
void SetModelCentresFromPinholes(SimulatedEye& eye, int W, int H) {
  for (int c = 0; c < 3; ++c) {
    double centre[2];
    eye.ChannelCentre(c, centre);
    DisplayFrame{W, H}.ToNormalized(centre[0], centre[1], eye.models[c].center_x, eye.models[c].center_y);
  }
}

bool PatternDotToCamera(const SimulatedEye& eye, int channel, const cv::Point2d& patternPoint, int W, int H,
                        double& xc, double& yc) {
  double x, y;
  // The pattern pixel is normalised, distorted by the channel's display model with r^2 left
  // unclamped, and turned back into display pixels.
  NormalisePatternPoint(patternPoint.x, patternPoint.y, W, H, x, y);
  const DistortionModel& model = eye.models[channel];
  const double modelCentre[2] = {model.center_x, model.center_y};
  PolyDistorter<double>(model.type, model.nSplineCtrlPts, model.r2max, /*clampR2=*/false, x, y, model.coeffs,
                        modelCentre);
  double ax, ay;
  DisplayFrame{W, H}.ToPixels(x, y, ax, ay);

  double centre[2];
  eye.ChannelCentre(channel, centre);
  // The ray leaves the pinhole along -z with y pointing up, so display y, which grows downward, is
  // negated.
  const double ray[3] = {(ax - centre[0]) / eye.focus[0], -(ay - centre[1]) / eye.focus[1], -1.0};
  const double inverse[3] = {-eye.eye[0], -eye.eye[1], -eye.eye[2]};
  double camera[3];
  // Rotating by the negated angle-axis vector undoes the eye's rotation and takes the ray into the
  // camera frame.
  ceres::AngleAxisRotatePoint(inverse, ray, camera);
  // Only rays with negative z face the camera; a z of zero or NaN fails too.
  if (!(camera[2] < 0.0)) return false;
  xc = camera[0] / -camera[2];
  // Dividing y by the negative z, rather than by -z, turns y back to image-down: camera point
  // (0.1, 0.2, -1) gives xc = 0.1 and yc = -0.2.
  yc = camera[1] / camera[2];
  return std::isfinite(xc) && std::isfinite(yc);
}

std::array<ChannelTruth, 3> ComputeCaptureTruth(const CaptureSetup& setup) {
  const CameraIntrinsics& cam = setup.camera;
  const int W = setup.pattern.width, H = setup.pattern.height;
  // Moves the principal point from the larger undistorted image to the camera image, both centred
  // alike: width 640, undist_width 800 and center_x 400 give cxc = 320.
  const double cxc = cam.center_x - (cam.undist_width - cam.width) * 0.5;
  const double cyc = cam.center_y - (cam.undist_height - cam.height) * 0.5;
  // Blur widens every spot; shake and roll move the bit dots against the base dots they pair
  // with (a roll about the principal point moves them the furthest at the undistorted image's
  // corner furthest from it: a turn about the axis is the same turn in both images).
  const double spotSigma = std::hypot(setup.render.spotSigma, setup.realism.blurSigma);
  // Visible dots keep 3 combined sigmas plus 2 pixels away from every edge, in both the camera
  // image and the undistorted image.
  const double margin = 3.0 * spotSigma + 2.0;
  const double farthestCorner = std::hypot(std::max(cam.center_x, cam.undist_width - cam.center_x),
                                           std::max(cam.center_y, cam.undist_height - cam.center_y));
  // The chord that a turn of cameraRoll degrees sweeps at radius farthestCorner: 1 degree at 500
  // pixels moves a point 2 sin(0.5 degrees) x 500, about 8.7 pixels.
  const double rollReach = 2.0 * std::sin(0.5 * setup.realism.cameraRoll * CV_PI / 180.0) * farthestCorner;
  // Dots closer than this in the undistorted image are dropped; the reach sums the pairing radius,
  // 2 spare pixels, cameraShake times sqrt 2 and the roll's reach.
  const double matchReach = kMatchRadius + 2.0 + setup.realism.cameraShake * std::sqrt(2.0) + rollReach;
  const int bitCaptures = BitCaptureCount(static_cast<int>(setup.pattern.dots.size()));

  std::array<ChannelTruth, 3> truth;
  for (int c = 0; c < 3; ++c) {
    ChannelTruth& channel = truth[static_cast<size_t>(c)];
    channel.dots.resize(setup.pattern.dots.size());
    // Shakes and rolls are drawn per channel, from keys that mix the channel into the stream's
    // key, so each channel moves on its own.
    channel.bitShakes = CameraShakes(setup.realism.cameraShake, bitCaptures,
                                     MixSeed(MixSeed(setup.seed, kShakeStream), static_cast<uint64_t>(c)));
    channel.bitRolls = CameraRolls(setup.realism.cameraRoll, bitCaptures,
                                   MixSeed(MixSeed(setup.seed, kRollStream), static_cast<uint64_t>(c)));
    for (size_t id = 0; id < setup.pattern.dots.size(); ++id) {
      SimulatedDot& dot = channel.dots[id];
      double xc, yc;
      // A dot whose ray misses the camera is skipped: it is left as initialised and is not
      // counted.
      if (!PatternDotToCamera(setup.eye, c, setup.pattern.dots[id], W, H, xc, yc)) continue;
      // The undistorted point uses the undistorted image's principal point; the camera-image point
      // below is distorted first and then uses cxc, cyc.
      dot.undistorted = {xc * cam.focal_x + cam.center_x, yc * cam.focal_y + cam.center_y};
      double xd = xc, yd = yc;
      ApplyDistortion(cam.distort, xd, yd);
      dot.cameraImage = {xd * cam.focal_x + cxc, yd * cam.focal_y + cyc};
      dot.rendered = dot.cameraImage;
      for (const DotDisplacement& d : setup.displacements) {
        // Displacements with channel -1 apply to every channel, and several matching ones add up;
        // they move only `rendered`, so visibility and the truth still use the undisplaced point.
        if (d.dotId == static_cast<int>(id) && (d.channel == c || d.channel == -1)) dot.rendered += d.offset;
      }
      // Where the lens model folds, the dot keeps its positions but is neither drawn nor counted.
      if (CameraModelFolds(cam.distort, xc, yc)) continue;
      // The spot's centre pixel must be one of the camera's.
      dot.drawn = Inside(dot.rendered, cam.width, cam.height, -0.5) && dot.rendered.x < cam.width - 0.5 &&
                  dot.rendered.y < cam.height - 0.5;
      // Visibility tests the undisplaced camera-image point against the margin, and the
      // undistorted point against the undistorted size.
      dot.visible = dot.drawn && Inside(dot.cameraImage, cam.width, cam.height, margin) &&
                    Inside(dot.undistorted, cam.undist_width, cam.undist_height, margin);
      channel.drawnCount += dot.drawn ? 1 : 0;
      channel.visibleCount += dot.visible ? 1 : 0;
    }
    // Spots within 6 combined sigmas are treated as merging: a spotSigma of 1.5 with no blur gives
    // 9 pixels.
    DropCrowdedDots(channel, matchReach, 6.0 * spotSigma);
  }
  return truth;
}

// The order matches RenderChannelCaptures' indices: 0 the black frame, 1 all dots, 2 + j bit j.
std::vector<std::string> ChannelCaptureNames(int channel, int dotCount) {
  const std::string name = kChannelNames[channel];
  std::vector<std::string> names = {"blackframe_" + name + ".png", "darts_" + name + "_all.png"};
  const int bits = BitCaptureCount(dotCount);
  for (int j = 0; j < bits; ++j) names.push_back("darts_" + name + "_" + std::to_string(j) + ".png");
  return names;
}

std::vector<cv::Mat> RenderChannelCaptures(const CaptureSetup& setup, const ChannelTruth& truth, int channel) {
  const int dotCount = static_cast<int>(setup.pattern.dots.size());
  const int codeBits = bitCodeBits(dotCount);
  const int captureCount = 2 + BitCaptureCount(dotCount);
  const CaptureRenderOptions& render = setup.render;

  // Spot lists per capture: 0 dark, 1 all dots, 2 + j bit j.
  std::vector<std::vector<CaptureSpot>> spots(static_cast<size_t>(captureCount));
  for (int id = 0; id < dotCount; ++id) {
    const SimulatedDot& dot = truth.dots[static_cast<size_t>(id)];
    if (!dot.drawn) continue;
    const CaptureSpot spot{dot.rendered, render.spotPeak[channel], render.spotSigma};
    spots[1].push_back(spot);
    // If bit j of the dot's code word is set, its spot goes into capture 2 + j.
    const uint16_t word = bitCodeWord(id, codeBits);
    for (int j = 0; j + 2 < captureCount; ++j) {
      if ((word >> j) & 1u) spots[static_cast<size_t>(2 + j)].push_back(spot);
    }
  }
  for (const BrightSpeck& speck : setup.specks) {
    if (speck.channel != channel && speck.channel != -1) continue;
    // A speck without a positive sigma takes the dots' spotSigma; specks on channel -1 appear in
    // every channel.
    const CaptureSpot spot{speck.position, speck.peak, speck.sigma > 0 ? speck.sigma : render.spotSigma};
    if (speck.inAllDots) spots[1].push_back(spot);
    // Only the first 32 bit captures read the mask.
    for (int j = 0; j + 2 < captureCount && j < 32; ++j) {
      if ((speck.bitMask >> j) & 1u) spots[static_cast<size_t>(2 + j)].push_back(spot);
    }
  }
  // The camera moved between the bit captures: everything drawn in one turns about the optical
  // axis and moves together.
  double cxc = 0.0, cyc = 0.0;
  CameraImagePrincipalPoint(setup.camera, cxc, cyc);
  const cv::Point2d axis(cxc, cyc);
  // Only bit captures move, and only as many as have shakes; the black frame and the all-dots
  // capture stay where the truth puts them.
  for (int j = 0; j + 2 < captureCount && j < static_cast<int>(truth.bitShakes.size()); ++j) {
    const cv::Point2d shake = truth.bitShakes[static_cast<size_t>(j)];
    const double roll = j < static_cast<int>(truth.bitRolls.size()) ? truth.bitRolls[static_cast<size_t>(j)] : 0.0;
    if (shake == cv::Point2d() && roll == 0.0) continue;
    const double c = std::cos(roll * CV_PI / 180.0), s = std::sin(roll * CV_PI / 180.0);
    for (CaptureSpot& spot : spots[static_cast<size_t>(2 + j)]) {
      const cv::Point2d r = spot.position - axis;
      // Each spot turns by the roll angle about the camera-image principal point and then shifts
      // by the capture's shake.
      spot.position = axis + cv::Point2d(c * r.x - s * r.y, s * r.x + c * r.y) + shake;
    }
  }

  // The dark frame's key holds no channel or capture index, so every capture of every channel
  // shares one fixed pattern, and subtracting the black frame removes it.
  const cv::Mat dark =
      MakeDarkLevel(setup.camera.width, setup.camera.height, render, MixSeed(setup.seed, kDarkLevelStream));
  const PhotoRealism& realism = setup.realism;
  const cv::Size size = dark.size();
  // Without optics, a cheaper path renders the spots straight onto the dark frame.
  const bool optics = realism.ChangesTheLight();
  const cv::Mat vignetting = realism.cornerBrightness != 1.0 ? VignettingMap(size, realism.cornerBrightness) : cv::Mat();
  const cv::Mat ambient = realism.ambientLight > 0.0 ? AmbientLightMap(size, realism) : cv::Mat();
  // The sensor's own: the same in every channel's captures.
  const std::vector<HotPixel> hotPixels =
      MakeHotPixels(size, realism.hotPixels, MixSeed(setup.seed, kHotPixelStream));
  // Render noise and read noise are independent, so their sigmas add in quadrature: 0.7 and 12
  // give about 12.02.
  const double noiseSigma = std::hypot(render.noiseSigma, realism.readNoiseSigma);

  std::vector<cv::Mat> captures(static_cast<size_t>(captureCount));
  const uint64_t channelKey = MixSeed(MixSeed(setup.seed, kNoiseStream), static_cast<uint64_t>(channel));
  cv::parallel_for_(
      cv::Range(0, captureCount),
      [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
          const std::vector<CaptureSpot>& lit = spots[static_cast<size_t>(k)];
          // Each capture's noise key mixes the channel key with the capture index, so
          // parallel_for_ gives the same bytes whatever the order or thread; each task writes only
          // its own element of `captures`.
          const uint64_t noiseKey = MixSeed(channelKey, static_cast<uint64_t>(k));
          cv::Mat capture;
          if (!optics) {
            capture = RenderCapture(dark, lit, noiseSigma, noiseKey);
          } else {
            // Optics act on the light alone, before the dark frame is added, so vignetting and
            // ambient light never scale the sensor's dark level.
            cv::Mat scene = cv::Mat::zeros(size, CV_32FC1);
            AddSpots(scene, lit);
            // The black frame (capture 0) is taken with the display dark and no ambient light.
            ApplyOptics(scene, realism, vignetting, k == 0 ? cv::Mat() : ambient);
            capture = ReadOutSensor(scene + dark, noiseSigma, noiseKey);
          }
          // Hot pixels are stamped after readout, and JPEG comes last when jpegQuality is
          // positive.
          AddHotPixels(capture, hotPixels);
          // An 8-bit grey image always encodes; a failure would leave the capture lossless.
          if (realism.jpegQuality > 0) JpegRoundTrip(capture, realism.jpegQuality);
          captures[static_cast<size_t>(k)] = capture;
        }
      },
      captureCount);
  return captures;
}

CaptureSimulation SimulateCapture(const CaptureSetup& setup) {
  CaptureSimulation simulation;
  // Truth is computed for all three channels even when only green is rendered; the other channels'
  // capture lists then stay empty.
  simulation.truth = ComputeCaptureTruth(setup);
  for (int c = 0; c < 3; ++c) {
    if (setup.greenOnly && c != kGreenChannel) continue;
    simulation.captures[static_cast<size_t>(c)] =
        RenderChannelCaptures(setup, simulation.truth[static_cast<size_t>(c)], c);
  }
  return simulation;
}

bool WriteCapturePattern(const std::string& folder, const DotPattern& pattern, std::string* error,
                         StagedFiles* staged) {
  if (!EnsureDirectory(folder)) return Fail(error, "ERROR:  Could not create capture folder ( %s ).", folder.c_str());
  const std::string path = JoinPath(folder, "dot_pattern.json");
  const std::string text = dotPatternJsonText(pattern);
  // With a StagedFiles, the text is staged rather than written to disk.
  if (!(staged ? staged->StageText(path, text) : WriteTextFileAtomically(path, text)))
    return Fail(error, "ERROR:  Could not write dot pattern to json file ( %s ).", path.c_str());
  return true;
}

bool WriteChannelCaptures(const std::string& folder, int channel, int dotCount, const std::vector<cv::Mat>& captures,
                          std::string* error, StagedFiles* staged) {
  const std::vector<std::string> names = ChannelCaptureNames(channel, dotCount);
  // Writes only as many files as there are both names and images.
  const int count = static_cast<int>(std::min(names.size(), captures.size()));
  // The flags use char rather than a bool vector because std::vector<bool> packs bits, so parallel
  // writes to different flags could race.
  std::vector<char> written(static_cast<size_t>(count), 0);
  cv::parallel_for_(
      cv::Range(0, count),
      [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
          const size_t i = static_cast<size_t>(k);
          const std::string path = JoinPath(folder, names[i]);
          written[i] = (staged ? StageImageFile(*staged, path, captures[i]) : WriteImageFileAtomically(path, captures[i]))
                           ? 1
                           : 0;
        }
      },
      count);
  std::string failures;
  // Every name without a written image is reported, one line each, including names beyond the last
  // capture.
  for (size_t k = 0; k < names.size(); ++k) {
    if (k < written.size() && written[k]) continue;
    if (!failures.empty()) failures += '\n';
    failures += "ERROR:  Could not write capture ( " + JoinPath(folder, names[k]) + " ).";
  }
  if (failures.empty()) return true;
  *error = failures;
  return false;
}

bool LoadCaptureSetup(const std::string& paramsPath, const std::string& patternPath, const std::string& cameraPath,
                      const std::string& hmdPath, const std::string& eyeName, CaptureSetup& setup,
                      std::string* error) {
  Eye eyeIndex = eEYE_LEFT;
  std::string reason;
  if (!ParseEyeSide(eyeName, &eyeIndex, &reason)) return Fail(error, "ERROR:  %s.", reason.c_str());
  CalibrationParams params;
  PhotoRealism realism;
  // The calibration parameters and the photo realism come from the same file.
  if (!LoadSimulationParams(paramsPath, params, realism, error)) return false;

  std::printf("Reading dot pattern from:  %s\n", patternPath.c_str());
  DotPattern pattern;
  if (!readDotPatternJson(pattern, patternPath, error) || !CheckDotPatternHasSize(pattern, patternPath, error))
    return false;

  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  CameraIntrinsics camera;
  if (!LoadCameraIntrinsics(cameraPath, camera, error)) return false;
  // Capture pixels are indexed with 16 bits by the extraction.
  if (camera.width <= 0 || camera.height <= 0 || camera.undist_width > 65535 || camera.undist_height > 65535)
    return Fail(error, "ERROR:  Cannot simulate a %d x %d camera ( %s ).", camera.width, camera.height, cameraPath.c_str());

  HmdConfiguration hmd;
  if (!ReadHmdConfigurationForOperation(hmd, hmdPath, false, error)) return false;
  // A size mismatch only warns; the pattern's own size is used throughout.
  if (hmd.device.eye_target_width_in_pixels != pattern.width ||
      hmd.device.eye_target_height_in_pixels != pattern.height) {
    std::printf("WARNING:  The dot pattern is %d x %d but the HMD's eyes are %d x %d.\n", pattern.width,
                pattern.height, hmd.device.eye_target_width_in_pixels, hmd.device.eye_target_height_in_pixels);
  }
  // Every model that places dots must be a lens over the display, or every dot lands in one place.
  const EyeCalibration& truth = hmd.eyes[eyeIndex];
  // Green first: red and blue are often copies of it.
  for (const Channel c : {kGreenChannel, kRedChannel, kBlueChannel}) {
    // With green-only calibration, the red and blue models are not checked.
    if (params.green_only_calibration && c != kGreenChannel) continue;
    if (!CheckDisplayModel(truth.model(c), DistortionMemberName(c), eyeName.c_str(), pattern.width, pattern.height,
                           error))
      return false;
  }
  SimulatedEye eye;
  if (!MakeSimulatedEye(hmd.eyes[eyeIndex], params, pattern.width, pattern.height, eye))
    return Fail(error, "ERROR:  The %s eye's intrinsics cannot be inverted ( %s ).", eyeName.c_str(), hmdPath.c_str());

  // The setup is changed only after every check passes, and only its pattern, camera, eye,
  // greenOnly and realism; the seed, render options, displacements and specks keep the caller's
  // values.
  setup.pattern = std::move(pattern);
  setup.camera = camera;
  setup.eye = eye;
  setup.greenOnly = params.green_only_calibration;
  setup.realism = realism;
  return true;
}

}  // namespace tessen
