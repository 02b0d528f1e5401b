#include "predistort/predistort_image.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "predistort/image_sampling.h"
#include "predistort/large_buffer_allocator.h"

namespace tessen {

namespace {

void PrintRect(const char* label, const ScanoutArea& r) {
  std::printf("    %s %lld %lld %lld %lld\n", label, (long long)r.x, (long long)r.y, (long long)r.width,
              (long long)r.height);
}

struct ScanoutRects {
  ScanoutArea redSrc[2], redDst[2], blueSrc[2], blueDst[2];
};

// Where the rows of one colour channel's map come from: a map held whole, or one computed a
// strip at a time (so no full-size copy of it is ever held).
struct ChannelMapSource {
  const cv::Mat* whole = nullptr;
  const DistortionMapBuilder* builder = nullptr;

  int rows() const { return whole ? whole->rows : builder->rows(); }
  // Rows [r0, r1): a view of the whole map, or computed into `scratch`.
  cv::Mat RowRange(int r0, int r1, cv::Mat& scratch) const {
    if (whole) return whole->rowRange(r0, r1);
    builder->FillRows(r0, r1, scratch);
    return scratch;
  }
};

// The map one output plane is remapped through: its colour channel's map, moved by the plane's
// scan-out rectangles when it has any.
struct PlaneMapPlan {
  ChannelMapSource channel;
  const ScanoutArea* dst = nullptr;  // per eye; null: the channel map as it is
  const ScanoutArea* src = nullptr;
};

// The channel-map row that row y of a destination rectangle shows: the two rectangles mapped
// onto each other corner to corner.
inline float ScanoutSourceRow(const ScanoutArea& d, const ScanoutArea& s, int y) {
  return float(s.height) * ((float(y) - float(d.y)) / float(d.height)) + float(s.y);
}

// The channel-map rows [r0, r1) that rows [y0, y1) of a plane map read: their own and, inside a
// destination rectangle, the two rows around each source row, clamped as the sampler clamps.
void RowsRead(const PlaneMapPlan& plan, int mapRows, int y0, int y1, int& r0, int& r1) {
  r0 = y0;
  r1 = y1;
  if (!plan.dst) return;
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = plan.dst[e];
    const int64_t a = std::max<int64_t>(y0, d.y), b = std::min<int64_t>(y1, d.y + d.height);
    if (a >= b) continue;
    // Heights are never negative, so the source row grows with y and the ends bound it.
    for (float sy : {ScanoutSourceRow(d, plan.src[e], int(a)), ScanoutSourceRow(d, plan.src[e], int(b - 1))}) {
      sy = std::min(sy, float(mapRows - 1));
      sy = sy > 0.0f ? sy : 0.0f;
      const int j = int(sy);
      r0 = std::min(r0, j);
      r1 = std::max(r1, std::min(j + 2, mapRows));
    }
  }
}

// Row y of a plane map, from the channel-map rows r0.. held in `strip`: a copy of the channel
// map's row whose elements inside an eye's destination rectangle (and that eye's half of the
// map) hold the channel map sampled at the matching point of the source rectangle. Sampling the
// strip at sy - r0 gives the same bits as sampling the whole map at sy: the subtraction of a
// whole number no larger than sy is exact, and the strip holds every row the sampler reads.
void PlaneMapRow(const cv::Mat& strip, int r0, const ScanoutArea dst[2], const ScanoutArea src[2], int y,
                 cv::Vec2f* row) {
  const int cols = strip.cols, half = cols / 2;
  const cv::Vec2f* in = strip.ptr<cv::Vec2f>(y - r0);
  std::copy(in, in + cols, row);
  for (int e = 0; e < 2; ++e) {
    const ScanoutArea& d = dst[e];
    const ScanoutArea& s = src[e];
    if (y < d.y || y >= d.y + d.height) continue;
    // Clipped to the eye's half in 64 bits: a rectangle from a file can lie anywhere, far
    // outside the int range, and only then is it safe to index the row.
    const int64_t begin = std::max<int64_t>(d.x, e == 0 ? 0 : half);
    const int64_t end = std::min<int64_t>(d.x + d.width, e == 0 ? half : cols);
    const float sy = ScanoutSourceRow(d, s, y) - float(r0);
    const float dx = float(d.x), dw = float(d.width), sw = float(s.width), sx = float(s.x);
    for (int64_t x = begin; x < end; ++x)
      row[x] = bilinearVec2SampleUnchecked(strip, sw * ((float(x) - dx) / dw) + sx, sy);
  }
}

// Rows [y0, y1) of a plane map: a view of a whole map, or computed into `out` (a view of the
// right size is filled in place); `scratch` holds channel-map rows computed on the way.
cv::Mat PlaneMapRows(const PlaneMapPlan& plan, int y0, int y1, cv::Mat& scratch, cv::Mat& out) {
  if (!plan.dst) return plan.channel.RowRange(y0, y1, out);
  int r0, r1;
  RowsRead(plan, plan.channel.rows(), y0, y1, r0, r1);
  const cv::Mat strip = plan.channel.RowRange(r0, r1, scratch);
  out.create(y1 - y0, strip.cols, CV_32FC2);
  for (int y = y0; y < y1; ++y) PlaneMapRow(strip, r0, plan.dst, plan.src, y, out.ptr<cv::Vec2f>(y - y0));
  return out;
}

constexpr int kStripRows = 32;

// Remaps plane 0 (blue), 1 (green) and 2 (red) each through its own plane map, each plane's
// border its own component of the background, and merges them into the three-channel
// `output`. The work goes by strips of rows: a strip's plane maps are made just before use and
// stay in cache, so no plane map that is not held whole already, and no remapped plane, is
// ever held in full. Every output pixel depends only on its own map element, so the strips
// give the same result as whole-image remaps.
void RemapPlanes(const cv::Mat planes[3], const PlaneMapPlan plans[3], cv::Size size, int interpolation,
                 const cv::Scalar& background, cv::Mat& output) {
  output.create(size, CV_MAKETYPE(planes[0].depth(), 3));
  const int rows = size.height;
  const int strips = (rows + kStripRows - 1) / kStripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat scratch, mapRows, remapped[3];
    for (int strip = range.start; strip < range.end; ++strip) {
      const int y0 = strip * kStripRows, y1 = std::min(rows, y0 + kStripRows);
      for (int p = 0; p < 3; ++p) {
        const cv::Mat map = PlaneMapRows(plans[p], y0, y1, scratch, mapRows);
        cv::remap(planes[p], remapped[p], map, cv::noArray(), interpolation, cv::BORDER_CONSTANT,
                  cv::Scalar(background[p], 0, 0, 0));
      }
      cv::Mat rowsOut = output.rowRange(y0, y1);
      cv::merge(remapped, 3, rowsOut);
    }
  });
}

