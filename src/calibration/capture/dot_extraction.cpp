#include "calibration/capture/dot_extraction.h"

#include <strings.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "calibration/camera/undistortion.h"
#include "calibration/capture/dot_bit_reading.h"
#include "calibration/capture/dot_decoding.h"
#include "calibration/capture/dot_matched_filter.h"
#include "calibration/capture/dot_threshold.h"
#include "calibration/capture/extraction_warning.h"
#include "calibration/capture/id_consistency_check.h"
#include "calibration/capture/mirrored_pattern_check.h"
#include "calibration/capture/stacked_dot_centroids.h"
#include "calibration/pattern/bit_code_images.h"
#include "calibration/pattern/dot_pattern.h"

namespace tessen {

namespace {

bool OnBorder(const PixelSample& s, int width, int height) {
  return s.x == 0 || s.y == 0 || s.x == width - 1 || s.y == height - 1;
}

}  // namespace

bool ExtractDotsOfImage(const cv::Mat& image, bool isBaseImage, DotList& dots, ExtractionCounts* counts,
                        std::string* error, int minDotPixels) {
  if (image.cols > kMaxDotImageExtent || image.rows > kMaxDotImageExtent) {
    return Fail(error, "ERROR:  Prepared dot image is %d x %d; dot extraction handles at most %d x %d.", image.cols,
                image.rows, kMaxDotImageExtent, kMaxDotImageExtent);
  }
  cv::Mat foreground;
  cv::threshold(image, foreground, 1, 255, cv::THRESH_BINARY);
  // 32-bit labels so that a count beyond 16 bits is seen (16-bit labels wrap silently); within
  // 16 bits the labelling is the same.
  cv::Mat labels;
  const int labelCount = cv::connectedComponents(foreground, labels, 8, CV_32S);
  if (labelCount - 1 > kMaxDotComponents) {
    return Fail(error, "ERROR:  Prepared dot image holds %d components; dot extraction handles at most %d.",
                labelCount - 1, kMaxDotComponents);
  }

  // Each component's samples summed as they are collected (rows top to bottom, columns left to
  // right), in the order a list of its samples would be summed: the same sums, without the lists.
  struct Component {
    size_t samples = 0;
    double sumValue = 0, sumX = 0, sumY = 0;
    int clippedX = -1, clippedY = -1;  // the first sample on the image's border
  };
  std::vector<Component> components(static_cast<size_t>(labelCount));
  for (int y = 0; y < image.rows; ++y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    const uchar* value = image.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      if (label[x] == 0) continue;
      Component& c = components[static_cast<size_t>(label[x])];
      const PixelSample s{static_cast<uint16_t>(x), static_cast<uint16_t>(y), value[x], 0};
      ++c.samples;
      c.sumValue += s.value;
      c.sumX += static_cast<double>(s.value) * s.x;
      c.sumY += static_cast<double>(s.value) * s.y;
      if (c.clippedX < 0 && OnBorder(s, image.cols, image.rows)) {
        c.clippedX = s.x;
        c.clippedY = s.y;
      }
    }
  }

  for (size_t l = 1; l < components.size(); ++l) {
    const Component& c = components[l];
    if (c.samples < static_cast<size_t>(std::max(minDotPixels, 1))) {
      WarnDroppedDot(counts, &ExtractionCounts::tooFewPixels, "too_few_pixels",
                     "WARNING:  Dot dropped due to too few pixels.\n");
      continue;
    }
    if (isBaseImage && c.clippedX >= 0) {
      WarnDroppedDot(counts, &ExtractionCounts::sensorClipping, "sensor_clipping",
                     "WARNING:  Dot dropped: cut by the image edge ( %d, %d ).\n", c.clippedX, c.clippedY);
      continue;
    }
    dots.emplace_back(c.sumX / c.sumValue, c.sumY / c.sumValue);
  }
  if (isBaseImage && counts) counts->baseDots += static_cast<int>(dots.size());
  return true;
}

