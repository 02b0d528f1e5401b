// The planes of a video frame as the remap sees them: one image per plane, a map per plane size,
// and the background colour in the planes' own values.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <opencv2/core.hpp>

#include "predistort/distortion_map.h"

namespace tessen {

// The frames a video run remaps: planar YUV or planar RGB (GBR order), 8 to 16 bits a sample,
// three planes, no alpha. Such a frame is remapped plane by plane without any conversion.
bool IsRemappablePixelFormat(AVPixelFormat format);

// Plane `p` (0 to 2) of `frame` as an image over the frame's own buffer (CV_8UC1, or CV_16UC1
// above 8 bits), no copy. The frame's format must be remappable.
cv::Mat PlaneOf(const AVFrame* frame, int p);

// The map of a plane that is subsampled by 2^log2W across and 2^log2H down (a chroma plane of
// 4:2:0 video: 1 and 1), for a display of 2W x H pixels (`green` prepared for both eyes and the
// full-size source). Each chroma sample stands at a luma position of its own: (cx * 2^log2W +
// sitingX, cy * 2^log2H + sitingY), sitingX and sitingY in luma pixels (0 0 for a sample on the
// top-left luma sample of its block, 0.5 for one between two). The map holds the green map's
// exact value there (DistortionMapBuilder::ValueAt), moved into the source's chroma plane by
// the same siting; (-1, -1) stays (-1, -1). Rows are computed on every core.
cv::Mat SubsampledPlaneMap(const DistortionMapBuilder& green, int W, int H, int log2W, int log2H, double sitingX,
                           double sitingY);

// Where the chroma samples of `format` stand between the luma samples (SubsampledPlaneMap's
// siting), for the stream's chroma location; an unspecified location is taken as MPEG-2's
// (left: on the luma column, between two rows), the default of H.264 and HEVC.
void ChromaSiting(AVPixelFormat format, AVChromaLocation location, double& sitingX, double& sitingY);

// An RGB colour (each 0 to 255) as the three planes of `format` hold it: Y, Cb, Cr by the
// stream's matrix and range (BT.601 when unspecified; limited range unless full is stated), or
// G, B, R for planar RGB; scaled to the format's bit depth and rounded.
cv::Scalar PlaneValuesOfRgb(double r, double g, double b, AVPixelFormat format, AVColorSpace space,
                            AVColorRange range);

}  // namespace tessen
