// The validation grid of one eye: a square grid of viewing directions, placed on the display
// through an HMD file's models so that, through a lens the file describes truly, its dots are
// seen on the grid.
//
// A viewing direction is what /predistort's pinhole map (and /comparehmd) makes of a display
// pixel: the eye's intrinsics and the channel's distortion model, without the eye-to-head
// rotation. It is written as its point t = (tx, ty) on the tangent plane at unit distance, x to
// the right and y down, the frame in which a camera looking along the same axis sees it.
//
// The grid's nodes are t = (i s, j s) for whole i, j, with s = tan(spacing): neighbours near the
// axis are `spacing` apart. One more dot, the marker, sits at (kMarkerOffset s, 0): between the
// node (0, 0) and its right neighbour, nearer (0, 0), so that the photograph shows which node is
// (0, 0) and which way the grid's x axis runs, however the camera is turned.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "base/colour_channel.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"

namespace tessen {

constexpr double kMarkerOffset = 0.4;
// The default spacing is chosen so that about this many dots cover the area the lens shows.
constexpr int kDefaultGridDots = 300;
// Spacings accepted, degrees; and the most dots a grid may have.
constexpr double kMinGridSpacingDegrees = 0.2;
constexpr double kMaxGridSpacingDegrees = 30.0;
constexpr int kMaxGridDots = 20000;

// One channel's directions of one eye's display, both ways.
class EyeDirections {
 public:
  // False, with `error` (base/error.h) the map builder's refusal, for a file whose maps it refuses.
  bool Prepare(const HmdConfiguration& config, Eye eye, Channel channel, std::string* error);
  int W() const { return W_; }
  int H() const { return H_; }

  // The direction of display point (x, y) (pixel indices, need not be whole).
  cv::Point2d DirectionOf(const cv::Point2d& pixel) const;

  // The display point whose direction is `direction` (Newton's method from `guess`). False when
  // the search does not settle within a thousandth of a pixel on a point within a pixel of the
  // display.
  bool PixelOf(const cv::Point2d& direction, const cv::Point2d& guess, cv::Point2d& pixel) const;

 private:
  DistortionMapBuilder builder_;
  Eye eye_ = eEYE_LEFT;
  int W_ = 0, H_ = 0;
};

struct ValidationDot {
  cv::Point2d grid;          // (i, j) in steps; the marker (kMarkerOffset, 0)
  cv::Point2d direction;     // grid * step
  cv::Point2d display[3];    // display pixels of red, green, blue (pixel indices, y down)
  bool marker = false;
};

struct ValidationGrid {
  Eye eye = eEYE_LEFT;
  int W = 0, H = 0;              // one eye's display
  double spacingDegrees = 0.0;
  double step = 0.0;             // tan(spacing)
  double dotSigma = 0.0;         // display pixels: each dot is a Gaussian spot this wide
  cv::Point2d areaCentre;        // the area the lens shows: display pixels around the green centre
  double areaRadius = 0.0;
  std::vector<ValidationDot> dots;  // the marker first, then the nodes row by row
};

// The grid of eye `eye` of `config`, its dots those whose three channel positions lie in the
// area the lens shows (ShownDisplayRadius about the green model's centre) and at least 3 dot
// sigmas + 2 pixels inside the display. `spacingDegrees` 0 chooses a spacing of a tenth of a
// degree that gives about kDefaultGridDots dots. A dot's deviation is a 25th of the spacing on
// the axis in display pixels, 1.5 to 3. False, with `error` one "ERROR:  ..." line, for a
// spacing outside kMinGridSpacingDegrees..kMaxGridSpacingDegrees or under 37.5 display pixels
// on the axis, a grid of more than
// kMaxGridDots dots or of fewer than 9 nodes, a marker or node (0, 0) the display cannot show,
// or a file whose maps are refused. `directions` receives the three channels' directions.
bool MakeValidationGrid(const HmdConfiguration& config, Eye eye, double spacingDegrees, ValidationGrid& grid,
                        EyeDirections directions[kChannelCount], std::string* error);

// The display image (2W x H, 8-bit BGR, black): in the eye's half every dot of the grid, drawn in
// each colour plane at that channel's display position as a Gaussian spot of peak 255 and
// deviation dotSigma, integrated over each pixel's square.
cv::Mat DrawValidationImage(const ValidationGrid& grid);

}  // namespace tessen
