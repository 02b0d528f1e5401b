#include "predistort/predistort_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/image_file.h"
#include "base/path.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"
#include "predistort/large_buffer_allocator.h"

namespace {

void PrintRect(const char* label, const ScanoutArea& r) {
  std::printf("    %s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

// One row of a channel map: a copy of the green map's row whose elements inside an eye's
// destination rectangle (and that eye's half of the map) hold the green map sampled at the
// matching point of the source rectangle, the two rectangles mapped onto each other corner to
// corner.
void ChannelMapRow(const cv::Mat& green, const ScanoutArea dst[2], const ScanoutArea src[2], int y, cv::Vec2f* row) {
  const int cols = green.cols, half = cols / 2;
  const cv::Vec2f* in = green.ptr<cv::Vec2f>(y);
  std::copy(in, in + cols, row);
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = dst[e];
    const ScanoutArea& s = src[e];
    if (y < d.y || y >= d.y + d.height) continue;
    // Clipped to the eye's half in 64 bits: a rectangle from a file can lie anywhere, far
    // outside the int range, and only then is it safe to index the row.
    const int64_t begin = std::max<int64_t>(d.x, e == 0 ? 0 : half);
    const int64_t end = std::min<int64_t>(d.x + d.width, e == 0 ? half : cols);
    const float sy = float(s.height) * ((float(y) - float(d.y)) / float(d.height)) + float(s.y);
    const float dx = float(d.x), dw = float(d.width), sw = float(s.width), sx = float(s.x);
    for (int64_t x = begin; x < end; ++x)
      row[x] = bilinearVec2SampleUnchecked(green, sw * ((float(x) - dx) / dw) + sx, sy);
  }
}

// Rows [y0, y1) of a channel map, into `out` (reallocated only when its size changes).
void FillChannelMapRows(const cv::Mat& green, const ScanoutArea dst[2], const ScanoutArea src[2], int y0, int y1,
                        cv::Mat& out) {
  out.create(y1 - y0, green.cols, CV_32FC2);
  for (int y = y0; y < y1; ++y) ChannelMapRow(green, dst, src, y, out.ptr<cv::Vec2f>(y - y0));
}

struct ScanoutRects {
  ScanoutArea redSrc[2], redDst[2], blueSrc[2], blueDst[2];
};

// Remaps plane 0 (blue) through the blue map, plane 1 (green) through the green map and plane
// 2 (red) through the red map, each plane's border its own component of the background, and
// merges them into the three-channel `output`. The work goes by strips of rows: each strip's
// channel maps are built just before use and stay in cache, so no full-size red or blue map
// or remapped plane is ever held. Every output pixel depends only on its own map element, so
// the strips give the same result as whole-image remaps.
void RemapPlanesWithScanout(const cv::Mat planes[3], const cv::Mat& greenMap, const ScanoutRects& r,
                            int interpolation, const cv::Scalar& background, cv::Mat& output) {
  constexpr int kStripRows = 32;
  output.create(greenMap.size(), CV_MAKETYPE(planes[0].depth(), 3));
  const int rows = greenMap.rows;
  const int strips = (rows + kStripRows - 1) / kStripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat channelMap, remapped[3];
    for (int strip = range.start; strip < range.end; ++strip) {
      const int y0 = strip * kStripRows, y1 = std::min(rows, y0 + kStripRows);
      FillChannelMapRows(greenMap, r.blueDst, r.blueSrc, y0, y1, channelMap);
      cv::remap(planes[0], remapped[0], channelMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                cv::Scalar(background[0], 0, 0, 0));
      cv::remap(planes[1], remapped[1], greenMap.rowRange(y0, y1), cv::noArray(), interpolation,
                cv::BORDER_CONSTANT, cv::Scalar(background[1], 0, 0, 0));
      FillChannelMapRows(greenMap, r.redDst, r.redSrc, y0, y1, channelMap);
      cv::remap(planes[2], remapped[2], channelMap, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                cv::Scalar(background[2], 0, 0, 0));
      cv::Mat rowsOut = output.rowRange(y0, y1);
      cv::merge(remapped, 3, rowsOut);
    }
  });
}

// The width and height a PNG file states in its header, without decoding it.
bool PeekPngSize(const std::string& path, int& width, int& height) {
  unsigned char head[24];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool complete = std::fread(head, 1, sizeof(head), file) == sizeof(head);
  std::fclose(file);
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!complete || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
  auto bigEndian = [&](int at) {
    return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) | head[at + 3];
  };
  const uint32_t w = bigEndian(16), h = bigEndian(20);
  if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;
  width = int(w);
  height = int(h);
  return true;
}

