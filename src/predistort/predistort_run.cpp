/*
 * Sets up the shared steps of a predistort run. SetUpRun copies the command-line values into
 * RunSettings. LoadRun then reads the HMD configuration and fills in the display size, the scan
 * flag and each eye's scan-out rectangles. CheckMapRequest, BuildChannelMap and PrepareChannel
 * pass the run's request on to the map functions; the last two first put one input's source size
 * into a copy of it. The print helpers, CheckPlanes, BackgroundOf and PlaneMaps::Prepare read
 * config, request.W/H, scan and rects, so LoadRun must succeed before any of them is called.
 */
#include "predistort/predistort_run.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "predistort/image_sampling.h"

namespace tessen {

namespace {

// The fields are cast to long long so that each matches the %lld in the format string.
void PrintRect(const char* label, const ScanoutArea& r) {
  std::printf("    %s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

}  // namespace

bool RunSettings::CheckMapRequest(std::string* error) const {
  return CheckDistortionMapRequest(config, request, error);
}

bool RunSettings::BuildChannelMap(cv::Mat& map, Channel channel, int srcW, int srcH, std::string* error) const {
  // The method is const, so the source size goes into a copy, and the stored request stays as
  // SetUpRun and LoadRun left it.
  MapRequest sized = request;
  sized.srcW = srcW;
  sized.srcH = srcH;
  return CreateChannelDistortionMap(map, config, channel, sized, error);
}

bool RunSettings::PrepareChannel(DistortionMapBuilder& builder, Channel channel, int srcW, int srcH,
                                 std::string* error) const {
  MapRequest sized = request;
  sized.srcW = srcW;
  sized.srcH = srcH;
  return builder.Prepare(config, channel, sized, error);
}

void SetUpRun(RunSettings& run, const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
              bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters, double ipdMeters,
              const int bgColor[3], const int bgColorPixel[2], int interpolation, bool addVelmoraDefaults,
              bool chromatic) {
  // bgColor and bgColorPixel below are stored as pointers, not copied values, so the caller's
  // arrays must stay alive for as long as the run reads them.
  run.hmdFilename = hmdFilename;
  run.request.flSourceImageFocalLengthInPixels = flSourceImageFocalLengthInPixels;
  run.request.bUseEyeToHeadRotation = bUseEyeToHeadRotation;
  run.request.matHeadFromImageCenter = imagePose;
  run.request.imageWidthMeters = imageWidthMeters;
  run.request.ipdMeters = ipdMeters;
  run.bgColor = bgColor;
  run.bgColorPixel = bgColorPixel;
  run.interpolation = interpolation;
  run.addVelmoraDefaults = addVelmoraDefaults;
  run.chromatic = chromatic;
}

bool IsRemapInterpolation(int interpolation) {
  return interpolation == cv::INTER_NEAREST || interpolation == cv::INTER_LINEAR ||
         interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4;
}

bool LoadRun(RunSettings& run, std::string* error) {
  if (!ReadHmdConfigurationForOperation(run.config, run.hmdFilename, run.addVelmoraDefaults, error)) return false;
  run.request.W = run.config.device.eye_target_width_in_pixels;
  run.request.H = run.config.device.eye_target_height_in_pixels;
  // The loader checks the display size only for the class hmd; a map needs it whatever the class.
  if (run.request.W <= 0 || run.request.H <= 0)
    return Fail(error, "ERROR:  HMD configuration ( %s ) has no display size.", run.hmdFilename.c_str());
  // Without scan-out scaling the loop body never runs and rects keep their previous contents;
  // PrintRemapMode reads them only when scan is set, and MakePlanePlans gets the flag too.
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

void PrintFoldWarning(const RunSettings& run) {
  // Scan-out scaling resamples red and blue from the green map: only /chromatic uses their models.
  const std::string warning = DisplayFoldWarning(run.config, run.request.W, run.request.H, run.chromatic);
  if (!warning.empty()) std::printf("%s\n", warning.c_str());
}

void PrintRemapMode(const RunSettings& run) {
  // With neither scan nor chromatic there is one remap of the whole image; with both set, the
  // chromatic line and the scan-out block both print.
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

bool CheckPlanes(const RunSettings& run, const cv::Mat& input, const std::string& name, std::string* error) {
  // A grey image serves as all three planes; a two-channel image has no sensible three.
  if (!run.PerPlane() || input.channels() != 2) return true;
  return Fail(error, "ERROR:  %s needs a grey or colour input image, not a 2-channel one ( %s ).",
              run.scan ? "Scan-out scaling" : "/chromatic", name.c_str());
}

bool BackgroundOf(const RunSettings& run, const cv::Mat& input, const std::string& name, cv::Scalar& background,
                  std::string* error) {
  // A negative value in either coordinate means no pixel was named, and the fixed colour is used
  // instead.
  if (run.bgColorPixel[0] >= 0 && run.bgColorPixel[1] >= 0) {
    try {
      background = GetScalarColorAt(input, run.bgColorPixel[0], run.bgColorPixel[1]);
    } catch (const cv::Exception& e) {
      // The cv::Exception thrown by GetScalarColorAt is turned into a false return, with its text
      // in the message.
      return Fail(error,
                  "ERROR:  Cannot take the background colour from pixel ( %d %d ) of %s: it needs an 8- or 16-bit "
                  "image with 3 or 4 channels ( %s ).",
                  run.bgColorPixel[0], run.bgColorPixel[1], name.c_str(), e.err.c_str());
    }
  } else {
    // bgColor is r g b, while OpenCV scalars are b g r, so the indices are reversed: bgColor {255,
    // 0, 0} gives Scalar(0, 0, 255, 0), which is red.
    background = cv::Scalar(run.bgColor[2], run.bgColor[1], run.bgColor[0], 0);
  }
  return true;
}

bool PlaneMaps::Prepare(const RunSettings& run, const cv::Mat& greenMap, int srcW, int srcH, std::string* error) {
  // With chromatic, k 0 prepares the red builder and k 1 the blue one for this source size. A
  // failure returns before any plan is made. Without chromatic the builders are left untouched.
  for (int k = 0; run.chromatic && k < 2; ++k) {
    if (!run.PrepareChannel(redAndBlue_[k], k == 0 ? kRedChannel : kBlueChannel, srcW, srcH, error)) return false;
  }
  // The array is indexed by channel. Green points at the caller's whole map, which is why greenMap
  // must outlive the plans; red and blue always point at the builders, and MakePlanePlans is told
  // through the chromatic and scan flags which sources to use.
  ChannelMapSource channels[3];
  channels[kGreenChannel].whole = &greenMap;
  channels[kRedChannel].builder = &redAndBlue_[0];
  channels[kBlueChannel].builder = &redAndBlue_[1];
  MakePlanePlans(channels, run.chromatic, run.scan, run.rects, plans_);
  return true;
}

}  // namespace tessen
