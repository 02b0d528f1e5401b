// How far apart two HMD files put the picture of one eye: for every display pixel p, the
// direction that file a gives it, and the display position p' at which file b shows that same
// direction. |p' - p| in display pixels, per colour channel.
//
// A direction is what /predistort's pinhole map makes of a pixel (the eye's intrinsics and the
// channel's distortion model, without the eye-to-head rotation), so two files whose optics
// differ only by a shift of the whole display by d pixels differ by exactly |d| everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "hmd/hmd_configuration.h"

namespace tessen {

struct ChannelDisagreement {
  double rms = 0.0;   // display pixels, over the compared pixels
  double max = 0.0;
  int64_t compared = 0;
  // Pixels without a position: a model that gives none at p in file a, or no display position
  // in file b for its direction (outside b's display, or b's model can't be inverted there).
  int64_t leftOut = 0;
  cv::Mat distance;   // CV_32F, one element per display pixel: |p' - p|, NaN where left out
};

struct HmdComparison {
  int width = 0, height = 0;  // the eye's display, from the device section
  ChannelDisagreement channels[3];  // red, green, blue
};

// Compares eye `eye` of `a` and `b`, channel by channel (red, green, blue); `channelDone`, when
// given, is called with each channel as soon as it is measured. False with `error` set (one
// line, no "ERROR:") when the files' display sizes differ or are not positive. When the map
// builder refuses a file, `error` starts with its refusals (CreateDistortionMaps), the first
// without its "ERROR:  ", each on a line of its own, and ends with
// "ERROR:  Could not build the display's directions", so that the caller's "ERROR:  %s." prints
// them as they were.
bool CompareHmdEyes(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, HmdComparison& result,
                    std::string* error,
                    const std::function<void(int channel, const ChannelDisagreement&)>& channelDone = nullptr);

// The heat map of the green channel's |p' - p|: a colour scale beside it, the figures of all
// three channels in a title line, left-out pixels grey. A display narrower than 480 pixels is
// enlarged, its longer side to at most kMaxHeatMapSide, so the picture stays within about
// kMaxHeatMapSide + 1024 pixels a side whatever the display's shape. Written atomically; false
// when it could not be written.
constexpr int kMaxHeatMapSide = 8192;
bool WriteComparisonHeatMap(const HmdComparison& comparison, Eye eye, const std::string& path);

// /comparehmd <hmd a> <hmd b> <left or right> <output png>: prints each channel's RMS and max
// |p' - p| and writes the heat map. Exit status 0, or 1 after an "ERROR:" line.
int RunCompareHmd(const std::string& hmdPathA, const std::string& hmdPathB, const std::string& eyeName,
                  const std::string& outputPath);

}  // namespace tessen