// A plane map computed whole, for runs that remap many frames through it.
cv::Mat WholePlaneMap(const PlaneMapPlan& plan, cv::Size size) {
  if (!plan.dst && plan.channel.whole) return *plan.channel.whole;
  cv::Mat map;
  map.allocator = LargeBufferAllocator();
  map.create(size, CV_32FC2);
  const int strips = (size.height + kStripRows - 1) / kStripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat scratch;
    for (int strip = range.start; strip < range.end; ++strip) {
      const int y0 = strip * kStripRows, y1 = std::min(size.height, y0 + kStripRows);
      cv::Mat part = map.rowRange(y0, y1);
      const cv::Mat rows = PlaneMapRows(plan, y0, y1, scratch, part);
      if (rows.data != part.data) rows.copyTo(part);
    }
  });
  return map;
}

// The plans of the blue, green and red planes. `channels` are the red, green and blue channel
// maps; without /chromatic every plane starts from the green one.
void MakePlanePlans(const ChannelMapSource channels[3], bool chromatic, bool scan, const ScanoutRects& rects,
                    PlaneMapPlan plans[3]) {
  plans[0] = {chromatic ? channels[kMapChannelBlue] : channels[kMapChannelGreen], nullptr, nullptr};
  plans[1] = {channels[kMapChannelGreen], nullptr, nullptr};
  plans[2] = {chromatic ? channels[kMapChannelRed] : channels[kMapChannelGreen], nullptr, nullptr};
  if (scan) {
    plans[0].dst = rects.blueDst;
    plans[0].src = rects.blueSrc;
    plans[2].dst = rects.redDst;
    plans[2].src = rects.redSrc;
  }
}

// The blue, green and red planes of an input: a grey image serves as all three, a fourth plane
// (alpha) is dropped.
void SplitPlanes(const cv::Mat& input, cv::Mat planes[3]) {
  if (input.channels() == 1) {
    planes[0] = planes[1] = planes[2] = input;
    return;
  }
  std::vector<cv::Mat> split;
  cv::split(input, split);
  for (int c = 0; c < 3; ++c) planes[c] = split[c];
}

