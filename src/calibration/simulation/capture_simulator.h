// The capture simulator: the photographs an eyeball camera would take through one eye of a
// headset whose optics are known, so that the calibration can be run, tested and compared with
// the truth without a headset or a rig.
//
// The truth is the channel model of the calibration fit (channel_residual.h) run backwards, so
// a perfect fit of a simulated set has residual 0. For pattern dot (px, py) and channel c, with
// W x H the pattern's resolution:
//   1. (x_p, y_p) = NormalisePatternPoint(px, py);
//   2. (x', y') = the channel's model applied with its own stored centre, clampR2 false (the
//      models are fitted unclamped);
//   3. A = ((x' + 1) W/2, y' W/2 + H/2), display pixels, rows downward;
//   4. the ray through channel c's pinhole, focus (fx, fy) and centre (cx_c, cy_c) = pctr minus
//      the channel's sub-pixel offset: d = ((A.x - cx_c) / fx, -(A.y - cy_c) / fy, -1);
//   5. into the camera's frame by the inverse of the eye rotation: r = R(-eye) d; a ray with
//      r.z >= 0 points away from the camera and the dot is not seen;
//   6. x_c = r.x / -r.z, y_c = r.y / r.z (y_c grows downward);
//   7. undistorted camera position (x_c focal_x + center_x, y_c focal_y + center_y); camera-image
//      position: the camera's model applied to (x_c, y_c) with ApplyDistortion (its own
//      clampR2), then (x' focal_x + cxc, y' focal_y + cyc), (cxc, cyc) the camera-image
//      principal point (center - (undist size - size) / 2).
//
// The fit ties each channel's distortion centre to its projection centre: it exports
// ((cx_c - W/2) / (W/2), (cy_c - H/2) / (W/2)) as the model's centre. A truth headset whose
// model centres differ from that cannot be fitted exactly; SetModelCentresFromPinholes makes a
// headset consistent, and the bundled example headset is.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "calibration/pattern/dot_pattern.h"
#include "calibration/simulation/capture_rendering.h"
#include "calibration/simulation/photo_realism.h"
#include "distortion/camera_intrinsics.h"
#include "distortion/distortion_model.h"

namespace tessen {

class StagedFiles;
struct CalibrationParams;
struct EyeCalibration;

// The optics of one simulated eye.
struct SimulatedEye {
  double focus[2] = {0, 0};  // (fx, fy) of the green pinhole, display pixels per unit tangent
  double pctr[2] = {0, 0};   // (cx, cy), the green projection centre, display pixels, rows downward
  double eye[3] = {0, 0, 0};  // angle-axis rotation from the eyeball camera's frame to the display's
  double subpixelOffsets[3][2] = {};  // (x, y) display pixels, red, green, blue
  DistortionModel models[3];          // red, green, blue, each with its own centre

