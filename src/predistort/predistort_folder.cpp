#include "predistort/predistort_folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/console.h"
#include "base/error.h"
#include "base/file_identity.h"
#include "base/file_io.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "predistort/input_visibility.h"
#include "predistort/library_threads.h"
#include "predistort/recent_size_cache.h"
#include "predistort/sampled_windows.h"

namespace tessen {

namespace {

// The maps every frame of one input size is remapped through, built once and kept in the
// image library's fixed-point form (what its remap makes of a float map on every call), so a
// frame's remap skips that conversion and gives the same pixels.
// With each map, the windows of the output that sample the input (sampled_windows.h): the
// rest is border colour, which a frame fills in rather than remaps.
struct FrameMaps {
  cv::Mat whole[2];      // without per-plane maps: the green map for the whole image
  cv::Mat planes[3][2];  // with them: the blue, green and red plane maps
  std::vector<cv::Rect> wholeWindows, planeWindows[3];
};

// Null, after printing why, when the maps cannot be built: the frames of this size are then
// skipped, each with a line of its own, while the others go on.
std::shared_ptr<const FrameMaps> BuildFrameMaps(const RunSettings& run, int srcW, int srcH,
                                                const std::function<void(const std::string&)>& say) {
  auto maps = std::make_shared<FrameMaps>();
  cv::Mat greenMap;
  std::string error;
  if (!run.BuildChannelMap(greenMap, kGreenChannel, srcW, srcH, &error)) {
    say(KeptText(error + "\n"));
    return nullptr;
  }
  const std::string frames = std::to_string(srcW) + " x " + std::to_string(srcH) + " frames";
  if (!CheckInputVisible(greenMap, srcW, srcH, run.request, frames, &error)) {
    say(KeptText(error + "\n"));
    return nullptr;
  }
  if (!run.PerPlane()) {
    ToFixedPointMap(greenMap, run.interpolation, srcW, srcH, maps->whole, maps->wholeWindows);
    return maps;
  }
  PlaneMaps planeMaps;
  if (!planeMaps.Prepare(run, greenMap, srcW, srcH, &error)) {
    say(KeptText(error + "\n"));
    return nullptr;
  }
  for (int p = 0; p < 3; ++p)
    ToFixedPointMap(WholePlaneMap(planeMaps.plans()[p], greenMap.size()), run.interpolation, srcW, srcH, maps->planes[p],
                 maps->planeWindows[p]);
  return maps;
}

// The image files of a folder that the image library can read and write, sorted by name.
std::vector<std::string> FrameNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    const bool known = HasImageFileExtension(name);
    if (known && cv::haveImageWriter("frame" + extension)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The maps of this many frame sizes are kept: a folder's frames are of one size, or a few
// mixed; the maps of a size no longer asked for are freed once its last frame is done.
constexpr size_t kKeptMapSizes = 2;
using FrameMapCache = RecentSizeCache<FrameMaps>;

// The maps for frames of this size, from the cache or built now.
std::shared_ptr<const FrameMaps> MapsFor(const RunSettings& run, FrameMapCache& cache, int srcW, int srcH,
                                         const std::function<void(const std::string&)>& say) {
  return cache.Get(srcW, srcH, [&] {
    say("Building maps for " + std::to_string(srcW) + " x " + std::to_string(srcH) + " frames\n");
    return BuildFrameMaps(run, srcW, srcH, say);
  });
}

// The run's extra workers, joined however the run ends (a thread destroyed unjoined ends the
// process).
class Workers {
 public:
  Workers() = default;
  ~Workers() {
    for (std::thread& worker : threads_) worker.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  // Starts one more running `work`; false when the system will not start another thread.
  template <typename Work>
  bool Start(Work& work) {
    try {
      threads_.emplace_back(work);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

 private:
  std::vector<std::thread> threads_;
};

// A worker's images, kept from frame to frame so that frames of one size reuse the buffers.
// The decoded input and the encoded file too: a buffer allocated afresh for every frame is
// mapped and unmapped by the system each time, and two workers doing that wait on each other's
// page tables.
// The remapped images keep their border from frame to frame: `filledFor` names the maps and
// border colour they were last filled for.
struct FrameScratch {
  cv::Mat input, result, planes[3], remapped[3];
  std::vector<uchar> encoded;
  // Not the maps' address: once the cache has freed them, new maps may take it.
  std::weak_ptr<const FrameMaps> filledFor;
  cv::Scalar filledBackground;
};

// One frame: read, remap, write. False when the frame was not written, with `why` the reason
// that the frame's line quotes (a phrase, such as "could not write outputimage ( <path> )").
bool PredistortFrame(const RunSettings& run, FrameMapCache& cache, const std::string& input, const std::string& output,
                     const std::function<void(const std::string&)>& say, FrameScratch& scratch, std::string* why) {
  std::string problem;
  cv::Mat& image = scratch.input;
  if (!ReadImageFileInto(input, cv::IMREAD_UNCHANGED, kMaxImageSidePixels, image, &problem)) {
    *why = "could not read input image ( " + input + " )" + (problem.empty() ? "" : "; " + problem);
    return false;
  }
  // The single-image messages, as the reason in the frame's line.
  const auto reason = [why](const std::string& message) {
    const size_t prefix = std::strlen("ERROR:  "), suffix = std::strlen(".");
    *why = message.substr(prefix, message.size() - prefix - suffix);
    return false;
  };
  std::string error;
  if (!CheckPlanes(run, image, input, &error)) return reason(error);
  cv::Scalar background;
  if (!BackgroundOf(run, image, input, background, &error)) return reason(error);
  const std::shared_ptr<const FrameMaps> maps = MapsFor(run, cache, image.cols, image.rows, say);
  if (!maps) {
    *why = "could not build the maps for " + std::to_string(image.cols) + " x " + std::to_string(image.rows);
    return false;
  }
  cv::Mat& result = scratch.result;
  const bool borderInPlace = scratch.filledFor.lock() == maps && scratch.filledBackground == background;
  scratch.filledFor.reset();  // until this frame's remap has filled the buffers
  if (!run.PerPlane()) {
    RemapWindows(image, result, maps->whole[0], maps->whole[1], maps->wholeWindows, run.interpolation, background,
                 borderInPlace);
  } else {
    SplitPlanes(image, scratch.planes);
    for (int p = 0; p < 3; ++p)
      RemapWindows(scratch.planes[p], scratch.remapped[p], maps->planes[p][0], maps->planes[p][1],
                   maps->planeWindows[p], run.interpolation, cv::Scalar(background[p], 0, 0, 0), borderInPlace);
    cv::merge(scratch.remapped, 3, result);
  }
  scratch.filledFor = maps;
  scratch.filledBackground = background;
  std::vector<uchar>& bytes = scratch.encoded;
  if (!EncodeImageFile(output, result, bytes) ||
      !WriteFileAtomically(output, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    *why = "could not write outputimage ( " + output + " )";
    return false;
  }
  return true;
}

}  // namespace

bool PredistortFolder(RunSettings& run, const std::string& inputFolder, const std::string& outputFolder,
                      std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::exists(outputFolder, ignored) && !fs::is_directory(outputFolder, ignored))
    return Fail(error, "ERROR:  The output for an input folder must be a folder ( %s ).", outputFolder.c_str());
  // "out.png" for a folder of frames is a slip for an image: it would become a folder.
  if (!fs::exists(outputFolder, ignored) && cv::haveImageWriter(outputFolder)) {
    return Fail(error,
                "ERROR:  The output for an input folder must be a folder ( %s ).\n    it is named like an image "
                "file ( %s ); the frames go into a folder, one image each",
                outputFolder.c_str(), fs::path(outputFolder).extension().string().c_str());
  }
  if (fs::exists(outputFolder, ignored) && fs::equivalent(inputFolder, outputFolder, ignored))
    return Fail(error, "ERROR:  The output folder must differ from the input folder ( %s ).", outputFolder.c_str());
  if (!LoadRun(run, error) || !run.CheckMapRequest(error)) return false;
  PrintFoldWarning(run);
  const std::vector<std::string> names = FrameNames(inputFolder);
  if (names.empty()) return Fail(error, "ERROR:  No image files in the input folder ( %s ).", inputFolder.c_str());
  // No frame may be written over an input, be it through a link or a hard link in the output
  // folder to a frame of the input folder, or to the HMD file.
  InputFiles inputs;
  inputs.Add(run.hmdFilename);
  for (const std::string& name : names) inputs.Add(JoinPath(inputFolder, name));
  for (const std::string& name : names)
    if (!inputs.Check(JoinPath(outputFolder, name), error)) return false;
  // A run that writes no frame leaves no output folder it made.
  CreatedFolders created;
  if (!created.Ensure(outputFolder))
    return Fail(error, "ERROR:  Could not create the output folder ( %s ).", outputFolder.c_str());
  const int frames = int(names.size());
  const int threads = std::max(1, std::min(frames, cv::getNumThreads()));
  std::printf("dst_width %d\n", run.request.W);
  std::printf("dst_height %d\n", run.request.H);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run.request.flSourceImageFocalLengthInPixels));
  std::printf("bUseEyeToHeadRotation %d\n", run.request.bUseEyeToHeadRotation ? 1 : 0);
  PrintRemapMode(run);
  std::printf("Pre-distorting %d frames from %s into %s on %d threads\n", frames, inputFolder.c_str(),
              outputFolder.c_str(), threads);

  std::mutex printing;
  const auto say = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(printing);
    std::fputs(line.c_str(), stdout);
  };
  FrameMapCache cache(kKeptMapSizes);
  std::atomic<int> next{0}, failed{0};
  const auto start = std::chrono::steady_clock::now();
  // The maps for the first frame's size are built before the workers start, on every core
  // (a worker building them would leave the others waiting). While the workers run, each
  // frame's remap runs on its worker's thread alone: the image library's own threads would
  // compete with the other workers for the cores and make each remap wait for its slowest part.
  int firstW = 0, firstH = 0;
  if (threads > 1 && ReadImageFileSize(JoinPath(inputFolder, names[0]), firstW, firstH) &&
      firstW <= kMaxImageSidePixels && firstH <= kMaxImageSidePixels)
    MapsFor(run, cache, firstW, firstH, say);
  std::optional<LibraryThreads> oneLibraryThread;
  if (threads > 1) oneLibraryThread.emplace(1);
  const auto work = [&] {
    FrameScratch scratch;
    for (int k = next++; k < frames; k = next++) {
      const auto frameStart = std::chrono::steady_clock::now();
      const std::string input = JoinPath(inputFolder, names[k]);
      const std::string output = JoinPath(outputFolder, names[k]);
      std::string problem;
      bool written = false;
      try {
        written = PredistortFrame(run, cache, input, output, say, scratch, &problem);
      } catch (const cv::Exception& e) {
        problem = "could not predistort ( " + e.err + " )";
      } catch (const std::exception& e) {
        problem = std::string("could not predistort ( ") + e.what() + " )";
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
      char line[128];
      // Numbered by input order (the frames finish out of order on several threads).
      const int number = k + 1;
      if (written) {
        std::snprintf(line, sizeof(line), "Frame %d/%d ( %.2f s ): ", number, frames, seconds);
        say(line + ("wrote outputimage ( " + output + " ).\n"));
      } else {
        ++failed;
        std::snprintf(line, sizeof(line), "ERROR:  Frame %d/%d skipped: ", number, frames);
        say(KeptText(line + problem + ".\n"));
      }
    }
  };
  {
    Workers workers;
    for (int t = 1; t < threads && workers.Start(work); ++t) {
    }
    work();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char summary[160];
  std::snprintf(summary, sizeof(summary), "Pre-distorted %d of %d frames in %.2f s ( %d failed ).",
                frames - failed.load(), frames, seconds, failed.load());
  // With a frame skipped the summary is the run's failure, printed by the caller.
  if (failed.load() > 0) {
    *error = summary;
    return false;
  }
  std::printf("%s\n", summary);
  return true;
}

}  // namespace tessen
