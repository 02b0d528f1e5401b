#include "predistort/predistort_image.h"

#include <cstdio>
#include <future>
#include <new>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "predistort/large_buffer_allocator.h"
#include "predistort/predistort_folder.h"
#include "predistort/predistort_run.h"

namespace tessen {

namespace {

// One image file into another.
int Predistort(RunSettings& run, const std::string& inputImageFilename, const std::string& outputImageFilename) {
  if (!cv::haveImageWriter(outputImageFilename) || !OutputFolderExists(outputImageFilename)) {
    std::printf("ERROR:  Could not write outputimage ( %s ).\n", outputImageFilename.c_str());
    return 1;
  }
  if (!LoadRun(run)) return 1;
  const int W = run.request.W, H = run.request.H;
  // Arguments the map builder refuses are refused before the input is decoded.
  const std::string argumentRefusal = run.MapRefusal();
  if (!argumentRefusal.empty()) {
    std::fputs(argumentRefusal.c_str(), stdout);
    return 1;
  }

  // Decoding a large image keeps one core busy for a while. When the file states its size up
  // front, the map is built on the other core meanwhile; it is used only if the decoded image
  // has exactly that size, so it is the map the steps below would build. It prints nothing: a
  // refusal it meets is printed after the lines that come before the map.
  struct EarlyMap {
    cv::Mat map;
    std::string refusal;
  };
  int announcedW = 0, announcedH = 0;
  std::future<EarlyMap> earlyMap;
  // The size is taken from the header again by the read below, which refuses an image beyond
  // the limit before decoding it; here it only starts the map early.
  if (ReadImageFileSize(inputImageFilename, announcedW, announcedH) && announcedW <= kMaxImageSidePixels &&
      announcedH <= kMaxImageSidePixels) {
    earlyMap = std::async(std::launch::async, [&] {
      EarlyMap early;
      try {
        early.refusal = run.BuildChannelMap(early.map, kMapChannelGreen, announcedW, announcedH);
      } catch (...) {  // e.g. no memory: the main thread tries again and reports it
        early = EarlyMap();
      }
      if (!early.refusal.empty()) early.map.release();
      return early;
    });
  }

  std::string readProblem;
  cv::Mat input = ReadImageFile(inputImageFilename, cv::IMREAD_UNCHANGED, kMaxImageSidePixels, readProblem);
  cv::Mat greenMap;
  std::string mapRefusal;
  if (earlyMap.valid()) {
    EarlyMap early = earlyMap.get();
    if (input.cols == announcedW && input.rows == announcedH) {
      greenMap = early.map;
      mapRefusal = early.refusal;
    }
  }
  if (input.empty()) {
    std::printf("ERROR:  Could not read input image ( %s )%s.\n", inputImageFilename.c_str(),
                readProblem.empty() ? "" : ("; " + readProblem).c_str());
    return 1;
  }
  const std::string refusal = PlaneRefusal(run, input, inputImageFilename);
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stdout);
    return 1;
  }
  const int srcW = input.cols, srcH = input.rows;

  std::printf("dst_width %d\n", W);
  std::printf("dst_height %d\n", H);
  std::printf("src_width %d\n", srcW);
  std::printf("src_height %d\n", srcH);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run.request.flSourceImageFocalLengthInPixels));
  std::printf("bUseEyeToHeadRotation %d\n", run.request.bUseEyeToHeadRotation ? 1 : 0);

  if (greenMap.empty() && mapRefusal.empty()) mapRefusal = run.BuildChannelMap(greenMap, kMapChannelGreen, srcW, srcH);
  if (!mapRefusal.empty()) {
    std::fputs(mapRefusal.c_str(), stdout);
    return 1;
  }
  PlaneMaps planeMaps;
  if (run.PerPlane() && !planeMaps.Prepare(run, greenMap, srcW, srcH)) return 1;

  cv::Scalar background;
  std::string error;
  if (!BackgroundOf(run, input, inputImageFilename, background, error)) {
    std::fputs(error.c_str(), stdout);
    return 1;
  }

  PrintRemapMode(run);
  cv::Mat output;
  if (!run.PerPlane()) {
    cv::remap(input, output, greenMap, cv::noArray(), run.interpolation, cv::BORDER_CONSTANT, background);
  } else {
    cv::Mat planes[3];
    SplitPlanes(input, planes);
    input.release();
    RemapPlanes(planes, planeMaps.plans(), greenMap.size(), run.interpolation, background, output);
  }
  input.release();
  greenMap.release();

  if (!WriteImageFileAtomically(outputImageFilename, output)) {
    std::printf("ERROR:  Could not write outputimage ( %s ).\n", outputImageFilename.c_str());
    return 1;
  }
  std::printf("Wrote outputimage ( %s ).\n", outputImageFilename.c_str());
  return 0;
}

}  // namespace

int PredistortImage(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputImageFilename, const std::string& outputImageFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults, bool chromatic) {
  // These checks come before any work so that a run that cannot succeed stops at once.
  if (!IsRemapInterpolation(interpolation)) {
    std::printf("ERROR:  Invalid interpolation ( %d ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n",
                interpolation);
    return 1;
  }
  RunSettings run;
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
  // Every big image and map of the run (the input as read included) faults in by huge pages.
  const ScopedLargeBufferAllocation largeBuffers;
  // The image library reports what it cannot do (too large an image, no memory) by raising
  // an error; the run reports it as one line and fails instead of ending the process.
  try {
    if (IsDirectory(inputImageFilename)) return PredistortFolder(run, inputImageFilename, outputImageFilename);
    return Predistort(run, inputImageFilename, outputImageFilename);
  } catch (const cv::Exception& e) {
    std::printf("ERROR:  Could not predistort ( %s ).\n", e.err.c_str());
  } catch (const std::bad_alloc&) {
    std::printf("ERROR:  Could not predistort ( out of memory ).\n");
  } catch (const std::exception& e) {
    std::printf("ERROR:  Could not predistort ( %s ).\n", e.what());
  }
  return 1;
}

}  // namespace tessen