bool IsRemapInterpolation(int interpolation) {
  return interpolation == cv::INTER_NEAREST || interpolation == cv::INTER_LINEAR ||
         interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4;
}

// What a run takes from the command line, and what it learns from the HMD file.
struct RunSettings {
  std::string hmdFilename;
  float focal = 0;
  bool rotate = true;
  Matrix34 pose{};
  double widthMeters = 0, ipdMeters = 0;
  const int* bgColor = nullptr;       // r g b
  const int* bgColorPixel = nullptr;  // x y
  int interpolation = cv::INTER_LINEAR;
  bool addVelmoraDefaults = false;
  bool chromatic = false;

  HmdConfiguration config;
  int W = 0, H = 0;
  bool scan = false;
  ScanoutRects rects;

  // Each output plane has a map of its own (and the output three channels).
  bool PerPlane() const { return scan || chromatic; }

  // The map builder's refusals, as the line to print ("" when there is none).
  std::string MapRefusal() const {
    return DistortionMapRefusal(config, W, H, focal, rotate, pose, widthMeters, ipdMeters);
  }
  std::string BuildChannelMap(cv::Mat& map, int channel, int srcW, int srcH) const {
    return BuildChannelDistortionMap(map, config, channel, W, H, srcW, srcH, focal, rotate, pose, widthMeters,
                                     ipdMeters);
  }
  std::string PrepareChannel(DistortionMapBuilder& builder, int channel, int srcW, int srcH) const {
    return builder.Prepare(config, channel, W, H, srcW, srcH, focal, rotate, pose, widthMeters, ipdMeters);
  }
};

// Loads the HMD file and notes the display size and the scan-out rectangles. False after
// printing why the run cannot go on.
bool LoadRun(RunSettings& run) {
  if (!ReadHmdConfigurationForOperation(run.config, run.hmdFilename, run.addVelmoraDefaults)) return false;
  run.W = run.config.device.eye_target_width_in_pixels;
  run.H = run.config.device.eye_target_height_in_pixels;
  // The loader checks the display size only for the class hmd; a map needs it whatever the class.
  if (run.W <= 0 || run.H <= 0) {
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

// An input that the per-plane remap cannot take, as the line to print; "" when it can.
std::string PlaneRefusal(const RunSettings& run, const cv::Mat& input, const std::string& name) {
  // A grey image serves as all three planes; a two-channel image has no sensible three.
  if (!run.PerPlane() || input.channels() != 2) return std::string();
  return std::string(run.scan ? "ERROR:  Scan-out scaling" : "ERROR:  /chromatic") +
         " needs a grey or colour input image, not a 2-channel one ( " + name + " ).\n";
}

// The border colour: from the input's pixel when /bgcolorpixel names one, else /bgcolor.
// False after setting `error` to the line to print.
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

// The plane maps of a run for one input size: the green map held whole by the caller; red and
// blue with /chromatic computed a strip at a time as they are needed.
class PlaneMaps {
 public:
  PlaneMaps() = default;
  PlaneMaps(const PlaneMaps&) = delete;  // the plans point into the builders
  PlaneMaps& operator=(const PlaneMaps&) = delete;

  // False after printing why the red or blue map cannot be built.
  bool Prepare(const RunSettings& run, const cv::Mat& greenMap, int srcW, int srcH) {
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
  const PlaneMapPlan* plans() const { return plans_; }

 private:
  DistortionMapBuilder redAndBlue_[2];
  PlaneMapPlan plans_[3];
};

int Predistort(RunSettings& run, const std::string& inputImageFilename, const std::string& outputImageFilename) {
  if (!cv::haveImageWriter(outputImageFilename) || !OutputFolderExists(outputImageFilename)) {
    std::printf("ERROR:  Could not write outputimage ( %s ).\n", outputImageFilename.c_str());
    return 1;
  }
  if (!LoadRun(run)) return 1;
  const int W = run.W, H = run.H;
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
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run.focal));
  std::printf("bUseEyeToHeadRotation %d\n", run.rotate ? 1 : 0);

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

// ---- many frames per run --------------------------------------------------------------------

// The maps every frame of one input size is remapped through, built once and kept in the
// image library's fixed-point form (what its remap makes of a float map on every call), so a
// frame's remap skips that conversion and gives the same pixels.
struct FrameMaps {
  cv::Mat whole[2];      // without per-plane maps: the green map for the whole image
  cv::Mat planes[3][2];  // with them: the blue, green and red plane maps
};

void ToFixedPoint(const cv::Mat& map, int interpolation, cv::Mat fixed[2]) {
  cv::convertMaps(map, cv::noArray(), fixed[0], fixed[1], CV_16SC2, interpolation == cv::INTER_NEAREST);
}

std::shared_ptr<const FrameMaps> BuildFrameMaps(const RunSettings& run, int srcW, int srcH) {
  auto maps = std::make_shared<FrameMaps>();
  cv::Mat greenMap;
  const std::string refusal = run.BuildChannelMap(greenMap, kMapChannelGreen, srcW, srcH);
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stdout);
    return nullptr;
  }
  if (!run.PerPlane()) {
    ToFixedPoint(greenMap, run.interpolation, maps->whole);
    return maps;
  }
  PlaneMaps planeMaps;
  if (!planeMaps.Prepare(run, greenMap, srcW, srcH)) return nullptr;
  for (int p = 0; p < 3; ++p)
    ToFixedPoint(WholePlaneMap(planeMaps.plans()[p], greenMap.size()), run.interpolation, maps->planes[p]);
  return maps;
}

