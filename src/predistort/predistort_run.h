// One /predistort run's settings, and the steps the single-image and the folder runs share.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/plane_maps.h"

namespace tessen {

// What a run takes from the command line, and what it learns from the HMD file.
struct RunSettings {
  std::string hmdFilename;
  // The maps' arguments; the display size comes from the HMD file (LoadRun), the source size
  // from each input.
  MapRequest request;
  const int* bgColor = nullptr;       // r g b
  const int* bgColorPixel = nullptr;  // x y
  int interpolation = cv::INTER_LINEAR;
  bool addVelmoraDefaults = false;
  bool chromatic = false;

  HmdConfiguration config;
  bool scan = false;  // the HMD file has scan-out scaling
  ScanoutRects rects;

  // Each output plane has a map of its own (and the output three channels).
  bool PerPlane() const { return scan || chromatic; }

  // CheckDistortionMapRequest of the run's arguments.
  bool CheckMapRequest(std::string* error) const;
  // CreateChannelDistortionMap for a srcW x srcH input.
  bool BuildChannelMap(cv::Mat& map, Channel channel, int srcW, int srcH, std::string* error) const;
  // DistortionMapBuilder::Prepare for a srcW x srcH input.
  bool PrepareChannel(DistortionMapBuilder& builder, Channel channel, int srcW, int srcH, std::string* error) const;
};

// Fills the command line's part of `run`: the arguments of PredistortImage.
void SetUpRun(RunSettings& run, const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
              bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters, double ipdMeters,
              const int bgColor[3], const int bgColorPixel[2], int interpolation, bool addVelmoraDefaults,
              bool chromatic);

// True for the interpolations the remap takes: nearest, linear, cubic, Lanczos.
bool IsRemapInterpolation(int interpolation);

// Loads the HMD file and notes the display size and the scan-out rectangles. False, with
// `error` (base/error.h), when the run cannot go on (an unreadable file, a display without a
// size).
bool LoadRun(RunSettings& run, std::string* error);

// Prints DisplayFoldWarning's line for the models the run uses (green; all three with
// /chromatic), if it has one. Once a run, after CheckMapRequest.
void PrintFoldWarning(const RunSettings& run);

// Prints how the run remaps: "Applying remap to rgb", or per colour channel and/or with the
// scan-out rectangles of each eye.
void PrintRemapMode(const RunSettings& run);

// False, with `error`, for an input that the per-plane remap cannot take (a 2-channel image).
bool CheckPlanes(const RunSettings& run, const cv::Mat& input, const std::string& name, std::string* error);

// The border colour (b, g, r, 0): from the input's pixel when /bgcolorpixel names one, else
// /bgcolor. False, with `error`, for a pixel of an image that has no colour there.
bool BackgroundOf(const RunSettings& run, const cv::Mat& input, const std::string& name, cv::Scalar& background,
                  std::string* error);

// The plane maps of a run for one input size: the green map held whole by the caller; red and
// blue with /chromatic computed a strip at a time as they are needed.
class PlaneMaps {
 public:
  PlaneMaps() = default;
  PlaneMaps(const PlaneMaps&) = delete;  // the plans point into the builders
  PlaneMaps& operator=(const PlaneMaps&) = delete;

  // False, with `error`, when the red or blue map cannot be built. `greenMap` must outlive the
  // plans.
  bool Prepare(const RunSettings& run, const cv::Mat& greenMap, int srcW, int srcH, std::string* error);
  const PlaneMapPlan* plans() const { return plans_; }

 private:
  DistortionMapBuilder redAndBlue_[2];
  PlaneMapPlan plans_[3];
};

}  // namespace tessen
