/*
 * Turns a side-by-side HMD display image into a simulated camera photograph of one eye's half. The
 * output path is vetted first, then the setup is loaded and the display image read and checked
 * against the HMD's size. That eye's columns are cut out, rendered through the lens with the given
 * seed, and written to the output path. Every failure prints an error and returns 1; success
 * returns 0.
 */
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "calibration/calibration_operations.h"
#include "calibration/simulation/display_photo.h"

namespace tessen {

int RunSimulatePhoto(const std::string& paramsPath, const std::string& displayImagePath, const std::string& cameraPath,
                     const std::string& hmdPath, const std::string& eyeName, const std::string& outputPath,
                     uint32_t seed) {
  // Checked before anything is loaded, so an unwritable path fails at once without reading the
  // setup or the image.
  const std::string why = WhyNoImageCanBeWritten(outputPath);
  if (!why.empty()) {
    PrintKept("ERROR:  Could not write photograph ( %s ): %s.\n", outputPath.c_str(), why.c_str());
    return 1;
  }
  DisplayPhotoSetup setup;
  std::string error;
  if (!LoadDisplayPhotoSetup(paramsPath, cameraPath, hmdPath, eyeName, setup, &error)) {
    PrintError(error);
    return 1;
  }
  setup.seed = seed;
  std::printf("Reading display image from:  %s\n", displayImagePath.c_str());
  std::string problem;
  const cv::Mat display = ReadImageFile(displayImagePath, cv::IMREAD_COLOR, kMaxImageSidePixels, &problem);
  if (display.empty()) {
    PrintKept("ERROR:  Could not read input image ( %s )%s%s.\n", displayImagePath.c_str(),
              problem.empty() ? "" : ": ", problem.c_str());
    return 1;
  }
  // Both eyes sit side by side: with W 1440 and H 1600 the image must be 2880 x 1600.
  if (display.cols != 2 * setup.W || display.rows != setup.H) {
    PrintKept("ERROR:  The display image is %d x %d, but the HMD's display is %d x %d, both eyes side by side ( %s ).\n",
              display.cols, display.rows, 2 * setup.W, setup.H, displayImagePath.c_str());
    return 1;
  }
  std::printf("Photographing the %s eye's half through its lens with a %d x %d camera, seed %u.\n", eyeName.c_str(),
              setup.camera.width, setup.camera.height, seed);
  const std::string realism = setup.realism.Description();
  if (!realism.empty()) std::printf("Photograph made realistic: %s.\n", realism.c_str());
  // Eye index 1 takes columns W to 2W; clone gives the renderer a continuous copy rather than a
  // view into the display.
  const cv::Mat eyeImage = display.colRange(setup.eyeIndex * setup.W, (setup.eyeIndex + 1) * setup.W).clone();
  if (!WriteImageFileAtomically(outputPath, RenderDisplayPhoto(setup, eyeImage))) {
    PrintKept("ERROR:  Could not write photograph ( %s ).\n", outputPath.c_str());
    return 1;
  }
  std::printf("Wrote %s\n", outputPath.c_str());
  return 0;
}

}  // namespace tessen
