// The distortion map of an HMD: for every display pixel of both eyes, the position in a
// source image whose colour belongs there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/colour_channel.h"
#include "base/matrix.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

// What a distortion map is built for, besides the HMD: the display, the source image, and how
// the source is seen. Fields not set keep the defaults of a pinhole map with the eye rotation.
struct MapRequest {
  int W = 0, H = 0;        // display pixels of one eye
  int srcW = 0, srcH = 0;  // source image pixels
  float flSourceImageFocalLengthInPixels = 0;  // pinhole mode
  bool bUseEyeToHeadRotation = true;
  // Planar-image mode, when imageWidthMeters is not 0: the image's centre in head space, the
  // image's width and the distance between the eyes.
  Matrix34 matHeadFromImageCenter{};
  double imageWidthMeters = 0;
  double ipdMeters = 0;
};

// Builds `map` (replaced by an H x 2W CV_32FC2 image; eye 0 in columns 0..W-1, eye 1 in
// W..2W-1). Element (row y, column e*W + x) is the source position, in source pixel indices,
// shown by display pixel (x, y) of eye e; (-1, -1) marks a pixel without one.
//
// Per eye, with K its intrinsics, D its green distortion model and E its eye_to_head:
//   P = [W*K00/2, 0, (1-K02)*W/2;  0, H*K11/2, (1-K12)*H/2;  0, 0, 1]
//   (nx, ny) = ((x - W/2) / (W/2), (y - H/2) / (W/2))       normalised, y down
//   (nx', ny') = D(nx, ny)
//   (u, v) = ((nx' + 1) * W/2, H/2 - (W/2) * ny')            display pixels, y up
//   d = Q^-1 * (u, v, 1)                                     the pixel's ray
// Both axes are normalised by half the width, so the second line is the exact inverse of the
// fourth and the model sees the same space it was fitted in, also on non-square displays.
//
// Pinhole mode (imageWidthMeters 0 or NaN), f = flSourceImageFocalLengthInPixels:
//   Q = P * diag(1,1,-1) * E^-1 * diag(-1,1,1)   with bUseEyeToHeadRotation (E^-1 in float)
//   Q = P * diag(1,-1,-1)                        without
//   position = (f*d.x/d.z + srcW/2, f*d.y/d.z + srcH/2)
//
// Planar-image mode: the source is a flat image, imageWidthMeters wide, placed in head space
// by matHeadFromImageCenter (image centre at the origin, x right, y up, z its normal).
//   Q = P * diag(-1,1,1)
//   G = (diag(-1,1,-1) ∘ [E | (∓ipd/2, 0, 0)]^-1) ∘ pose   with the rotation (- for eye 0)
//   G = diag(1,-1,-1) ∘ pose                                without (the IPD is not used)
//   The ray d meets the plane through G.t with normal G.R's third column at p; l = G.R^-1 *
//   (p - G.t) and position = (floor(srcW/2) + l.x*srcW/width, floor(srcH/2) - l.y*srcW/width).
//   With p = lambda * d/|d|, a ray parallel to the plane or meeting it at lambda <= 0 (at or
//   behind the eye) gives (-1, -1), so an image behind the viewer shows as background only.
//
// Refuses, false with `error` (base/error.h) one "ERROR:  ..." line, arguments that could only give a useless map:
// a display side that is not 1 to kMaxDisplaySidePixels; in pinhole mode a focal length that is
// not a finite number; an image width that is negative or not a finite number (the NaN that once
// meant pinhole mode included); in planar-image mode a pose with a non-finite value or whose
// rotation's determinant differs from 1 by more than 1e-4, or a non-finite IPD; per eye,
// intrinsics whose display projection P is singular or not finite, an eye_to_head (when it is
// used) that cannot be inverted, a green B-spline model whose r2max is not positive, and a green
// model that fails CheckShownDisplayModel (distortion/radial_profile_check.h: a fold inside the
// part of the display the lens shows; one outside it, in the display's corners, is accepted).
// After the map is built, a map in which no display pixel has a finite source position is
// refused too. The map's content is undefined after a refusal.
//
// Rows are computed in parallel (cv::parallel_for_) and the pixel loops are vectorised; every
// element is computed by the same operations whatever thread or instruction set runs it, so
// the map is bit-identical to a single-threaded build (cv::setNumThreads(1)). The map's
// buffer comes from LargeBufferAllocator().
bool CreateDistortionMaps(cv::Mat& map, const HmdConfiguration& config, const MapRequest& request,
                          std::string* error);

// False, with the error CreateDistortionMaps would give, when it would refuse these arguments
// before building the map; true when it would build it. Allocates nothing for the map. The
// source size plays no part.
bool CheckDistortionMapRequest(const HmdConfiguration& config, const MapRequest& request, std::string* error);

// The map of one colour channel: as CreateDistortionMaps (which is the green channel's), with
// the channel's own model (`distortion_red`, `distortion`, `distortion_blue`) and its own
// projection centre. The calibration fits red and blue with the projection centre moved by
// their sub-pixel offsets and stores the moved centre as the model's centre, so a channel's
// display projection P has its centre moved by
//   ((c_x - g_x) W/2, -(c_y - g_y) W/2)      (P's vertical axis runs upward)
// with (c_x, c_y) the channel model's centre and (g_x, g_y) the green model's. A channel whose
// model equals the green one gives the green map bit for bit.
bool CreateChannelDistortionMap(cv::Mat& map, const HmdConfiguration& config, Channel channel,
                                const MapRequest& request, std::string* error);

// The one line an operation prints, once, for models the maps accept although they fold back
// outside the part of the display the lens shows (CheckShownDisplayModel): "WARNING:  ..." naming
// the first such model, where it folds and how many more do, or "" when none does. Models it
// would refuse are left to the maps. The green models, and with `allChannels` red and blue too (a
// member the file leaves out, a copy of green, counted once); of both eyes, or of `eye` alone;
// `file`, when given, is named in the line.
std::string DisplayFoldWarning(const HmdConfiguration& config, int W, int H, bool allChannels, int eye = -1,
                               const std::string& file = "");

struct DistortionMapJob;

// A channel map computed piecewise: a strip of rows at a time, or at single display points, by
// exactly the operations of the whole map, so the pieces are bit-identical to its elements.
class DistortionMapBuilder {
 public:
  // Takes the arguments of CreateChannelDistortionMap. True when ready; false with its refusal
  // (CheckDistortionMapRequest's, or a red or blue model that fails CheckShownDisplayModel).
  bool Prepare(const HmdConfiguration& config, Channel channel, const MapRequest& request, std::string* error);
  int rows() const;  // H, or 0 before a successful Prepare
  int cols() const;  // 2W

  // Rows [y0, y1) of the map into `out` ((y1 - y0) x 2W CV_32FC2; reallocated unless it has
  // that size, so a view into a larger map is filled in place). Runs on the calling thread;
  // concurrent calls are safe.
  void FillRows(int y0, int y1, cv::Mat& out) const;

  // The map's value at display point (x, y) of `eye`, in pixel coordinates that need not be
  // whole, before narrowing to float: at whole (x, y) inside the display, float(ValueAt) is the
  // map element. (x, y) may lie beyond the last pixel (e.g. x = W, the display's right edge).
  cv::Vec2d ValueAt(int eye, double x, double y) const;

 private:
  std::shared_ptr<const DistortionMapJob> job_;
  std::vector<double> nxTable_;
};

}  // namespace tessen
