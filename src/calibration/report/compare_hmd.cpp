#include "calibration/report/compare_hmd.h"

#include <cstring>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/image_file.h"
#include "calibration/setup/calibration_solver.h"
#include "hmd/eye_names.h"
#include "hmd/hmd_file.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"

namespace tessen {

namespace {

// Newton search for p' in b's map: the steps allowed, and the largest miss accepted in map
// units (about one display pixel each, see ChannelDirections): 1e-4, or a few steps of single
// precision at the size of the map's values on large displays.
constexpr int kInversionIterations = 20;
float InversionTolerance(int W) { return std::max(1e-4f, 1e-6f * float(W)); }

// The direction of every pixel of the eye's display for one colour channel, as the pinhole map
// of /predistort computes it with that channel's model in place of green: positions in a
// virtual W x H source seen with a focal length of W/2, so that a map unit is about a display
// pixel near the centre. Returns the eye's W x H half of the map; empty, with `error`
// (base/error.h) the map builder's refusal, when there is none.
cv::Mat ChannelDirections(const HmdConfiguration& config, Eye eye, int channel, int W, int H, std::string* error) {
  HmdConfiguration withChannel = config;
  withChannel.eyes[eye].distortion = config.eyes[eye].model(Channel(channel));
  MapRequest request;
  request.W = request.srcW = W;
  request.H = request.srcH = H;
  request.flSourceImageFocalLengthInPixels = 0.5f * float(W);
  request.bUseEyeToHeadRotation = false;
  cv::Mat map;
  if (!CreateDistortionMaps(map, withChannel, request, error)) return cv::Mat();
  return map(cv::Rect(eye * W, 0, W, H));
}

// |p' - p| for every pixel, NaN where there is none.
cv::Mat Distances(const cv::Mat& directionsA, const cv::Mat& directionsB) {
  const int W = directionsA.cols, H = directionsA.rows;
  cv::Mat distance(H, W, CV_32F);
  const float tolerance = InversionTolerance(W);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Vec2f* targets = directionsA.ptr<cv::Vec2f>(y);
      float* out = distance.ptr<float>(y);
      for (int x = 0; x < W; ++x) {
        out[x] = std::numeric_limits<float>::quiet_NaN();
        const cv::Vec2f target = targets[x];
        if (!std::isfinite(target[0]) || !std::isfinite(target[1])) continue;
        cv::Vec2f found;
        if (!invertMapPoint(directionsB, target, cv::Vec2f(float(x), float(y)), found, kInversionIterations, tolerance)) {
          continue;
        }
        // The sampler repeats the edge values beyond the display, so a search that met the
        // target out there met it at the nearest display position: that is the answer.
        const double px = std::clamp(double(found[0]), 0.0, double(W - 1));
        const double py = std::clamp(double(found[1]), 0.0, double(H - 1));
        out[x] = float(std::hypot(px - x, py - y));
      }
    }
  });
  return distance;
}

void Summarise(ChannelDisagreement& channel) {
  double sumSquares = 0.0;
  channel.compared = 0;
  channel.leftOut = 0;
  channel.max = 0.0;
  for (int y = 0; y < channel.distance.rows; ++y) {
    const float* row = channel.distance.ptr<float>(y);
    for (int x = 0; x < channel.distance.cols; ++x) {
      if (std::isnan(row[x])) {
        ++channel.leftOut;
        continue;
      }
      ++channel.compared;
      sumSquares += double(row[x]) * row[x];
      channel.max = std::max(channel.max, double(row[x]));
    }
  }
  channel.rms = channel.compared ? std::sqrt(sumSquares / double(channel.compared)) : 0.0;
}

// Writes `text` into the band, as large as fits its width and height.
void PutFittedText(cv::Mat& band, const std::string& text, int maxHeight) {
  constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(text, kFont, 1.0, 1, &baseline);
  const double scale = std::min(0.9 * band.cols / unit.width, 0.7 * maxHeight / unit.height);
  const int thickness = std::max(1, int(std::lround(scale * 1.5)));
  const cv::Size size = cv::getTextSize(text, kFont, scale, thickness, &baseline);
  cv::putText(band, text, cv::Point((band.cols - size.width) / 2, (band.rows + size.height) / 2), kFont, scale,
              cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
}

}  // namespace