namespace {

// For a capture that is not there, a second line saying which files the folder must hold, and
// the file of the same name in another format when there is one (photographs saved as JPEG).
std::string MissingCaptureReason(const std::string& folder, const std::string& name) {
  if (PathExists(JoinPath(folder, name))) return std::string();
  const std::string expected =
      "the captures are PNG files named blackframe_<colour>.png, darts_<colour>_all.png and "
      "darts_<colour>_<bit>.png";
  if (!IsDirectory(folder)) return "\n    the capture folder does not exist ( " + folder + " ); " + expected;
  const std::string stem = name.substr(0, name.rfind('.') + 1);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string other = entry.path().filename().string();
    if (other.size() > stem.size() && strncasecmp(other.c_str(), stem.c_str(), stem.size()) == 0)
      return "\n    found " + other + " instead: " + expected;
  }
  return "\n    no such file: " + expected;
}

// Reads one capture as 8-bit grey; false, with `error`, when it can't be read or is not the
// camera's size (its pixels would not match the undistortion maps).
bool ReadCapture(const std::string& folder, const std::string& name, const CameraIntrinsics& camera,
                 cv::Mat& image, std::string* error) {
  const std::string path = JoinPath(folder, name);
  // A capture of another size is refused from its header, before it is decoded; a JPEG's
  // orientation may swap the stated sides, so the decoded size has the last word.
  int statedW = 0, statedH = 0;
  if (HeaderStatesOtherSize(path, camera.width, camera.height, statedW, statedH)) {
    return Fail(error, "ERROR:  Capture ( %s ) is %d x %d; the camera's images are %d x %d.", path.c_str(), statedW,
                statedH, camera.width, camera.height);
  }
  std::string problem;
  image = ReadImageFile(path, cv::IMREAD_GRAYSCALE, kMaxImageSidePixels, &problem);
  if (image.empty()) {
    return Fail(error, "ERROR:  Could not read input image ( %s )%s.%s", path.c_str(),
                problem.empty() ? "" : ("; " + problem).c_str(), MissingCaptureReason(folder, name).c_str());
  }
  if (image.cols != camera.width || image.rows != camera.height) {
    return Fail(error, "ERROR:  Capture ( %s ) is %d x %d; the camera's images are %d x %d.", path.c_str(),
                image.cols, image.rows, camera.width, camera.height);
  }
  return true;
}

// A channel's captures, read in the order the extraction asks for them: while it works on one,
// the next is decoded on another thread (decoding is a third of the work, and the machine has
// more than one core). Each image and error is ReadCapture's, whichever thread read it.
class CaptureReader {
 public:
  CaptureReader(const std::string& folder, const CameraIntrinsics& camera, std::vector<std::string> names)
      : folder_(folder), camera_(camera), names_(std::move(names)) {
    Start(0);
  }
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;
  ~CaptureReader() {
    if (next_.valid()) next_.wait();
  }

  bool Read(const std::string& name, cv::Mat& image, std::string* error) {
    const size_t index = size_t(std::find(names_.begin(), names_.end(), name) - names_.begin());
    if (!next_.valid() || index != nextIndex_) return ReadCapture(folder_, name, camera_, image, error);
    Result result = next_.get();
    Start(index + 1);
    image = std::move(result.image);
    if (!result.ok) *error = result.error;
    return result.ok;
  }

 private:
  struct Result {
    bool ok = false;
    cv::Mat image;
    std::string error;
  };
  void Start(size_t index) {
    if (index >= names_.size()) return;
    nextIndex_ = index;
    next_ = std::async(std::launch::async, [this, index] {
      Result r;
      r.ok = ReadCapture(folder_, names_[index], camera_, r.image, &r.error);
      return r;
    });
  }

  const std::string folder_;
  const CameraIntrinsics& camera_;
  const std::vector<std::string> names_;
  size_t nextIndex_ = 0;
  std::future<Result> next_;
};

}  // namespace

