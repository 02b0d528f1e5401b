// /calibratecamera and /simulateboards: the eyeball camera's own calibration, and the
// photographs of a checkerboard that test it.
#include <json/json.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/console.h"
#include "base/error.h"
#include "base/file_identity.h"
#include "base/file_io.h"
#include "base/image_file.h"
#include "base/path.h"
#include "base/text_format.h"
#include "calibration/calibration_operations.h"
#include "calibration/camera_report_page.h"
#include "calibration/camera/camera_calibration.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/simulation/board_rendering.h"

namespace tessen {

namespace {

// The image files of a folder, sorted by name: the extensions the image library reads.
std::vector<std::string> ImageFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    // Hidden files include the temporaries of an interrupted atomic write.
    if (name.empty() || name[0] == '.') continue;
    if (HasImageFileExtension(name)) paths.push_back(JoinPath(folder, name));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The name of board photograph `view` of a simulated set, and whether a name has that form
// ("board_" and two or more digits, ".png").
std::string BoardPhotoName(int view) { return FormatText("board_%02d.png", view); }

bool IsBoardPhotoName(const std::string& name) {
  const size_t prefix = std::strlen("board_"), suffix = std::strlen(".png");
  if (name.size() < prefix + 2 + suffix || name.compare(0, prefix, "board_") != 0 ||
      name.compare(name.size() - suffix, suffix, ".png") != 0)
    return false;
  for (size_t i = prefix; i < name.size() - suffix; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// "<output>_coverage.png", with a ".json" ending of the output left out.
std::string CoveragePath(const std::string& outputPath) { return CameraOutputStem(outputPath) + "_coverage.png"; }

// True when `path` names (or links to) a device such as /dev/null.
bool IsDevice(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

bool CalibrateCamera(const std::string& photoFolder, cv::Size corners, double squareSize,
                     const std::string& outputPath, const std::string& modelName, std::string* error) {
  Distortion_Type model = DISTORT_NONE;
  if (!CameraLensModelFromName(modelName, &model)) {
    return Fail(error, "ERROR:  Unknown camera lens model '%s' (DISTORT_POLY3_TANGENT or DISTORT_POLY2_TANGENT).",
                modelName.c_str());
  }
  if (corners.width < kMinBoardCorners || corners.height < kMinBoardCorners || corners.width > kMaxBoardCorners ||
      corners.height > kMaxBoardCorners) {
    return Fail(error, "ERROR:  The board must have %d to %d inner corners across and down (%d x %d given).",
                kMinBoardCorners, kMaxBoardCorners, corners.width, corners.height);
  }
  if (!(squareSize >= kMinBoardSquareSize && squareSize <= kMaxBoardSquareSize)) {
    return Fail(error, "ERROR:  The square size must be %g to %g metres (%g given).", kMinBoardSquareSize,
                kMaxBoardSquareSize, squareSize);
  }
  if (!IsDirectory(photoFolder)) return Fail(error, "ERROR:  Photo folder not found ( %s ).", photoFolder.c_str());
  if (!OutputFolderExists(outputPath)) {
    return Fail(error, "ERROR:  The output folder does not exist ( %s ).", outputPath.c_str());
  }
  const std::vector<std::string> paths = ImageFilesIn(photoFolder);
  if (paths.empty()) return Fail(error, "ERROR:  No images in the photo folder ( %s ).", photoFolder.c_str());
  // Neither the camera file nor its coverage picture may replace a photograph of the set, however
  // the path is spelt or linked. A device (/dev/null) takes the camera file alone: there is no
  // file beside it to put a picture in.
  InputFiles photos;
  for (const std::string& path : paths) photos.Add(path);
  const bool toDevice = IsDevice(outputPath);
  const std::string coveragePath = toDevice ? std::string() : CoveragePath(outputPath);
  const std::string pagePath = toDevice ? std::string() : CameraReportPagePath(outputPath);
  if (!photos.Check(outputPath, error) ||
      (!toDevice && (!photos.Check(coveragePath, error) || !photos.Check(pagePath, error))))
    return false;

  std::printf("Finding the %d x %d inner corners of the board in %zu images ( %s )\n", corners.width, corners.height,
              paths.size(), photoFolder.c_str());
  const auto start = std::chrono::steady_clock::now();
  const std::vector<BoardView> views = FindBoardViews(paths, corners);
  std::vector<std::vector<cv::Point2f>> found;
  std::vector<std::string> names;
  cv::Size imageSize;
  for (const BoardView& view : views) {
    if (!view.found) continue;
    found.push_back(view.corners);
    names.push_back(view.name);
    imageSize = view.imageSize;
  }
  std::printf("Corners found in %zu of %zu images (%.1f s)\n", found.size(), views.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (found.empty()) {
    // Each image's reason explains the failure: a quiet run keeps them with its error line.
    for (const BoardView& view : views) PrintKept("  %s: %s\n", view.name.c_str(), view.why.c_str());
    return Fail(error,
                "ERROR:  No image shows a board of %d x %d inner corners ( %s ); the numbers count the inner corners, "
                "where four squares meet, across and then down.",
                corners.width, corners.height, photoFolder.c_str());
  }

  CameraFit fit;
  const bool fitted = FitCamera(found, imageSize, corners, squareSize, model, &fit, error);
  // Judged before the views are listed: when the fit fails or is refused, the list (the skipped
  // images' reasons, each view's error) explains it, and a quiet run keeps it.
  const CameraVerdict verdict = fitted ? JudgeCameraFit(fit, names) : CameraVerdict{};
  const auto viewLine = [failing = !verdict.accepted](const std::string& line) {
    if (failing) {
      PrintKept("%s", line.c_str());
    } else {
      std::fputs(line.c_str(), stdout);
    }
  };
  size_t used = 0;
  for (const BoardView& view : views) {
    if (!view.found) {
      viewLine(FormatText("  %-24s skipped: %s\n", view.name.c_str(), view.why.c_str()));
    } else if (fitted) {
      viewLine(FormatText("  %-24s %zu corners, RMS %.3f px\n", view.name.c_str(), view.corners.size(),
                          fit.viewRms[used++]));
    } else {
      viewLine(FormatText("  %-24s %zu corners\n", view.name.c_str(), view.corners.size()));
    }
  }
  if (!fitted) return false;

  const CameraIntrinsics& camera = fit.camera;
  std::printf("Overall RMS reprojection error: %.3f px over %zu views of %dx%d corners (%.1f s)\n", fit.rms,
              found.size(), corners.width, corners.height,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::printf("%s", FittedCameraText(camera).c_str());
  std::printf("Verdict: %s.\n", verdict.text.c_str());
  if (!verdict.accepted) return Fail(error, "%s", verdict.refusal.c_str());

  // The file must load as /calibrate will load it: written, read back and checked as the
  // loader does, before anything is put on disk.
  const std::string text = Json::StyledWriter().write(WriteCameraIntrinsics(camera));
  Json::Value root;
  CameraIntrinsics reread;
  std::string problem;
  if (!Json::Reader().parse(text, root) || !ReadCameraIntrinsics(reread, root, &problem) ||
      !CheckAndFitCameraIntrinsics(reread, outputPath, error)) {
    if (error->empty()) Fail(error, "ERROR:  The fitted camera does not read back ( %s ).", problem.c_str());
    *error += "\nERROR:  The fitted camera would be refused; no file written.";
    return false;
  }

  // The picture and the page describe the camera file: all are put in place together, or none.
  if (toDevice) {
    if (!WriteTextFileAtomically(outputPath, text)) {
      return Fail(error, "ERROR:  Could not write camera intrinsics ( %s ).", outputPath.c_str());
    }
  } else {
    StagedFiles staged;
    std::vector<uchar> coverage;
    if (!EncodeImageFile(coveragePath, DrawCornerCoverage(imageSize, found, fit, verdict.text), coverage) ||
        !staged.Stage(coveragePath, reinterpret_cast<const char*>(coverage.data()), coverage.size())) {
      return Fail(error, "ERROR:  Could not write the corner coverage picture ( %s ).", coveragePath.c_str());
    }
    const CameraCalibrationRun run{photoFolder, outputPath, modelName, corners, squareSize};
    if (!staged.StageText(pagePath, CameraReportPage(CameraCalibrationRecord(run, views, fit, verdict, root), coverage))) {
      return Fail(error, "ERROR:  Could not write the camera report page ( %s ).", pagePath.c_str());
    }
    if (!staged.StageText(outputPath, text) || !staged.Commit()) {
      return Fail(error, "ERROR:  Could not write camera intrinsics ( %s ).", outputPath.c_str());
    }
  }
  std::printf("Wrote camera intrinsics ( %s ), undistorted size %d x %d\n", outputPath.c_str(), reread.undist_width,
              reread.undist_height);
  if (!toDevice) {
    std::printf("Wrote corner coverage ( %s )\n", coveragePath.c_str());
    std::printf("Wrote camera report page ( %s )\n", pagePath.c_str());
  }
  return true;
}

}  // namespace

int RunCalibrateCamera(const std::string& photoFolder, int across, int down, double squareSize,
                       const std::string& outputPath, const std::string& modelName) {
  std::string error;
  if (!CalibrateCamera(photoFolder, cv::Size(across, down), squareSize, outputPath, modelName, &error)) {
    PrintError(error);
    return 1;
  }
  return 0;
}

int RunSimulateBoards(const std::string& cameraPath, const std::string& outputFolder, int views, uint32_t seed) {
  std::string error;
  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  CameraIntrinsics camera;
  if (!LoadCameraIntrinsics(cameraPath, camera, &error)) {
    PrintError(error);
    return 1;
  }
  if (views < 1 || views > 200) {
    PrintError(FormatText("ERROR:  The number of views must be 1 to 200 (%d given).", views));
    return 1;
  }
  BoardSimulationOptions options;
  options.views = views;
  options.seed = seed;
  // No photograph may replace the camera file, wherever it lies.
  InputFiles inputs;
  inputs.Add(cameraPath);
  for (int v = 0; v < views; ++v) {
    if (!inputs.Check(JoinPath(outputFolder, BoardPhotoName(v)), &error)) {
      PrintError(error);
      return 1;
    }
  }
  CreatedFolders created;
  if (!created.Ensure(outputFolder)) {
    PrintError(FormatText("ERROR:  Could not create output folder ( %s ).", outputFolder.c_str()));
    return 1;
  }
  std::printf("Rendering %d views of a %d x %d inner-corner checkerboard (squares %.3f m) through the %d x %d camera, "
              "seed %u\n",
              views, options.innerCorners.width, options.innerCorners.height, options.squareSize, camera.width,
              camera.height, seed);
  const std::vector<SimulatedBoardView> rendered = SimulateBoardViews(camera, options);
  if (static_cast<int>(rendered.size()) < views) {
    std::printf("WARNING:  Only %zu of the %d board poses fit on the camera image.\n", rendered.size(), views);
  }
  // The set replaces a previous one only once every image is written.
  StagedFiles staged;
  std::vector<std::string> names;
  for (size_t v = 0; v < rendered.size(); ++v) {
    names.push_back(BoardPhotoName(static_cast<int>(v)));
    const std::string path = JoinPath(outputFolder, names.back());
    if (!StageImageFile(staged, path, rendered[v].image)) {
      PrintError(FormatText("ERROR:  Could not write board photograph ( %s ).", path.c_str()));
      return 1;
    }
  }
  if (!staged.Commit()) {
    PrintError(FormatText("ERROR:  Could not write the board photographs ( %s ).", outputFolder.c_str()));
    return 1;
  }
  created.Keep();
  if (!names.empty()) {
    std::printf("Wrote %zu board photographs ( %s ): %s ... %s\n", names.size(), outputFolder.c_str(),
                names.front().c_str(), names.back().c_str());
  }
  // /calibratecamera reads every image of the folder: the photographs of an earlier, larger set
  // would join this one. They go; images named otherwise are the user's and stay, with a word.
  size_t removed = 0;
  std::vector<std::string> foreign;
  for (const std::string& path : ImageFilesIn(outputFolder)) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (std::find(names.begin(), names.end(), name) != names.end() || inputs.WrittenBy(path)) continue;
    if (!IsBoardPhotoName(name)) {
      foreign.push_back(name);
    } else if (::unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  if (removed > 0) {
    std::printf("Removed %zu board photographs of an earlier set ( %s )\n", removed, outputFolder.c_str());
  }
  if (!foreign.empty()) {
    std::printf("WARNING:  %zu other images in the folder ( %s, ... ) will be read with the board photographs by "
                "/calibratecamera.\n",
                foreign.size(), JoinPath(outputFolder, foreign.front()).c_str());
  }
  std::printf("Calibrate with:  /calibratecamera %s %d %d %g <output camera json>\n", outputFolder.c_str(),
              options.innerCorners.width, options.innerCorners.height, options.squareSize);
  return 0;
}

}  // namespace tessen