// The image files of a folder that the image library can read and write, sorted by name.
std::vector<std::string> FrameNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".dib", ".tif", ".tiff",
                                              ".webp", ".jp2", ".pbm", ".pgm", ".ppm", ".pxm", ".pnm", ".pfm",
                                              ".sr",  ".ras", ".exr", ".hdr", ".pic"};
    const bool known = std::find_if(std::begin(kExtensions), std::end(kExtensions), [&](const char* known) {
                         return extension == known;
                       }) != std::end(kExtensions);
    if (known && cv::haveImageWriter("frame" + extension)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FrameMapCache {
 public:
  explicit FrameMapCache(const RunSettings& run) : run_(run) {}

  // The maps for frames of this size, built by the first caller that needs them; the others
  // wait for them. Null when they cannot be built.
  std::shared_ptr<const FrameMaps> Get(int srcW, int srcH, const std::function<void(const std::string&)>& say) {
    std::promise<std::shared_ptr<const FrameMaps>> promise;
    std::shared_future<std::shared_ptr<const FrameMaps>> future;
    bool mine = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = maps_.find({srcW, srcH});
      if (found != maps_.end()) {
        future = found->second;
      } else {
        future = promise.get_future().share();
        maps_.emplace(std::make_pair(srcW, srcH), future);
        mine = true;
      }
    }
    if (!mine) return future.get();
    say("Building maps for " + std::to_string(srcW) + " x " + std::to_string(srcH) + " frames\n");
    std::shared_ptr<const FrameMaps> maps;
    try {
      maps = BuildFrameMaps(run_, srcW, srcH);
    } catch (...) {  // e.g. no memory: every frame of this size fails
      maps = nullptr;
    }
    promise.set_value(maps);
    return maps;
  }

 private:
  const RunSettings& run_;
  std::mutex mutex_;
  std::map<std::pair<int, int>, std::shared_future<std::shared_ptr<const FrameMaps>>> maps_;
};

// A worker's images, kept from frame to frame so that frames of one size reuse the buffers.
struct FrameScratch {
  cv::Mat result, planes[3], remapped[3];
};

// One frame: read, remap, write. "" on success, else the line to print.
std::string PredistortFrame(const RunSettings& run, FrameMapCache& cache, const std::string& input,
                            const std::string& output, const std::function<void(const std::string&)>& say,
                            FrameScratch& scratch) {
  std::string problem;
  cv::Mat image = ReadImageFile(input, cv::IMREAD_UNCHANGED, kMaxImageSidePixels, problem);
  if (image.empty()) return "could not read input image ( " + input + " )" + (problem.empty() ? "" : "; " + problem);
  // The single-image messages, as the reason in the frame's line.
  const auto reason = [](const std::string& line) {
    const size_t prefix = std::strlen("ERROR:  "), suffix = std::strlen(".\n");
    return line.substr(prefix, line.size() - prefix - suffix);
  };
  std::string error = PlaneRefusal(run, image, input);
  if (!error.empty()) return reason(error);
  cv::Scalar background;
  if (!BackgroundOf(run, image, input, background, error)) return reason(error);
  const std::shared_ptr<const FrameMaps> maps = cache.Get(image.cols, image.rows, say);
  if (!maps) return "could not build the maps for " + std::to_string(image.cols) + " x " + std::to_string(image.rows);
  cv::Mat& result = scratch.result;
  if (!run.PerPlane()) {
    cv::remap(image, result, maps->whole[0], maps->whole[1], run.interpolation, cv::BORDER_CONSTANT, background);
  } else {
    SplitPlanes(image, scratch.planes);
    for (int p = 0; p < 3; ++p)
      cv::remap(scratch.planes[p], scratch.remapped[p], maps->planes[p][0], maps->planes[p][1], run.interpolation,
                cv::BORDER_CONSTANT, cv::Scalar(background[p], 0, 0, 0));
    cv::merge(scratch.remapped, 3, result);
  }
  image.release();
  if (!WriteImageFileAtomically(output, result)) return "could not write outputimage ( " + output + " )";
  return std::string();
}