bool CompareHmdEyes(const HmdConfiguration& a, const HmdConfiguration& b, Eye eye, HmdComparison& result,
                    std::string* error,
                    const std::function<void(int channel, const ChannelDisagreement&)>& channelDone) {
  const int W = a.device.eye_target_width_in_pixels, H = a.device.eye_target_height_in_pixels;
  if (W != b.device.eye_target_width_in_pixels || H != b.device.eye_target_height_in_pixels) {
    *error = "The HMD files' displays differ in size ( " + std::to_string(W) + " x " + std::to_string(H) + " and " +
            std::to_string(b.device.eye_target_width_in_pixels) + " x " +
            std::to_string(b.device.eye_target_height_in_pixels) + " )";
    return false;
  }
  if (W <= 0 || H <= 0) {
    *error = "The HMD files give no display size ( " + std::to_string(W) + " x " + std::to_string(H) + " )";
    return false;
  }
  result = HmdComparison();
  result.width = W;
  result.height = H;
  for (int channel = 0; channel < kChannelCount; ++channel) {
    std::string refusalA, refusalB;
    const cv::Mat directionsA = ChannelDirections(a, eye, channel, W, H, &refusalA);
    const cv::Mat directionsB = ChannelDirections(b, eye, channel, W, H, &refusalB);
    if (directionsA.empty() || directionsB.empty()) {
      // The map builder's messages on lines of their own, then the reason. The caller puts
      // "ERROR:  " in front of the whole, and the first message starts with it already.
      std::string messages;
      if (directionsA.empty()) messages += refusalA + "\n";
      if (directionsB.empty()) messages += refusalB + "\n";
      const char* const kPrefix = "ERROR:  ";
      if (messages.compare(0, std::strlen(kPrefix), kPrefix) == 0) messages.erase(0, std::strlen(kPrefix));
      *error = messages + "ERROR:  Could not build the display's directions";
      return false;
    }
    ChannelDisagreement& c = result.channels[channel];
    c.distance = Distances(directionsA, directionsB);
    Summarise(c);
    if (channelDone) channelDone(channel, c);
  }
  return true;
}