int BitCaptureCount(int dotCount) { return bitCodeBits(dotCount) + 1; }

cv::Mat PrepareDotImage(const cv::Mat& capture, const cv::Mat& dark, int threshold, const cv::Mat& map1,
                        const cv::Mat& map2) {
  cv::Mat difference;
  cv::subtract(capture, dark, difference);  // saturates at 0 for 8-bit images
  cv::threshold(difference, difference, threshold, 0, cv::THRESH_TOZERO);
  return cv2::undistort_have_setup(difference, map1, map2);
}

bool ExtractImageDots(std::vector<cv::Mat> images, std::vector<DotList>& dotLists, ExtractionCounts* counts,
                      std::string* error, int minDotPixels) {
  std::printf("image dot extraction:\n");
  dotLists.clear();
  dotLists.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    dotLists.emplace_back();
    if (!ExtractDotsOfImage(images[i], i == 0, dotLists.back(), counts, error, minDotPixels)) return false;
    images[i].release();
  }
  return true;
}

namespace {

// The photographs of one colour channel, read in order through the prefetching reader.
struct ChannelCaptures {
  CaptureReader& reader;
  const std::string& channel;  // "red", "green" or "blue"
  const CameraIntrinsics& camera;
  int bitCaptures;

  bool Read(const std::string& name, cv::Mat& image, std::string* error) const {
    return reader.Read(name, image, error);
  }
  bool ReadBit(int j, cv::Mat& image, std::string* error) const {
    return Read("darts_" + channel + "_" + std::to_string(j) + ".png", image, error);
  }
};

// The undistortion maps of the camera's undistorted size.
struct UndistortionMaps {
  cv::Mat map1, map2;
};

// What a pipeline found in one channel: the base dots (the all-dots capture's dots at their
// measured positions) with their ID words, or that nothing cleared the all-dots capture's cut.
struct FoundDots {
  DotList baseDots;
  std::vector<int32_t> ids;  // one per base dot; empty when nothing cleared the cut
  bool nothingAboveThreshold = false;
  int allDotsCut = 0;        // for the message when nothing cleared it
};

// A fixed threshold: single pixels of capture - black frame cut at it (the all-dots capture at
// "all_dots_threshold_margin" more), the dots at their centroids in the all-dots capture, their
// IDs decoded from the spots of the bit captures that lie near them.
bool FindDotsWithFixedThreshold(const ChannelCaptures& captures, const cv::Mat& dark, const cv::Mat& allDots,
                                int threshold, const ExtractionSettings& settings, const UndistortionMaps& maps,
                                ExtractionCounts& counts, FoundDots& found, std::string* error) {
  ChooseDotThreshold(allDots, dark, threshold, false, counts, settings);
  found.allDotsCut = counts.allDotsPixelThreshold;
  std::vector<cv::Mat> prepared;
  prepared.reserve(static_cast<size_t>(captures.bitCaptures) + 1);
  prepared.push_back(PrepareDotImage(allDots, dark, counts.allDotsPixelThreshold, maps.map1, maps.map2));
  cv::Mat capture;
  for (int j = 0; j < captures.bitCaptures; ++j) {
    if (!captures.ReadBit(j, capture, error)) return false;
    prepared.push_back(PrepareDotImage(capture, dark, counts.pixelThreshold, maps.map1, maps.map2));
  }
  // No pixel of the all-dots capture above its cut: the solve would only say that it has no
  // dots; the cause is here.
  found.nothingAboveThreshold = cv::countNonZero(prepared[0]) == 0;
  std::vector<DotList> dotLists;
  if (!ExtractImageDots(std::move(prepared), dotLists, &counts, error, settings.minDotPixels)) return false;
  if (!found.nothingAboveThreshold) found.ids = DecodeDotIds(dotLists, &counts, settings.dotMatchRadius);
  found.baseDots = std::move(dotLists[0]);
  return true;
}

// "auto": the dots found on the captures smoothed over a dot's size (dot_matched_filter.h), each
// found dot's bits read from its brightness at its own place in every bit capture
// (dot_bit_reading.h), its position taken from the sum of the captures that light it
// (stacked_dot_centroids.h).
bool FindDotsWithMatchedFilter(const ChannelCaptures& captures, cv::Mat dark, const cv::Mat& allDots,
                               const ExtractionSettings& settings, const UndistortionMaps& maps,
                               ExtractionCounts& counts, FoundDots& found, std::string* error) {
  dark = QuietBlackFrame(dark, allDots, settings.hotPixelSigmas);
  const MatchedFilterCut filter = ChooseMatchedFilterCut(allDots, dark, counts, settings);
  found.allDotsCut = static_cast<int>(std::lround(filter.cut));
  cv::Mat capture;
  const auto smooth = [&]() { return SmoothOverDot(DarkSubtracted(capture, dark), filter.sigma); };
  cv::Mat smoothed = filter.smoothed;  // the all-dots capture smoothed, made for the cut
  const cv::Mat preparedAll = PrepareDotImageFromSmoothed(smoothed, filter, false, maps.map1, maps.map2);
  found.nothingAboveThreshold = cv::countNonZero(preparedAll) == 0;
  std::printf("image dot extraction:\n");
  DotList& baseDots = found.baseDots;
  if (!ExtractDotsOfImage(preparedAll, true, baseDots, &counts, error, settings.minDotPixels)) return false;
  LitCaptureStack stack(baseDots, filter.sigma, filter.brightness.backgroundLevel, filter.brightness.noiseSigma,
                        settings.peakFitSnr);
  // The smoothed capture is read at the dots alone: undistorted there only, into one image.
  cv::Mat undistorted;
  const auto undistortAtDots = [&](const std::vector<cv::Point2d>& shifts) {
    std::vector<cv::Point2d> at = baseDots;
    for (size_t i = 0; i < at.size() && i < shifts.size(); ++i) at[i] += shifts[i];
    cv2::undistort_around(smoothed, maps.map1, maps.map2, at, stack.ReachPixels(), undistorted);
  };
  undistortAtDots({});
  const std::vector<float> allDotsValues = SampleAtDots(undistorted, baseDots, {});
  stack.Add(undistorted, {}, allDotsValues, allDotsValues);
  std::vector<std::vector<float>> bits;
  DotList bitDots;
  for (int j = 0; j < captures.bitCaptures; ++j) {
    if (!captures.ReadBit(j, capture, error)) return false;
    smoothed = smooth();
    bitDots.clear();
    if (!ExtractDotsOfImage(PrepareDotImageFromSmoothed(smoothed, filter, true, maps.map1, maps.map2), false,
                            bitDots, &counts, error, settings.minDotPixels)) {
      return false;
    }
    // The camera may have moved since the all-dots capture: each dot is read where it is now.
    const std::vector<cv::Point2d> shifts =
        DotShifts(baseDots, MeasureCaptureMotion(baseDots, bitDots, captures.camera, settings), captures.camera);
    undistortAtDots(shifts);
    bits.push_back(SampleAtDots(undistorted, baseDots, shifts));
    stack.Add(undistorted, shifts, bits.back(), allDotsValues);
  }
  if (found.nothingAboveThreshold) return true;
  std::vector<double> unlit;
  found.ids = ReadDotIds(baseDots, allDotsValues, bits, filter.brightness.noiseSigma, unlit, &counts,
                         settings.minBitContrastSigmas);
  baseDots = stack.Centroids(unlit);
  return true;
}

// The error when no pixel of a channel's all-dots capture cleared its cut, with what to change.
bool NothingAboveThreshold(const std::string& name, const FoundDots& found, bool automatic,
                           const ExtractionCounts& counts, std::string* error) {
  const double peaks = counts.brightness.dotPeaks;
  char advice[200];
  if (peaks > 0.0) {
    std::snprintf(advice, sizeof advice, "the dots peak at about %.0f above the dark frame; %s", peaks,
                  automatic ? "check the exposure" : "lower \"dot_brightness_threshold\" or use \"auto\"");
  } else {
    std::snprintf(advice, sizeof advice, "no dot stands out of the dark frame; check the exposure and that the "
                                         "display showed the dots");
  }
  return Fail(error,
              "ERROR:  No dot correspondences to solve the %s channel with.\n    no dot of darts_%s_all.png was "
              "brighter than the threshold ( %d above the dark frame ): %s",
              name.c_str(), name.c_str(), found.allDotsCut, advice);
}

// The decoded dots of one channel paired with their pattern positions into `out`, the pairs
// whose neighbours do not confirm their IDs dropped; false, with `error`, when nothing is left
// to fit or the dots are seen mirrored.
bool PairWithPattern(const std::string& name, const FoundDots& found, const DotPattern& pattern, double patternSpacing,
                     bool automatic, const ExtractionSettings& settings, ExtractionCounts& counts,
                     ChannelCorrespondences& out, std::string* error) {
  const size_t dotCount = pattern.dots.size();
  const DotList& baseDots = found.baseDots;
  for (size_t i = 0; i < baseDots.size(); ++i) {
    const int32_t id = found.ids[i];
    if (id == kNoDotId) continue;
    // A misread code can name a dot the pattern doesn't have.
    if (id < 0 || static_cast<size_t>(id) >= dotCount) {
      WarnDroppedDot(&counts, &ExtractionCounts::idOutOfRange, "id_out_of_range",
                     "WARNING:  Dot dropped (ID %d beyond the pattern's %zu dots).  Dot %zu at ( %.2f , %.2f ).\n",
                     id, dotCount, i, baseDots[i].x, baseDots[i].y);
      continue;
    }
    out.patternPoints.push_back(pattern.dots[static_cast<size_t>(id)]);
    out.imagePoints.push_back(baseDots[i]);
    out.patternIds.push_back(id);
  }
  if (dotCount >= kIdCheckMinPatternDots) {
    DropInconsistentIds(out, patternSpacing, MedianNearestDistance(out.imagePoints), counts, settings);
  }
  counts.warnings.PrintSummary();
  // No dot decoded at all: no fit can follow (the dot captures show no pattern, or not this one).
  if (out.patternIds.empty() && counts.wrongIdsDropped + counts.unconfirmedIdsDropped == 0) {
    return Fail(error,
                "ERROR:  No dot of the %s channel could be decoded (%d dots found in darts_%s_all.png).\n%s",
                name.c_str(), counts.baseDots, name.c_str(),
                counts.baseDots == 0
                    ? "No dot stands out of the camera noise: check that the display showed the pattern, the "
                      "exposure and the focus (docs/capture-guide.md)."
                    : "Check that the bit captures are of the same pattern and in order, the exposure and the "
                      "focus (docs/capture-guide.md).");
  }
  // Refused here, before any fit: a mirrored pattern would fit as well as the right one.
  if (DotsSeenMirrored(out)) {
    return Fail(error,
                "ERROR:  The dots of the %s channel are seen mirrored: the camera shows the mirror image of the "
                "pattern in the capture folder (a pattern mirrored left/right or up/down).\n"
                "The pattern in the capture folder may not be the one that was displayed: check its "
                "dot_pattern.json, that all captures are of that pattern and the bit captures in order.",
                name.c_str());
  }
  // Every decoded dot contradicted by its neighbours: a fit of what is left would be a guess.
  // When most dots found decoded, their IDs belong to another pattern (or the bit captures to
  // another set); when few did, they were too few to vouch for each other.
  const int contradicted = counts.wrongIdsDropped + counts.unconfirmedIdsDropped;
  if (out.patternIds.empty() && contradicted > 0) {
    const bool fewDecoded = contradicted < counts.baseDots / 2;
    return Fail(error,
                "ERROR:  None of the %d dots decoded in the %s channel is where its decoded neighbours place it "
                "(%d wrong IDs, %d unconfirmed).\n%s",
                contradicted, name.c_str(), counts.wrongIdsDropped, counts.unconfirmedIdsDropped,
                fewDecoded ? (automatic
                                  ? "Too few dots decoded to confirm each other: the dots barely stand out of the "
                                    "camera noise; check the exposure and the focus (docs/capture-guide.md)."
                                  : "Too few dots decoded to confirm each other: the dot threshold may be below the "
                                    "camera noise, or the dots too faint; try \"auto\" (docs/capture-guide.md).")
                           : "The pattern in the capture folder may not be the one that was displayed: check its "
                             "dot_pattern.json, that all captures are of that pattern and the bit captures in "
                             "order.");
  }
  return true;
}

}  // namespace

