// The maps the planes of an output are remapped through when each plane has a map of its own
// (/chromatic, scan-out scaling), and the remap by strips of rows that uses them.
#pragma once

#include <opencv2/core.hpp>

#include "hmd/eye_calibration.h"
#include "predistort/distortion_map.h"

namespace tessen {

// Per eye, the scan-out rectangles of the red and blue planes (green has none).
struct ScanoutRects {
  ScanoutArea redSrc[2], redDst[2], blueSrc[2], blueDst[2];
};

// Where the rows of one colour channel's map come from: a map held whole, or one computed a
// strip at a time (so no full-size copy of it is ever held).
struct ChannelMapSource {
  const cv::Mat* whole = nullptr;
  const DistortionMapBuilder* builder = nullptr;

  int rows() const { return whole ? whole->rows : builder->rows(); }
  // Rows [r0, r1): a view of the whole map, or computed into `scratch`.
  cv::Mat RowRange(int r0, int r1, cv::Mat& scratch) const {
    if (whole) return whole->rowRange(r0, r1);
    builder->FillRows(r0, r1, scratch);
    return scratch;
  }
};

// The map one output plane is remapped through: its colour channel's map, moved by the plane's
// scan-out rectangles when it has any.
struct PlaneMapPlan {
  ChannelMapSource channel;
  const ScanoutArea* dst = nullptr;  // per eye; null: the channel map as it is
  const ScanoutArea* src = nullptr;
};

// The blue, green and red planes of an input: a grey image serves as all three, a fourth plane
// (alpha) is dropped.
void SplitPlanes(const cv::Mat& input, cv::Mat planes[3]);

// The plans of the blue, green and red planes. `channels` are the red, green and blue channel
// maps (indexed by MapChannel); without `chromatic` every plane starts from the green one. With
// `scan` the blue and red plans are moved by their rectangles.
void MakePlanePlans(const ChannelMapSource channels[3], bool chromatic, bool scan, const ScanoutRects& rects,
                    PlaneMapPlan plans[3]);

// Remaps plane 0 (blue), 1 (green) and 2 (red) each through its own plane map, each plane's
// border its own component of `background`, and merges them into the three-channel `output` of
// `size`. Within a destination rectangle row y of a plane map holds the channel map sampled
// (bilinearly) at the matching point of the source rectangle:
//   sy = src.height * (y - dst.y) / dst.height + src.y, and likewise sx along the row.
// Works by strips of rows, so no plane map that is not held whole already, and no remapped
// plane, is ever held in full; the result equals whole-image remaps through whole plane maps.
void RemapPlanes(const cv::Mat planes[3], const PlaneMapPlan plans[3], cv::Size size, int interpolation,
                 const cv::Scalar& background, cv::Mat& output);

// A plan's plane map computed whole (size: the map's), for runs that remap many frames through
// it. A plan without rectangles over a whole map gives that map itself, not a copy.
cv::Mat WholePlaneMap(const PlaneMapPlan& plan, cv::Size size);

}  // namespace tessen
