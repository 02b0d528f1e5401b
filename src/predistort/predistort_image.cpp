#include "predistort/predistort_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"

namespace {

// One scan-out rectangle in output pixels; 64-bit so that no sum of file values overflows.
struct Rect64 {
  int64_t x, y, width, height;
};

// base + adjustment, component by component, with a negative size raised to 0.
Rect64 Adjusted(const ScanoutRect& base, const ScanoutRect& adjustment) {
  Rect64 r{int64_t(base.x) + adjustment.x, int64_t(base.y) + adjustment.y,
           int64_t(base.width) + adjustment.width, int64_t(base.height) + adjustment.height};
  r.width = std::max<int64_t>(r.width, 0);
  r.height = std::max<int64_t>(r.height, 0);
  return r;
}

struct EyeScanout {
  Rect64 redSrc, redDst, blueSrc, blueDst;
};

void PrintRect(const char* label, const Rect64& r) {
  std::printf("    %s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

// A copy of the green map whose elements inside an eye's destination rectangle (and that
// eye's half of the map) hold the green map sampled at the matching point of the source
// rectangle, the two rectangles mapped onto each other corner to corner.
cv::Mat ChannelMap(const cv::Mat& green, const Rect64 dst[2], const Rect64 src[2]) {
  cv::Mat out(green.size(), CV_32FC2);
  const int cols = green.cols, half = cols / 2;
  cv::parallel_for_(cv::Range(0, green.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Vec2f* in = green.ptr<cv::Vec2f>(y);
      cv::Vec2f* row = out.ptr<cv::Vec2f>(y);
      std::copy(in, in + cols, row);
      for (int e = 0; e < 2; ++e) {
        const Rect64& d = dst[e];
        const Rect64& s = src[e];
        if (y < d.y || y >= d.y + d.height) continue;
        const int64_t begin = std::max<int64_t>(d.x, e == 0 ? 0 : half);
        const int64_t end = std::min<int64_t>(d.x + d.width, e == 0 ? half : cols);
        const float sy = float(s.height) * ((float(y) - float(d.y)) / float(d.height)) + float(s.y);
        for (int64_t x = begin; x < end; ++x) {
          const float sx = float(s.width) * ((float(x) - float(d.x)) / float(d.width)) + float(s.x);
          row[x] = bilinearVec2SampleUnchecked(green, sx, sy);
        }
      }
    }
  });
  return out;
}

bool IsRemapInterpolation(int interpolation) {
  return interpolation == cv::INTER_NEAREST || interpolation == cv::INTER_LINEAR ||
         interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4;
}

// A name in the output's folder that keeps its extension, so the writer picks the same format.
std::string TemporaryNameFor(const std::string& path) {
  const std::filesystem::path target(path);
  std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".partial" +
                     target.extension().string();
  return (target.parent_path() / name).string();
}

// Writes through a temporary file renamed over the target, so a failed write never leaves a
// partial or broken output behind (and keeps any previous file).
bool WriteImageAtomically(const std::string& path, const cv::Mat& image) {
  const std::string temporary = TemporaryNameFor(path);
  bool written = false;
  try {
    written = cv::imwrite(temporary, image);
  } catch (const cv::Exception&) {
    written = false;
  }
  std::error_code ignored;
  if (written) {
    std::filesystem::rename(temporary, path, ignored);
    if (!ignored) return true;
  }
  std::filesystem::remove(temporary, ignored);
  return false;
}

int Predistort(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
               const std::string& inputImageFilename, const std::string& outputImageFilename,
               bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters, double ipdMeters,
               const int bgColor[3], const int bgColorPixel[2], int interpolation, bool addVelmoraDefaults) {
  // Both checks come before any work so that a run that cannot succeed stops at once.
  if (!IsRemapInterpolation(interpolation)) {
    std::printf("ERROR:  Invalid interpolation ( %d ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n",
                interpolation);
    return 1;
  }
  if (!cv::haveImageWriter(outputImageFilename)) {
    std::printf("ERROR:  Could not write outputimage ( %s ).\n", outputImageFilename.c_str());
    return 1;
  }

  HmdConfiguration config;
  std::string loadError;
  std::printf("Reading HMD configuration from:  %s\n", hmdFilename.c_str());
  if (!LoadHmdConfiguration(config, loadError, hmdFilename)) {
    std::printf("ERROR:  Could not read HMD JSON file ( %s ).\n", hmdFilename.c_str());
    return 1;
  }
  const int W = config.device.eye_target_width_in_pixels;
  const int H = config.device.eye_target_height_in_pixels;
  // The loader checks the display size only for the class hmd; a map needs it whatever the class.
  if (W <= 0 || H <= 0) {
    std::printf("ERROR:  HMD configuration ( %s ) has no display size.\n", hmdFilename.c_str());
    return 1;
  }
  if (addVelmoraDefaults) ApplyVelmoraScanoutDefaults(config);
  const bool scan = HasScanoutScaling(config);

  cv::Mat input = cv::imread(inputImageFilename, cv::IMREAD_UNCHANGED);
  if (input.empty()) {
    std::printf("ERROR:  Could not read input image ( %s ).\n", inputImageFilename.c_str());
    return 1;
  }
  // Scan-out scaling remaps a blue, a green and a red plane. A grey image serves as all three;
  // a two-channel image has no sensible three.
  if (scan && input.channels() == 2) {
    std::printf("ERROR:  Scan-out scaling needs a grey or colour input image, not a 2-channel one ( %s ).\n",
                inputImageFilename.c_str());
    return 1;
  }
  const int srcW = input.cols, srcH = input.rows;

  std::printf("dst_width %d\n", W);
  std::printf("dst_height %d\n", H);
  std::printf("src_width %d\n", srcW);
  std::printf("src_height %d\n", srcH);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(flSourceImageFocalLengthInPixels));
  std::printf("bUseEyeToHeadRotation %d\n", bUseEyeToHeadRotation ? 1 : 0);

  cv::Mat greenMap;
  if (!CreateDistortionMaps(greenMap, config, W, H, srcW, srcH, flSourceImageFocalLengthInPixels,
                            bUseEyeToHeadRotation, imagePose, imageWidthMeters, ipdMeters))
    return 1;

  cv::Scalar background(0, 0, 0, 0);
  if (bgColorPixel[0] >= 0 && bgColorPixel[1] >= 0) {
    try {
      background = GetScalarColorAt(input, bgColorPixel[0], bgColorPixel[1]);
    } catch (const cv::Exception& e) {
      std::printf(
          "ERROR:  Cannot take the background colour from pixel ( %d %d ) of %s: it needs an 8- or 16-bit image "
          "with 3 or 4 channels ( %s ).\n",
          bgColorPixel[0], bgColorPixel[1], inputImageFilename.c_str(), e.err.c_str());
      return 1;
    }
  } else {
    background = cv::Scalar(bgColor[2], bgColor[1], bgColor[0], 0);
  }

  cv::Mat output;
  if (!scan) {
    std::printf("Applying remap to rgb\n");
    cv::remap(input, output, greenMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT, background);
  } else {
    std::printf("Applying remap WITH scanout scaling\n");
    Rect64 redSrc[2], redDst[2], blueSrc[2], blueDst[2];
    for (int e = 0; e < 2; ++e) {
      const ScanoutScaling& s = config.eyes[e].scanout_scaling;
      redSrc[e] = Adjusted(s.base, s.red_src);
      redDst[e] = Adjusted(s.base, s.red_dest);
      blueSrc[e] = Adjusted(s.base, s.blue_src);
      blueDst[e] = Adjusted(s.base, s.blue_dest);
      std::printf("    eye %d\n", e);
      PrintRect("red src", redSrc[e]);
      PrintRect("red dst", redDst[e]);
      PrintRect("blue src", blueSrc[e]);
      PrintRect("blue dst", blueDst[e]);
    }
    std::vector<cv::Mat> planes;
    if (input.channels() == 1) {
      planes.assign(3, input);
    } else {
      cv::split(input, planes);
    }
    input.release();
    // One channel map at a time, released once its plane is remapped, keeps the peak memory
    // near two maps.
    cv::Mat remapped[3];
    {
      const cv::Mat blueMap = ChannelMap(greenMap, blueDst, blueSrc);
      cv::remap(planes[0], remapped[0], blueMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                cv::Scalar(background[0], 0, 0, 0));
    }
    planes[0].release();
    cv::remap(planes[1], remapped[1], greenMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
              cv::Scalar(background[1], 0, 0, 0));
    planes[1].release();
    {
      const cv::Mat redMap = ChannelMap(greenMap, redDst, redSrc);
      greenMap.release();
      cv::remap(planes[2], remapped[2], redMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                cv::Scalar(background[2], 0, 0, 0));
    }
    planes.clear();
    cv::merge(remapped, 3, output);
  }
  input.release();
  greenMap.release();

  if (!WriteImageAtomically(outputImageFilename, output)) {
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
                    bool addVelmoraDefaults) {
  // The image library reports what it cannot do (too large an image, no memory) by raising
  // an error; the run reports it as one line and fails instead of ending the process.
  try {
    return Predistort(hmdFilename, flSourceImageFocalLengthInPixels, inputImageFilename, outputImageFilename,
                      bUseEyeToHeadRotation, imagePose, imageWidthMeters, ipdMeters, bgColor, bgColorPixel,
                      interpolation, addVelmoraDefaults);
  } catch (const cv::Exception& e) {
    std::printf("ERROR:  Could not predistort ( %s ).\n", e.err.c_str());
  } catch (const std::bad_alloc&) {
    std::printf("ERROR:  Could not predistort ( out of memory ).\n");
  }
  return 1;
}
