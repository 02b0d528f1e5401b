/*
 * Implements the /over operation. It checks that the output folder exists, then reads the
 * foreground as stored and requires 8-bit data with four channels. It reads the background and
 * widens grey or BGR to BGRA, then blends the centred foreground into a copy of the background in
 * float. Only the pixels where the two images overlap are blended. Each refusal prints one line
 * and returns 1 before anything is written. Success writes the canvas atomically, without alpha
 * when the background had none.
 */
#include "compose/compose_over.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/console.h"
#include "base/image_file.h"
#include "base/path.h"

namespace tessen {

namespace {

// Names an OpenCV depth for the refusal messages; any depth not listed reads "unknown".
const char* DepthName(int depth) {
  switch (depth) {
    case CV_8U: return "8U";
    case CV_8S: return "8S";
    case CV_16U: return "16U";
    case CV_16S: return "16S";
    case CV_32S: return "32S";
    case CV_32F: return "32F";
    case CV_64F: return "64F";
    case CV_16F: return "16F";
  }
  return "unknown";
}

}  // namespace

int ComposeOver(const std::string& foregroundFilename, const std::string& backgroundFilename,
                const std::string& outputImageFilename) {
  // A mistyped output folder fails before any image is decoded.
  if (!OutputFolderExists(outputImageFilename)) {
    PrintKept("Failed to write output image: %s\n", outputImageFilename.c_str());
    return 1;
  }
  std::string problem;  // a pipe or device is refused before the image library would open it
  const cv::Mat foreground = ReadImageFile(foregroundFilename, cv::IMREAD_UNCHANGED, 0, &problem);
  if (foreground.empty()) {
    PrintKept("Failed to load foreground image: %s\n", foregroundFilename.c_str());
    return 1;
  }
  if (foreground.channels() != 4) {
    PrintKept("Foreground must be RGBA (4 channels), got %d\n", foreground.channels());
    return 1;
  }
  // The arithmetic scales by 1/255 in and 255 out: other depths would come out wrong.
  if (foreground.depth() != CV_8U) {
    PrintKept("Foreground must be 8-bit per channel, got %s\n", DepthName(foreground.depth()));
    return 1;
  }

  cv::Mat background = ReadImageFile(backgroundFilename, cv::IMREAD_UNCHANGED, 0, &problem);
  if (background.empty()) {
    PrintKept("Failed to load background image: %s\n", backgroundFilename.c_str());
    return 1;
  }
  // The channel count as read, kept before the widening below, decides the output format: 4 writes
  // BGRA, 1 or 3 write BGR.
  const int backgroundChannels = background.channels();
  // Grey becomes BGR here and then also takes the next conversion, so 1 and 3 channels both end as
  // 4; a 2-channel image stays 2 and is refused.
  if (background.channels() == 1) cv::cvtColor(background, background, cv::COLOR_GRAY2BGR);
  if (background.channels() == 3) cv::cvtColor(background, background, cv::COLOR_BGR2BGRA);
  if (background.channels() != 4) {
    PrintKept("Unsupported background channel count: %d\n", background.channels());
    return 1;
  }
  if (background.depth() != CV_8U) {
    PrintKept("Background must be 8-bit per channel, got %s\n", DepthName(background.depth()));
    return 1;
  }

  cv::Mat canvas = background.clone();

  // Centre the foreground; C++ division truncates toward zero, which puts the odd pixel of
  // slack (or of cropping) to the right and below.
  const int offsetX = (background.cols - foreground.cols) / 2;
  const int offsetY = (background.rows - foreground.rows) / 2;
  const int x0 = std::max(offsetX, 0);
  const int x1 = std::min(offsetX + foreground.cols, background.cols);
  const int y0 = std::max(offsetY, 0);
  const int y1 = std::min(offsetY + foreground.rows, background.rows);
  // Both rectangles have the same size, and it is never empty. Along each axis it is the smaller
  // image's extent, because the offset centres the smaller image inside the larger.
  const cv::Rect canvasRect(x0, y0, x1 - x0, y1 - y0);
  const cv::Rect foregroundRect(x0 - offsetX, y0 - offsetY, x1 - x0, y1 - y0);

  constexpr double kToUnit = 1.0 / 255.0;
  cv::Mat foregroundF, backgroundF;
  foreground(foregroundRect).convertTo(foregroundF, CV_32FC4, kToUnit);
  canvas(canvasRect).convertTo(backgroundF, CV_32FC4, kToUnit);
  std::vector<cv::Mat> cf, cb;
  cv::split(foregroundF, cf);
  cv::split(backgroundF, cb);
  const cv::Mat& alphaF = cf[3];
  const cv::Mat& alphaB = cb[3];

  // The two alpha planes are computed once and shared by the three colour channels below.
  const cv::Mat oneMinusAlphaF = cv::Mat::ones(alphaF.size(), CV_32F) - alphaF;
  const cv::Mat alphaO = alphaF + alphaB.mul(oneMinusAlphaF);

  cv::Mat transparent;  // where the result has no coverage: colour 0, no division by ~0
  // Example: foreground and background alpha both 0 give alphaO exactly 0, so the pixel is marked
  // here.
  cv::compare(alphaO, cv::Scalar(static_cast<double>(1e-6f)), transparent, cv::CMP_LE);

  // Marked pixels divide by 1 instead of by about 0; their colour is overwritten with 0 after the
  // division.
  cv::Mat denominator = alphaO.clone();
  denominator.setTo(1.0, transparent);

  std::vector<cv::Mat> co(4);
  for (int k = 0; k < 3; ++k) {
    // The numerator is the premultiplied sum, and dividing by alphaO returns it to straight alpha.
    // Example: half blue (255, 0, 0, 128) over opaque black gives af = 0.50196 and ao = 1, so blue
    // = 0.50196, which is written as 128.
    const cv::Mat numerator = cf[k].mul(alphaF) + cb[k].mul(alphaB).mul(oneMinusAlphaF);
    cv::divide(numerator, denominator, co[k]);
    co[k].setTo(0.0, transparent);
  }
  co[3] = alphaO;

  cv::Mat resultF, result8;
  cv::merge(co, resultF);
  // convertTo rounds and saturates: an alpha of 0.75196 x 255 = 191.75 is stored as 192.
  resultF.convertTo(result8, CV_8UC4, 255.0);
  // Only the overlap is replaced; the rest of the canvas keeps the cloned background.
  result8.copyTo(canvas(canvasRect));

  cv::Mat output = canvas;
  if (backgroundChannels != 4) cv::cvtColor(canvas, output, cv::COLOR_BGRA2BGR);
  if (!WriteImageFileAtomically(outputImageFilename, output)) {
    PrintKept("Failed to write output image: %s\n", outputImageFilename.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tessen
