/*
 * Connects decoded AVFrames to the OpenCV remap. It decides which pixel formats can be remapped
 * plane by plane, wraps planes as cv::Mat views, builds chroma maps from the green map using the
 * chroma siting, and converts an RGB colour into per-plane values.
 */
#include "video/video_planes.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <opencv2/core/utility.hpp>

namespace tessen {

// Only formats whose three components each sit alone in a plane, without the big-endian flag,
// pass. For example, yuv420p10le passes (depth 10, step 2), while nv12 fails because U and V share
// one plane.
bool IsRemappablePixelFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || d->nb_components != 3) return false;
  if ((d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                                               AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT |
                                                               AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_ALPHA)))
    return false;
  // One component a plane, each sample in the low bits of its own byte or 16-bit word.
  for (int c = 0; c < 3; ++c) {
    const AVComponentDescriptor& comp = d->comp[c];
    if (comp.shift != 0 || comp.offset != 0 || comp.depth < 8 || comp.depth > 16) return false;
    if (comp.step != (comp.depth > 8 ? 2 : 1)) return false;
  }
  return d->comp[0].plane != d->comp[1].plane && d->comp[1].plane != d->comp[2].plane &&
         d->comp[0].plane != d->comp[2].plane;
}

// The Mat is a view over the frame's memory, using linesize as its row step, so it is valid only
// while the frame lives. YUV chroma sizes round up: 1920x1081 at 4:2:0 gives 960x541.
cv::Mat PlaneOf(const AVFrame* frame, int p) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const bool chroma = p > 0 && (d->flags & AV_PIX_FMT_FLAG_RGB) == 0;
  const int w = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
  const int h = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
  return cv::Mat(h, w, d->comp[0].depth > 8 ? CV_16UC1 : CV_8UC1, frame->data[p], size_t(frame->linesize[p]));
}

// The map spans both eyes side by side (width 2W). Each chroma sample's luma position is looked up
// in the green map and the result converted back to chroma units. For 4:2:0 with sitingY 0.5, row
// 3 is luma y 6.5, and a result of 10.5 becomes (10.5-0.5)/2 = 5.
cv::Mat SubsampledPlaneMap(const DistortionMapBuilder& green, int W, int H, int log2W, int log2H, double sitingX,
                           double sitingY) {
  const int stepX = 1 << log2W, stepY = 1 << log2H;
  const int cols = (2 * W + stepX - 1) / stepX, rows = (H + stepY - 1) / stepY;
  cv::Mat map(rows, cols, CV_32FC2);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int cy = range.start; cy < range.end; ++cy) {
      cv::Vec2f* row = map.ptr<cv::Vec2f>(cy);
      const double y = cy * double(stepY) + sitingY;
      for (int cx = 0; cx < cols; ++cx) {
        const double X = cx * double(stepX) + sitingX;
        // The eye's own x, measured from the left edge of its half.
        const int eye = X >= W ? 1 : 0;
        const cv::Vec2d v = green.ValueAt(eye, X - eye * W, y);
        // (-1, -1) is copied as it is, not shifted or scaled.
        if (v[0] == -1 && v[1] == -1) {
          row[cx] = cv::Vec2f(-1, -1);
        } else {
          row[cx] = cv::Vec2f(float((v[0] - sitingX) / stepX), float((v[1] - sitingY) / stepY));
        }
      }
    }
  });
  return map;
}

void ChromaSiting(AVPixelFormat format, AVChromaLocation location, double& sitingX, double& sitingY) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  sitingX = sitingY = 0;
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_RGB) != 0) return;
  // An unspecified location counts as left siting. If the lookup fails, the 4:2:0 left position
  // (0, 128) is used.
  if (location == AVCHROMA_LOC_UNSPECIFIED) location = AVCHROMA_LOC_LEFT;
  int xpos = 0, ypos = 0;  // in 1/256 of the distance to the next luma sample, for 4:2:0
  if (avcodec_enum_to_chroma_pos(&xpos, &ypos, location) < 0) xpos = 0, ypos = 128;
  // Scaling by the step minus one gives (0, 0.5) for 4:2:0 left siting and (0, 0) for 4:4:4.
  sitingX = xpos / 256.0 * ((1 << d->log2_chroma_w) - 1);
  sitingY = ypos / 256.0 * ((1 << d->log2_chroma_h) - 1);
}

cv::Scalar PlaneValuesOfRgb(double r, double g, double b, AVPixelFormat format, AVColorSpace space,
                            AVColorRange range) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int depth = d->comp[0].depth;
  const double maxValue = std::ldexp(1.0, depth) - 1;
  const auto clamp = [&](double v) { return std::min(maxValue, std::max(0.0, std::round(v))); };
  if ((d->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
    const double k = maxValue / 255.0;
    // Planar RGB holds G, B and R in planes 0, 1 and 2. 8-bit input is stretched to the plane
    // depth, so 255 becomes 1023 at 10 bits.
    return cv::Scalar(clamp(g * k), clamp(b * k), clamp(r * k), 0);
  }
  double kr = 0.299, kb = 0.114;  // BT.601
  switch (space) {
    case AVCOL_SPC_BT709: kr = 0.2126, kb = 0.0722; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: kr = 0.2627, kb = 0.0593; break;
    case AVCOL_SPC_SMPTE240M: kr = 0.212, kb = 0.087; break;
    case AVCOL_SPC_FCC: kr = 0.30, kb = 0.11; break;
    default: break;
  }
  const double R = r / 255, G = g / 255, B = b / 255;
  const double Y = kr * R + (1 - kr - kb) * G + kb * B;
  const double Pb = (B - Y) / (2 * (1 - kb)), Pr = (R - Y) / (2 * (1 - kr));
  const double scale = std::ldexp(1.0, depth - 8);
  // Full range: white at 8 bits is Y 255 with chroma 128, 128.
  if (range == AVCOL_RANGE_JPEG)
    return cv::Scalar(clamp(Y * maxValue), clamp(std::ldexp(1.0, depth - 1) + Pb * maxValue),
                      clamp(std::ldexp(1.0, depth - 1) + Pr * maxValue), 0);
  // Limited range puts luma in 16 to 235 and chroma in 16 to 240, times 2^(depth-8); white at 10
  // bits is 940, 512, 512.
  return cv::Scalar(clamp((16 + 219 * Y) * scale), clamp((128 + 224 * Pb) * scale), clamp((128 + 224 * Pr) * scale),
                    0);
}

}  // namespace tessen