bool WriteComparisonHeatMap(const HmdComparison& comparison, Eye eye, const std::string& path) {
  const ChannelDisagreement& green = comparison.channels[kGreenChannel];
  const int W = comparison.width, H = comparison.height;
  // Small displays are enlarged so that the title and the scale stay legible, but no further
  // than kMaxHeatMapSide on the longer side: a display of 1 x 8192 would otherwise be drawn
  // 480 x 3,932,160.
  const int zoom = std::max(1, (480 + W - 1) / W);
  const double scale = std::min<double>(zoom, std::max(1.0, double(kMaxHeatMapSide) / std::max(W, H)));
  const int mapW = std::max(1, int(W * scale)), mapH = std::max(1, int(H * scale));
  const int title = std::max(28, mapW / 24);
  const int scaleW = std::max(90, mapW / 8);
  cv::Mat canvas(title + mapH, mapW + scaleW, CV_8UC3, cv::Scalar(32, 32, 32));

  // |p' - p| from 0 to the green maximum over the colour map; left-out pixels grey.
  const double top = green.max > 0.0 ? green.max : 1.0;
  cv::Mat levels(H, W, CV_8U), leftOut(H, W, CV_8U);
  for (int y = 0; y < H; ++y) {
    const float* d = green.distance.ptr<float>(y);
    for (int x = 0; x < W; ++x) {
      leftOut.at<uint8_t>(y, x) = std::isnan(d[x]) ? 255 : 0;
      levels.at<uint8_t>(y, x) = std::isnan(d[x]) ? 0 : cv::saturate_cast<uint8_t>(255.0 * d[x] / top);
    }
  }
  cv::Mat heat;
  cv::applyColorMap(levels, heat, cv::COLORMAP_TURBO);
  heat.setTo(cv::Scalar(128, 128, 128), leftOut);
  cv::resize(heat, canvas(cv::Rect(0, title, mapW, mapH)), cv::Size(mapW, mapH), 0, 0, cv::INTER_NEAREST);

  // The scale: a bar from 0 (bottom) to the maximum (top), labelled at both ends and the middle.
  const int barX = scaleW / 8, barW = scaleW / 5, barTop = title + mapH / 12, barH = mapH - 2 * (mapH / 12);
  cv::Mat ramp(barH, 1, CV_8U);
  for (int i = 0; i < barH; ++i) ramp.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(255.0 * (barH - 1 - i) / (barH - 1));
  cv::Mat rampColour;
  cv::applyColorMap(ramp, rampColour, cv::COLORMAP_TURBO);
  cv::resize(rampColour, canvas(cv::Rect(mapW + barX, barTop, barW, barH)), cv::Size(barW, barH), 0, 0,
             cv::INTER_NEAREST);
  char labels[3][32];
  double labelScale = 1e9;
  for (int k = 0; k <= 2; ++k) {
    std::snprintf(labels[k], sizeof(labels[k]), "%.3g px", green.max * k / 2.0);
    int baseline = 0;
    const cv::Size unit = cv::getTextSize(labels[k], cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &baseline);
    labelScale = std::min(labelScale, 0.9 * (scaleW - barX - barW - 4) / unit.width);
  }
  labelScale = std::min(labelScale, title / 40.0);
  for (int k = 0; k <= 2; ++k) {
    const int y = barTop + barH - 1 - (barH - 1) * k / 2;
    cv::putText(canvas, labels[k], cv::Point(mapW + barX + barW + 4, y + int(10 * labelScale)),
                cv::FONT_HERSHEY_SIMPLEX, labelScale, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
  }

  if (green.leftOut > 0) {
    cv::putText(canvas, "grey: left out", cv::Point(mapW + barX, title + mapH - int(8 * labelScale)),
                cv::FONT_HERSHEY_SIMPLEX, labelScale * 0.8, cv::Scalar(160, 160, 160), 1, cv::LINE_AA);
  }

  char line[256];
  const ChannelDisagreement* c = comparison.channels;
  std::snprintf(line, sizeof(line), "%s eye |p'-p| px: green RMS %.3f max %.3f; red %.3f / %.3f; blue %.3f / %.3f",
                EyeSideName(eye), c[1].rms, c[1].max, c[0].rms, c[0].max, c[2].rms, c[2].max);
  cv::Mat band = canvas(cv::Rect(0, 0, canvas.cols, title));
  PutFittedText(band, line, title);
  return WriteImageFileAtomically(path, canvas);
}

int RunCompareHmd(const std::string& hmdPathA, const std::string& hmdPathB, const std::string& eyeName,
                  const std::string& outputPath) {
  Eye eye = eEYE_LEFT;
  std::string eyeError;
  if (!ParseEyeSide(eyeName, &eye, &eyeError)) {
    std::printf("ERROR:  %s.\n", eyeError.c_str());
    return 1;
  }
  // Found out before the long work, not after it.
  if (!cv::haveImageWriter(outputPath)) {
    std::printf("ERROR:  Could not write comparison heat map ( %s ).\n", outputPath.c_str());
    return 1;
  }
  HmdConfiguration a, b;
  std::string error;
  if (!ReadHmdConfigurationForOperation(a, hmdPathA, false, &error) ||
      !ReadHmdConfigurationForOperation(b, hmdPathB, false, &error)) {
    PrintError(error);
    return 1;
  }

  std::printf("Comparing the %s eye over %d x %d display pixels: p' is where the second file shows the direction "
              "the first file gives pixel p.\n",
              eyeName.c_str(), a.device.eye_target_width_in_pixels, a.device.eye_target_height_in_pixels);
  // Each channel's line as soon as it is measured: a large display takes a few seconds.
  const auto printChannel = [](int channel, const ChannelDisagreement& c) {
    std::printf("%-5s  |p' - p|  RMS %.3f px  max %.3f px  ( %lld pixels compared, %lld left out )\n",
                kChannelNames[channel], c.rms, c.max, static_cast<long long>(c.compared),
                static_cast<long long>(c.leftOut));
  };
  HmdComparison comparison;
  if (!CompareHmdEyes(a, b, eye, comparison, &error, printChannel)) {
    std::printf("ERROR:  %s.\n", error.c_str());
    return 1;
  }
  if (comparison.channels[kGreenChannel].compared == 0) {
    std::printf("ERROR:  No pixel of the first file has a display position in the second.\n");
    return 1;
  }
  if (!WriteComparisonHeatMap(comparison, eye, outputPath)) {
    std::printf("ERROR:  Could not write comparison heat map ( %s ).\n", outputPath.c_str());
    return 1;
  }
  std::printf("Wrote comparison heat map ( %s ).\n", outputPath.c_str());
  return 0;
}

}  // namespace tessen