bool CaptureExtraction::ExtractCorrespondences(const std::string& captureDir, const DotPattern& pattern,
                                               std::string* error) {
  for (int c = 0; c < kChannelCount; ++c) {
    correspondences[c] = ChannelCorrespondences();
    extractionCounts[c] = ExtractionCounts();
  }
  const size_t dotCount = pattern.dots.size();
  if (dotCount == 0 || dotCount > static_cast<size_t>(kMaxBitCodeDots)) {
    return Fail(error, "ERROR:  Cannot decode a pattern of %zu dots: bit codes hold 1 to %d.", dotCount,
                kMaxBitCodeDots);
  }
  if (camera.undist_width < 1 || camera.undist_height < 1 || camera.undist_width > kMaxDotImageExtent ||
      camera.undist_height > kMaxDotImageExtent) {
    return Fail(error, "ERROR:  Undistorted image size %d x %d is outside 1 to %d pixels per side.",
                camera.undist_width, camera.undist_height, kMaxDotImageExtent);
  }

  UndistortionMaps maps;
  undistort_setup(camera, camera.undist_width, camera.undist_height, maps.map1, maps.map2);
  const int bitCaptures = BitCaptureCount(static_cast<int>(dotCount));
  const double patternSpacing = MedianNearestDistance(pattern.dots);

  const int firstChannel = greenOnly ? kGreenChannel : 0;
  const int lastChannel = greenOnly ? kGreenChannel : kChannelCount - 1;
  for (int c = firstChannel; c <= lastChannel; ++c) {
    const std::string name = kChannelNames[c];
    std::printf("CHANNEL:  %s\n", name.c_str());
    std::vector<std::string> names = {"blackframe_" + name + ".png", "darts_" + name + "_all.png"};
    for (int j = 0; j < bitCaptures; ++j) names.push_back("darts_" + name + "_" + std::to_string(j) + ".png");
    CaptureReader reader(captureDir, camera, names);
    const ChannelCaptures captures{reader, name, camera, bitCaptures};
    cv::Mat dark, allDots;
    if (!captures.Read("blackframe_" + name + ".png", dark, error)) return false;
    if (!captures.Read("darts_" + name + "_all.png", allDots, error)) return false;
    ExtractionCounts& counts = extractionCounts[c];
    FoundDots found;
    const bool read =
        dotBrightnessThresholdAuto
            ? FindDotsWithMatchedFilter(captures, dark, allDots, extraction, maps, counts, found, error)
            : FindDotsWithFixedThreshold(captures, dark, allDots, dotBrightnessThreshold, extraction, maps, counts,
                                         found, error);
    if (!read) return false;
    if (found.nothingAboveThreshold) {
      counts.warnings.PrintSummary();
      return NothingAboveThreshold(name, found, dotBrightnessThresholdAuto, counts, error);
    }
    if (!PairWithPattern(name, found, pattern, patternSpacing, dotBrightnessThresholdAuto, extraction, counts,
                         correspondences[c], error)) {
      return false;
    }
  }

  if (greenOnly) {
    correspondences[0] = correspondences[kGreenChannel];
    correspondences[2] = correspondences[kGreenChannel];
  }
  return true;
}

}  // namespace tessen
