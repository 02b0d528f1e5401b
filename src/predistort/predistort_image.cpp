#include "predistort/predistort_image.h"

#include <cstdio>
#include <future>
#include <new>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/console.h"
#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "predistort/input_visibility.h"
#include "predistort/large_buffer_allocator.h"
#include "predistort/predistort_folder.h"
#include "predistort/predistort_run.h"

namespace tessen {

namespace {

// One image file into another. False, with `error` (base/error.h), when it was not written.
bool Predistort(RunSettings& run, const std::string& inputImageFilename, const std::string& outputImageFilename,
                std::string* error) {
  // The input is named first: a mistyped input folder would otherwise read as a bad output.
  if (!PathExists(inputImageFilename)) {
    return Fail(error, "ERROR:  Could not read input image ( %s ).\n    no such file or folder",
                inputImageFilename.c_str());
  }
  const std::string unwritable = WhyNoImageCanBeWritten(outputImageFilename);
  if (!unwritable.empty()) {
    return Fail(error, "ERROR:  Could not write outputimage ( %s ).\n    %s", outputImageFilename.c_str(),
                unwritable.c_str());
  }
  if (!LoadRun(run, error)) return false;
  const int W = run.request.W, H = run.request.H;
  // Arguments the map builder refuses are refused before the input is decoded.
  if (!run.CheckMapRequest(error)) return false;
  PrintFoldWarning(run);

  // Decoding a large image keeps one core busy for a while. When the file states its size up
  // front, the map is built on the other core meanwhile; it is used only if the decoded image
  // has exactly that size, so it is the map the steps below would build. It prints nothing: a
  // refusal it meets is printed after the lines that come before the map.
  struct EarlyMap {
    cv::Mat map;
    std::string refusal;  // empty when the map was built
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
        if (!run.BuildChannelMap(early.map, kGreenChannel, announcedW, announcedH, &early.refusal))
          early.map.release();
      } catch (...) {  // e.g. no memory: the main thread tries again and reports it
        early = EarlyMap();
      }
      return early;
    });
  }

  std::string readProblem;
  cv::Mat input = ReadImageFile(inputImageFilename, cv::IMREAD_UNCHANGED, kMaxImageSidePixels, &readProblem);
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
    return Fail(error, "ERROR:  Could not read input image ( %s )%s.", inputImageFilename.c_str(),
                readProblem.empty() ? "" : ("; " + readProblem).c_str());
  }
  if (!CheckPlanes(run, input, inputImageFilename, error)) return false;
  const int srcW = input.cols, srcH = input.rows;

  std::printf("dst_width %d\n", W);
  std::printf("dst_height %d\n", H);
  std::printf("src_width %d\n", srcW);
  std::printf("src_height %d\n", srcH);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run.request.flSourceImageFocalLengthInPixels));
  std::printf("bUseEyeToHeadRotation %d\n", run.request.bUseEyeToHeadRotation ? 1 : 0);

  if (!mapRefusal.empty()) {
    *error = mapRefusal;
    return false;
  }
  if (greenMap.empty() && !run.BuildChannelMap(greenMap, kGreenChannel, srcW, srcH, error)) return false;
  if (!CheckInputVisible(greenMap, srcW, srcH, run.request, inputImageFilename, error)) return false;
  PlaneMaps planeMaps;
  if (run.PerPlane() && !planeMaps.Prepare(run, greenMap, srcW, srcH, error)) return false;

  cv::Scalar background;
  if (!BackgroundOf(run, input, inputImageFilename, background, error)) return false;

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

  if (!WriteImageFileAtomically(outputImageFilename, output))
    return Fail(error, "ERROR:  Could not write outputimage ( %s ).", outputImageFilename.c_str());
  std::printf("Wrote outputimage ( %s ).\n", outputImageFilename.c_str());
  return true;
}

}  // namespace

int PredistortImage(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputImageFilename, const std::string& outputImageFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults, bool chromatic) {
  // These checks come before any work so that a run that cannot succeed stops at once.
  if (!IsRemapInterpolation(interpolation)) {
    PrintKept("ERROR:  Invalid interpolation ( %d ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n",
              interpolation);
    return 1;
  }
  RunSettings run;
  SetUpRun(run, hmdFilename, flSourceImageFocalLengthInPixels, bUseEyeToHeadRotation, imagePose, imageWidthMeters,
           ipdMeters, bgColor, bgColorPixel, interpolation, addVelmoraDefaults, chromatic);
  // Every big image and map of the run (the input as read included) faults in by huge pages.
  const ScopedLargeBufferAllocation largeBuffers;
  // The image library reports what it cannot do (too large an image, no memory) by raising
  // an error; the run reports it as one line and fails instead of ending the process.
  try {
    std::string error;
    const bool written = IsDirectory(inputImageFilename)
                             ? PredistortFolder(run, inputImageFilename, outputImageFilename, &error)
                             : Predistort(run, inputImageFilename, outputImageFilename, &error);
    if (written) return 0;
    PrintError(error);
    return 1;
  } catch (const cv::Exception& e) {
    PrintKept("ERROR:  Could not predistort ( %s ).\n", e.err.c_str());
  } catch (const std::bad_alloc&) {
    PrintKept("ERROR:  Could not predistort ( out of memory ).\n");
  } catch (const std::exception& e) {
    PrintKept("ERROR:  Could not predistort ( %s ).\n", e.what());
  }
  return 1;
}

}  // namespace tessen
