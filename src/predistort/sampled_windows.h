// Remapping only where the input shows. A frame's output is mostly border colour wherever its
// map points beyond the input (a narrow source image on a wide display), and the remap spends
// as long on those pixels as on the others. The maps are fixed for every frame of a size, so
// the rectangles that hold all the sampled pixels are found once and each frame remaps only
// them, filling the rest with the border colour: the same pixels, for a fraction of the work.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace tessen {

// The rectangles of the output, found from `fixedMap` (the image library's CV_16SC2 fixed-point
// map, integer source positions), outside which every pixel's source position lies more than
// `reach` pixels beyond the srcW x srcH input, so that remap would give it the border colour
// alone. The output is cut into bands of `bandRows` rows, and each band holds one rectangle per
// run of its columns that sample the input (the two eyes of a side-by-side display give two),
// each as high as that run's sampled rows of the band: a lens bends the input's edges, so one
// rectangle per eye would hold the empty corners beside the curved outline, which bands follow.
// `reach` covers the interpolation's footprint (4 for Lanczos, the widest).
std::vector<cv::Rect> SampledWindows(const cv::Mat& fixedMap, int srcW, int srcH, int reach = 4,
                                     int bandRows = 64);

// `map` (CV_32FC2) in the image library's fixed-point form (`fixed[0]` CV_16SC2, `fixed[1]`
// CV_16UC1, empty for nearest neighbour), what its remap makes of a float map on every call, so
// that remaps through the result skip that conversion and give the same pixels; and the map's
// SampledWindows for a srcW x srcH input. Converted on every core. Runs that remap many frames
// through one map (folder mode, video) share it.
void ToFixedPointMap(const cv::Mat& map, int interpolation, int srcW, int srcH, cv::Mat fixed[2],
                     std::vector<cv::Rect>& windows);

// cv::remap(input, output, map1, map2, interpolation, BORDER_CONSTANT, border) restricted to
// `windows`: the output (the maps' size, the input's type) is filled with `border` and only the
// windows are remapped. The same pixels as the whole remap when the windows are
// SampledWindows(map1, ...). `map2` may be empty (nearest-neighbour maps).
// With `borderInPlace`, the caller promises that `output` is already the last call's output
// for the same windows, size, type and border, so the fill is skipped: frames of one size
// remapped into one buffer fill the border once.
void RemapWindows(const cv::Mat& input, cv::Mat& output, const cv::Mat& map1, const cv::Mat& map2,
                  const std::vector<cv::Rect>& windows, int interpolation, const cv::Scalar& border,
                  bool borderInPlace = false);

}  // namespace tessen