bool IsRemapInterpolation(int interpolation) {
  return interpolation == cv::INTER_NEAREST || interpolation == cv::INTER_LINEAR ||
         interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4;
}

int Predistort(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
               const std::string& inputImageFilename, const std::string& outputImageFilename,
               bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters, double ipdMeters,
               const int bgColor[3], const int bgColorPixel[2], int interpolation, bool addVelmoraDefaults) {
  // These checks come before any work so that a run that cannot succeed stops at once.
  if (!IsRemapInterpolation(interpolation)) {
    std::printf("ERROR:  Invalid interpolation ( %d ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n",
                interpolation);
    return 1;
  }
  if (!cv::haveImageWriter(outputImageFilename) || !OutputFolderExists(outputImageFilename)) {
    std::printf("ERROR:  Could not write outputimage ( %s ).\n", outputImageFilename.c_str());
    return 1;
  }

  HmdConfiguration config;
  if (!ReadHmdConfigurationForOperation(config, hmdFilename, addVelmoraDefaults)) return 1;
  const int W = config.device.eye_target_width_in_pixels;
  const int H = config.device.eye_target_height_in_pixels;
  // The loader checks the display size only for the class hmd; a map needs it whatever the class.
  if (W <= 0 || H <= 0) {
    std::printf("ERROR:  HMD configuration ( %s ) has no display size.\n", hmdFilename.c_str());
    return 1;
  }
  const bool scan = HasScanoutScaling(config);
  // Arguments the map builder refuses are refused before the input is decoded.
  const std::string refusal = DistortionMapRefusal(config, W, H, flSourceImageFocalLengthInPixels,
                                                   bUseEyeToHeadRotation, imagePose, imageWidthMeters, ipdMeters);
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stdout);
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
  if (PeekPngSize(inputImageFilename, announcedW, announcedH)) {
    earlyMap = std::async(std::launch::async, [&] {
      EarlyMap early;
      try {
        early.refusal = BuildDistortionMaps(early.map, config, W, H, announcedW, announcedH,
                                            flSourceImageFocalLengthInPixels, bUseEyeToHeadRotation, imagePose,
                                            imageWidthMeters, ipdMeters);
      } catch (...) {  // e.g. no memory: the main thread tries again and reports it
        early = EarlyMap();
      }
      if (!early.refusal.empty()) early.map.release();
      return early;
    });
  }

  cv::Mat input = cv::imread(inputImageFilename, cv::IMREAD_UNCHANGED);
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

  if (greenMap.empty() && mapRefusal.empty())
    mapRefusal = BuildDistortionMaps(greenMap, config, W, H, srcW, srcH, flSourceImageFocalLengthInPixels,
                                     bUseEyeToHeadRotation, imagePose, imageWidthMeters, ipdMeters);
  if (!mapRefusal.empty()) {
    std::fputs(mapRefusal.c_str(), stdout);
    return 1;
  }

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
    ScanoutRects rects;
    for (int e = 0; e < 2; ++e) {
      const ScanoutScaling& s = config.eyes[e].scanout_scaling;
      const EyeScanoutAreas areas = ScanoutAreasOf(s);
      rects.redSrc[e] = areas.redSrc;
      rects.redDst[e] = areas.redDst;
      rects.blueSrc[e] = areas.blueSrc;
      rects.blueDst[e] = areas.blueDst;
      std::printf("    eye %d\n", e);
      PrintRect("red src", rects.redSrc[e]);
      PrintRect("red dst", rects.redDst[e]);
      PrintRect("blue src", rects.blueSrc[e]);
      PrintRect("blue dst", rects.blueDst[e]);
    }
    cv::Mat planes[3];
    if (input.channels() == 1) {
      planes[0] = planes[1] = planes[2] = input;
    } else {
      std::vector<cv::Mat> split;
      cv::split(input, split);
      for (int c = 0; c < 3; ++c) planes[c] = split[c];  // a fourth plane (alpha) is dropped
    }
    input.release();
    RemapPlanesWithScanout(planes, greenMap, rects, interpolation, background, output);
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
                    bool addVelmoraDefaults) {
  // Every big image and map of the run (the input as read included) faults in by huge pages.
  const ScopedLargeBufferAllocation largeBuffers;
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
  } catch (const std::exception& e) {
    std::printf("ERROR:  Could not predistort ( %s ).\n", e.what());
  }
  return 1;
}
