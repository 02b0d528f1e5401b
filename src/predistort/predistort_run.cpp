#include "predistort/predistort_run.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "predistort/image_sampling.h"

namespace tessen {

namespace {

void PrintRect(const char* label, const ScanoutArea& r) {
  std::printf("    %s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

}  // namespace

std::string RunSettings::MapRefusal() const { return DistortionMapRefusal(config, request); }

std::string RunSettings::BuildChannelMap(cv::Mat& map, int channel, int srcW, int srcH) const {
  MapRequest sized = request;
  sized.srcW = srcW;
  sized.srcH = srcH;
  return BuildChannelDistortionMap(map, config, channel, sized);
}

std::string RunSettings::PrepareChannel(DistortionMapBuilder& builder, int channel, int srcW, int srcH) const {
  MapRequest sized = request;
  sized.srcW = srcW;
  sized.srcH = srcH;
  return builder.Prepare(config, channel, sized);
}

bool IsRemapInterpolation(int interpolation) {
  return interpolation == cv::INTER_NEAREST || interpolation == cv::INTER_LINEAR ||
         interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4;
}

bool LoadRun(RunSettings& run) {
  if (!ReadHmdConfigurationForOperation(run.config, run.hmdFilename, run.addVelmoraDefaults)) return false;
  run.request.W = run.config.device.eye_target_width_in_pixels;
  run.request.H = run.config.device.eye_target_height_in_pixels;
  // The loader checks the display size only for the class hmd; a map needs it whatever the class.
  if (run.request.W <= 0 || run.request.H <= 0) {
    std::printf("ERROR:  HMD configuration ( %s ) has no display size.\n", run.hmdFilename.c_str());
    return false;
  }
  run.scan = HasScanoutScaling(run.config);
  for (int e = 0; run.scan && e < 2; ++e) {
    const EyeScanoutAreas areas = ScanoutAreasOf(run.config.eyes[e].scanout_scaling);
    run.rects.redSrc[e] = areas.redSrc;
    run.rects.redDst[e] = areas.redDst;
    run.rects.blueSrc[e] = areas.blueSrc;
    run.rects.blueDst[e] = areas.blueDst;
  }
  return true;
}

void PrintRemapMode(const RunSettings& run) {
  if (!run.PerPlane()) {
    std::printf("Applying remap to rgb\n");
    return;
  }
  if (run.chromatic) std::printf("Applying remap per colour channel\n");
  if (!run.scan) return;
  std::printf("Applying remap WITH scanout scaling\n");
  for (int e = 0; e < 2; ++e) {
    std::printf("    eye %d\n", e);
    PrintRect("red src", run.rects.redSrc[e]);
    PrintRect("red dst", run.rects.redDst[e]);
    PrintRect("blue src", run.rects.blueSrc[e]);
    PrintRect("blue dst", run.rects.blueDst[e]);
  }
}

std::string PlaneRefusal(const RunSettings& run, const cv::Mat& input, const std::string& name) {
  // A grey image serves as all three planes; a two-channel image has no sensible three.
  if (!run.PerPlane() || input.channels() != 2) return std::string();
  return std::string(run.scan ? "ERROR:  Scan-out scaling" : "ERROR:  /chromatic") +
         " needs a grey or colour input image, not a 2-channel one ( " + name + " ).\n";
}

bool BackgroundOf(const RunSettings& run, const cv::Mat& input, const std::string& name, cv::Scalar& background,
                  std::string& error) {
  if (run.bgColorPixel[0] >= 0 && run.bgColorPixel[1] >= 0) {
    try {
      background = GetScalarColorAt(input, run.bgColorPixel[0], run.bgColorPixel[1]);
    } catch (const cv::Exception& e) {
      error = "ERROR:  Cannot take the background colour from pixel ( " + std::to_string(run.bgColorPixel[0]) + " " +
              std::to_string(run.bgColorPixel[1]) + " ) of " + name +
              ": it needs an 8- or 16-bit image with 3 or 4 channels ( " + e.err + " ).\n";
      return false;
    }
  } else {
    background = cv::Scalar(run.bgColor[2], run.bgColor[1], run.bgColor[0], 0);
  }
  return true;
}

bool PlaneMaps::Prepare(const RunSettings& run, const cv::Mat& greenMap, int srcW, int srcH) {
  for (int k = 0; run.chromatic && k < 2; ++k) {
    const std::string refusal =
        run.PrepareChannel(redAndBlue_[k], k == 0 ? kMapChannelRed : kMapChannelBlue, srcW, srcH);
    if (!refusal.empty()) {
      std::fputs(refusal.c_str(), stdout);
      return false;
    }
  }
  ChannelMapSource channels[3];
  channels[kMapChannelGreen].whole = &greenMap;
  channels[kMapChannelRed].builder = &redAndBlue_[0];
  channels[kMapChannelBlue].builder = &redAndBlue_[1];
  MakePlanePlans(channels, run.chromatic, run.scan, run.rects, plans_);
  return true;
}

}  // namespace tessen
