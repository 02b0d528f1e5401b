// Where a distortion mesh puts its vertices: a regular grid over the display, with the vertices
// next to a lens model's clamp radius moved onto it, so that the bend the clamp puts in the map
// runs along cell edges instead of through cells that bilinear interpolation would smooth over.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "distortion/distortion_model.h"

namespace tessen {

// The curve in display pixels (x right, y down) at which a model's factor stops changing: a
// model that clamps r² (clampR2, any radial type but the tangential ones) holds its factor at
// r2max beyond it, so the map is smooth on either side and its slope jumps on the curve
//   ((x - cx) ax)² + ((y - cy) ay)² = r2max
// a circle about the model's centre, or an ellipse for the panel-scaled type.
struct ClampCurve {
  double cx = 0, cy = 0;  // the model's centre, display pixels
  double ax = 0, ay = 0;  // the model's r per display pixel along x and y
  double r2max = 0;

  // Negative inside the curve, 0 on it, positive outside.
  double Level(cv::Point2d p) const;
  cv::Point2d Gradient(cv::Point2d p) const;
  bool operator==(const ClampCurve& other) const;
};

// The clamp curve of `model` on a W x H display; false when the model bends nowhere (no clamp,
// a type that ignores it, an r2max that is not a positive finite number, a zero panel scale).
// Whether the curve meets the display is not checked.
bool ClampCurveOf(const DistortionModel& model, int W, int H, ClampCurve& curve);

// The vertices of a columns x rows mesh over a W x H display, in display pixels, row by row
// from the top (element j * columns + i): vertex (i, j) at (i W / (columns - 1), j H / (rows - 1))
// unless it was moved onto one of `curves`. For each curve in turn, every cell edge the curve
// crosses gets one end on the curve, the outer end when it can (the map is smoother outside a
// clamp, where it is affine, so cells there may change shape freely), and so does one corner of
// every cell the curve crosses between two opposite corners. Corners of the display stay put and
// the other border vertices slide along their border; no vertex goes onto two curves. A curve
// whose moves would fold a cell (a corner angle past about 190°) is left out, so the mesh never
// overlaps itself. Then the cells within three of a moved vertex are evened out (each vertex
// kept on its side of every curve). Every vertex stays within 0.95 of a cell of its grid
// position along each axis. Curves that cross no cell edge (a clamp radius beyond the
// display's corners, or one small enough to fall inside a cell) move nothing.
std::vector<cv::Point2d> PlaceMeshVertices(int columns, int rows, int W, int H, const std::vector<ClampCurve>& curves);

}  // namespace tessen
