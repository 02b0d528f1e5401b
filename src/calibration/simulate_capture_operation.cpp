#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/colour_channel.h"
#include "base/console.h"
#include "base/error.h"
#include "base/file_identity.h"
#include "base/file_io.h"
#include "base/path.h"
#include "calibration/calibration_operations.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/simulation/capture_simulator.h"

namespace tessen {

namespace {

// Whether a file name has the form of a capture that /calibrate reads: "blackframe_<colour>.png",
// "darts_<colour>_all.png" or "darts_<colour>_<bit>.png".
bool IsCaptureName(const std::string& name) {
  for (int c = 0; c < kChannelCount; ++c) {
    const std::string colour = kChannelNames[c];
    if (name == "blackframe_" + colour + ".png" || name == "darts_" + colour + "_all.png") return true;
    const std::string prefix = "darts_" + colour + "_";
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char d) { return std::isdigit(d) != 0; })) return true;
  }
  return false;
}

}  // namespace

int RunSimulateCapture(const std::string& paramsPath, const std::string& patternPath, const std::string& cameraPath,
                       const std::string& hmdPath, const std::string& eyeName, const std::string& captureFolder,
                       uint32_t seed) {
  CaptureSetup setup;
  std::string error;
  if (!LoadCaptureSetup(paramsPath, patternPath, cameraPath, hmdPath, eyeName, setup, &error)) {
    PrintError(error);
    return 1;
  }
  setup.seed = seed;
  // None of the files written may be an input. The pattern may be the capture's own
  // dot_pattern.json: it is written back as it was read.
  const int channelCount = static_cast<int>(setup.pattern.dots.size());
  for (int c = 0; c < kChannelCount; ++c) {
    for (const std::string& name : ChannelCaptureNames(c, channelCount)) {
      const std::string output = JoinPath(captureFolder, name);
      if (!CheckOutputIsNoInput(output, {&paramsPath, &patternPath, &cameraPath, &hmdPath}, &error)) {
        PrintError(error);
        return 1;
      }
    }
  }
  if (!CheckOutputIsNoInput(JoinPath(captureFolder, "dot_pattern.json"), {&paramsPath, &cameraPath, &hmdPath},
                            &error)) {
    PrintError(error);
    return 1;
  }

  const int dotCount = static_cast<int>(setup.pattern.dots.size());
  std::printf("Simulating the %s eye seen by a %d x %d camera, seed %u, %d bit captures per channel%s.\n",
              eyeName.c_str(), setup.camera.width, setup.camera.height, seed, BitCaptureCount(dotCount),
              setup.greenOnly ? ", green only" : "");
  const std::string realism = setup.realism.Description();
  if (!realism.empty()) std::printf("Photographs made realistic: %s.\n", realism.c_str());
  CreatedFolders created;
  if (!created.Ensure(captureFolder)) {
    PrintKept("ERROR:  Could not create capture folder ( %s ).\n", captureFolder.c_str());
    return 1;
  }

  // The new set replaces the previous one only when all of it has been written: a run that
  // fails part-way leaves the previous set whole, never a new pattern beside old captures.
  // The pattern is staged last so that it is also the last file put in place.
  StagedFiles staged;
  const std::array<ChannelTruth, 3> truth = ComputeCaptureTruth(setup);
  std::vector<std::string> summaries;
  for (int c = 0; c < kChannelCount; ++c) {
    if (setup.greenOnly && c != kGreenChannel) continue;
    const ChannelTruth& channel = truth[static_cast<size_t>(c)];
    std::printf("Simulating channel %s: %d dots visible of %d\n", kChannelNames[c], channel.visibleCount, dotCount);
    // One channel's images at a time, so that memory stays at one channel's worth.
    const std::vector<cv::Mat> captures = RenderChannelCaptures(setup, channel, c);
    if (!WriteChannelCaptures(captureFolder, c, dotCount, captures, &error, &staged)) {
      PrintError(error);
      return 1;
    }
    const std::vector<std::string> names = ChannelCaptureNames(c, dotCount);
    char line[1024];
    std::snprintf(line, sizeof(line), "Wrote %zu captures ( %s ): %s, %s, %s ... %s\n", names.size(),
                  captureFolder.c_str(), names[0].c_str(), names[1].c_str(), names[2].c_str(), names.back().c_str());
    summaries.push_back(line);
  }
  if (!WriteCapturePattern(captureFolder, setup.pattern, &error, &staged)) {
    PrintError(error);
    return 1;
  }
  if (!staged.Commit()) {
    PrintKept("ERROR:  Could not put the new capture set in place ( %s ).\n", captureFolder.c_str());
    return 1;
  }
  created.Keep();
  std::printf("Wrote dot pattern ( %s ).\n", JoinPath(captureFolder, "dot_pattern.json").c_str());
  for (const std::string& summary : summaries) std::fputs(summary.c_str(), stdout);
  // /calibrate reads captures by name: an earlier set's captures of other channels, or of more
  // bits, would be read with this one. They go, and only they: files named otherwise, and the
  // run's inputs, stay.
  std::vector<std::string> written;
  for (int c = 0; c < kChannelCount; ++c) {
    if (setup.greenOnly && c != kGreenChannel) continue;
    for (const std::string& name : ChannelCaptureNames(c, dotCount)) written.push_back(name);
  }
  InputFiles inputs;
  for (const std::string* input : {&paramsPath, &patternPath, &cameraPath, &hmdPath}) inputs.Add(*input);
  size_t removed = 0;
  std::error_code listError;
  for (const auto& entry : std::filesystem::directory_iterator(captureFolder, listError)) {
    const std::string name = entry.path().filename().string();
    const std::string path = JoinPath(captureFolder, name);
    if (!IsCaptureName(name) || std::find(written.begin(), written.end(), name) != written.end() ||
        inputs.WrittenBy(path))
      continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  if (removed > 0) std::printf("Removed %zu captures of an earlier set ( %s ).\n", removed, captureFolder.c_str());
  return 0;
}

}  // namespace tessen