// Every image of `inputFolder` into `outputFolder` under the same name, frames in parallel.
int PredistortFolder(RunSettings& run, const std::string& inputFolder, const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(outputFolder, error) && !fs::is_directory(outputFolder, error)) {
    std::printf("ERROR:  The output for an input folder must be a folder ( %s ).\n", outputFolder.c_str());
    return 1;
  }
  if (fs::exists(outputFolder, error) && fs::equivalent(inputFolder, outputFolder, error)) {
    std::printf("ERROR:  The output folder must differ from the input folder ( %s ).\n", outputFolder.c_str());
    return 1;
  }
  if (!LoadRun(run)) return 1;
  const std::string refusal = run.MapRefusal();
  if (!refusal.empty()) {
    std::fputs(refusal.c_str(), stdout);
    return 1;
  }
  const std::vector<std::string> names = FrameNames(inputFolder);
  if (names.empty()) {
    std::printf("ERROR:  No image files in the input folder ( %s ).\n", inputFolder.c_str());
    return 1;
  }
  if (!EnsureDirectory(outputFolder)) {
    std::printf("ERROR:  Could not create the output folder ( %s ).\n", outputFolder.c_str());
    return 1;
  }
  const int frames = int(names.size());
  const int threads = std::max(1, std::min(frames, cv::getNumThreads()));
  std::printf("dst_width %d\n", run.W);
  std::printf("dst_height %d\n", run.H);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run.focal));
  std::printf("bUseEyeToHeadRotation %d\n", run.rotate ? 1 : 0);
  PrintRemapMode(run);
  std::printf("Pre-distorting %d frames from %s into %s on %d threads\n", frames, inputFolder.c_str(),
              outputFolder.c_str(), threads);

  std::mutex printing;
  const auto say = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(printing);
    std::fputs(line.c_str(), stdout);
  };
  FrameMapCache cache(run);
  std::atomic<int> next{0}, done{0}, failed{0};
  const auto start = std::chrono::steady_clock::now();
  const auto work = [&] {
    FrameScratch scratch;
    for (int k = next++; k < frames; k = next++) {
      const auto frameStart = std::chrono::steady_clock::now();
      const std::string input = JoinPath(inputFolder, names[k]);
      const std::string output = JoinPath(outputFolder, names[k]);
      std::string problem;
      try {
        problem = PredistortFrame(run, cache, input, output, say, scratch);
      } catch (const cv::Exception& e) {
        problem = "could not predistort ( " + e.err + " )";
      } catch (const std::exception& e) {
        problem = std::string("could not predistort ( ") + e.what() + " )";
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
      char line[128];
      const int count = ++done;
      if (problem.empty()) {
        std::snprintf(line, sizeof(line), "Frame %d/%d ( %.2f s ): ", count, frames, seconds);
        say(line + ("wrote outputimage ( " + output + " ).\n"));
      } else {
        ++failed;
        std::snprintf(line, sizeof(line), "ERROR:  Frame %d/%d skipped: ", count, frames);
        say(line + problem + ".\n");
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("Pre-distorted %d of %d frames in %.2f s ( %d failed ).\n", frames - failed.load(), frames, seconds,
              failed.load());
  return failed.load() > 0 ? 1 : 0;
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
  run.focal = flSourceImageFocalLengthInPixels;
  run.rotate = bUseEyeToHeadRotation;
  run.pose = imagePose;
  run.widthMeters = imageWidthMeters;
  run.ipdMeters = ipdMeters;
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