  // Channel c's projection centre: pctr - subpixelOffsets[c].
  void ChannelCentre(int channel, double centre[2]) const;
};

// The display pinhole (focus, pctr; y down) of stored intrinsics on a W x H pattern:
// DisplayFrame::PinholeOfIntrinsics in double precision. False when the pinhole cannot be
// inverted: fx or fy zero, or any of the four values not finite, or W or H not positive.
bool DisplayPinholeFromIntrinsics(const Matrix33f& intrinsics, int W, int H, double focus[2], double pctr[2]);

// The truth of one HMD eye: its pinhole (DisplayPinholeFromIntrinsics), `distortion_red`,
// `distortion`, `distortion_blue`, and from the parameters the eye rotation
// ("eyeball_rotation_estimate") and the sub-pixel offsets. False when the intrinsics cannot be
// inverted.
bool MakeSimulatedEye(const EyeCalibration& eye, const CalibrationParams& params, int W, int H, SimulatedEye& out);

// Sets each channel model's centre to its projection centre in normalised display
// coordinates, as the fit exports it, so that the fit can reproduce the headset exactly.
void SetModelCentresFromPinholes(SimulatedEye& eye, int W, int H);

// Steps 1 to 6 above: the normalised undistorted camera point (x_c, y_c) that sees pattern dot
// `patternPoint` of `channel`. False when the ray points away from the camera.
bool PatternDotToCamera(const SimulatedEye& eye, int channel, const cv::Point2d& patternPoint, int W, int H,
                        double& xc, double& yc);

// Moves one dot's spot by `offset` (camera-image pixels) in every capture of `channel`, or of
// every channel when `channel` is -1; the truth keeps the model's position. For planting
// outliers.
struct DotDisplacement {
  int channel = -1;
  int dotId = 0;
  cv::Point2d offset;
};

// A bright spot that belongs to no dot, at `position` (camera-image pixels) in the captures of
// `channel` (every channel when -1): in the all-dots capture when `inAllDots`, and in bit
// capture j when bit j of `bitMask` is set. A `sigma` of 0 takes the set's spot sigma.
struct BrightSpeck {
  int channel = -1;
  cv::Point2d position;
  bool inAllDots = true;
  uint32_t bitMask = 0;
  double peak = 255.0;
  double sigma = 0.0;
};

// Everything a simulated capture set is made from.
struct CaptureSetup {
  DotPattern pattern;      // at most kMaxBitCodeDots dots, positive resolution
  CameraIntrinsics camera;  // as LoadCameraIntrinsics leaves it: undistorted size fitted
  SimulatedEye eye;
  bool greenOnly = false;  // render and write the green channel only
  uint64_t seed = 1;
  CaptureRenderOptions render;
  PhotoRealism realism;  // how unlike an ideal photograph the captures are (none by default)
  std::vector<DotDisplacement> displacements;
  std::vector<BrightSpeck> specks;
};

// The truth of one pattern dot in one channel.
struct SimulatedDot {
  cv::Point2d cameraImage;  // camera-image pixels (integers at pixel centres)
  cv::Point2d undistorted;  // undistorted camera-image pixels, where extraction should find it
  cv::Point2d rendered;     // where its spot is drawn: cameraImage plus any displacement
  bool drawn = false;       // the spot is drawn: the ray reaches the camera, the camera's model does
                            // not fold back there, and `rendered` lies on the camera image
  bool visible = false;     // drawn, the undisplaced spot lies 3 sigma + 2 pixels or more inside
                            // both the camera image and the undistorted image, and no other drawn
                            // dot lies within 12 undistorted pixels (the extraction pairs dots
                            // within 10; with camera shake, 12 plus the longest shift) or 6 sigma
                            // camera pixels (the spots would merge): the extraction can find and
                            // identify it. Sigma is the spot's, widened by any lens blur:
                            // sqrt(spotSigma^2 + blurSigma^2).
};

struct ChannelTruth {
  std::vector<SimulatedDot> dots;  // one per pattern dot, in ID order
  // Per bit capture, the camera shake's shift of everything drawn in it, camera pixels (all
  // (0, 0) without shake); `rendered` is the position in the all-dots capture.
  std::vector<cv::Point2d> bitShakes;
  // Per bit capture, the camera roll's turn of everything drawn in it about the camera image's
  // principal point, degrees, before the shake (all 0 without roll).
  std::vector<double> bitRolls;
  int drawnCount = 0;
  int visibleCount = 0;
};

// The truth of all three channels (also when greenOnly).
std::array<ChannelTruth, 3> ComputeCaptureTruth(const CaptureSetup& setup);

// The file names of one channel's captures, in capture order: "blackframe_<c>.png",
// "darts_<c>_all.png", then "darts_<c>_<j>.png" for j = 0 .. K - 1, K = BitCaptureCount(N)
// (dot_extraction.h).
std::vector<std::string> ChannelCaptureNames(int channel, int dotCount);

// One channel's captures in the order of ChannelCaptureNames, 8-bit grey images of the camera's
// size. Bit capture j shows the dots whose bit-code word has bit j set. The setup's realism
// shapes them as photo_realism.h describes. Rendered in parallel; the bytes depend only on the
// setup (its seed included), not on the threads.
std::vector<cv::Mat> RenderChannelCaptures(const CaptureSetup& setup, const ChannelTruth& truth, int channel);

struct CaptureSimulation {
  std::array<ChannelTruth, 3> truth;
  std::array<std::vector<cv::Mat>, 3> captures;  // red and blue stay empty when greenOnly
};

// The truth and the captures of every channel the setup renders.
CaptureSimulation SimulateCapture(const CaptureSetup& setup);

// Writes "dot_pattern.json" into `folder` (created with missing parents). False, with `error`
// (base/error.h) one "ERROR:  ..." line, when the folder cannot be made or the file written.
// With `staged`, the file is staged there instead and replaces the previous one only when the
// set is committed.
bool WriteCapturePattern(const std::string& folder, const DotPattern& pattern, std::string* error,
                         StagedFiles* staged = nullptr);

// Writes one channel's captures under their names into `folder`, encoding them in parallel;
// each file is written atomically (or staged in `staged`). False, with `error` one line
// "ERROR:  Could not write capture ( <path> )." per file that failed or had no image (the
// others are still written).
bool WriteChannelCaptures(const std::string& folder, int channel, int dotCount, const std::vector<cv::Mat>& captures,
                          std::string* error, StagedFiles* staged = nullptr);

// The setup for the files of /simulatecapture: the parameters (green-only flag, eye rotation,
// sub-pixel offsets, and the "realism" object, photo_realism_json.h), the pattern, the camera
// (loaded and fitted), and the HMD file's eye "left" or "right" (case-sensitive). Prints the
// "Reading ..." lines as it goes; false, with `error` (base/error.h), when a file cannot be
// read, the eye name is wrong, a realism option is refused, the pattern cannot be coded, a
// model that places dots is no lens over the display or the eye's intrinsics cannot be inverted.
bool LoadCaptureSetup(const std::string& paramsPath, const std::string& patternPath, const std::string& cameraPath,
                      const std::string& hmdPath, const std::string& eyeName, CaptureSetup& setup,
                      std::string* error);

}  // namespace tessen
