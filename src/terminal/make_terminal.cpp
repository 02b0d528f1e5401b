/*
 * Validates the grid size, loads the HMD configuration and builds one distortion map of the 1024 x
 * 640 virtual screen, then optionally builds the glyph atlas and optionally writes the layout
 * file. The same map feeds both the text-line angle measurement and the layout, and both start
 * their searches on the display from the same per-eye guesses at the display centres. An atlas
 * failure is remembered rather than returned, so the layout is still written, and the exit status
 * then reports the failure.
 */
#include "terminal/make_terminal.h"

#include <cstdio>

#include <opencv2/core.hpp>

#include "base/console.h"
#include "base/error.h"
#include "base/input_limits.h"
#include "hmd/hmd_configuration.h"
#include "predistort/distortion_map.h"
#include "terminal/terminal_layout.h"
#include "terminal/vrfont_atlas.h"

namespace tessen {

namespace {

// Code points handed to the atlas builder as its first and last, 33 being '!', the code point just
// after the space.
constexpr int kFirstCodePoint = 33;
constexpr int kLastCodePoint = 192;
// One glyph height is passed twice to buildTerminalAtlas, once for each eye.
constexpr float kGlyphPixelHeight = 24.0f;

}  // namespace

int makeTerminal(int terminalSizeX, int terminalSizeY, int glyphCellWidth, int glyphCellHeight,
                 bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                 double ipdMeters, const std::string& hmdFilename, bool addVelmoraDefaults,
                 const std::string& terminalFontPath, const std::string& terminalOutputPath,
                 const std::string& terminalFontOutputPath, bool terminalFontDebug) {
  // The range is checked before anything is read or written. writeTerminalLayout narrows columns
  // and rows to uint16_t, and the upper bound keeps that narrowing lossless; the test rejects
  // 65535 as well.
  if (terminalSizeX < 1 || terminalSizeY < 1 || terminalSizeX > kMaxTerminalCells ||
      terminalSizeY > kMaxTerminalCells) {
    PrintKept("ERROR:  Invalid terminal size ( %d x %d ); columns and rows must be 1 to %d.\n", terminalSizeX,
              terminalSizeY, kMaxTerminalCells);
    return 1;
  }
  std::printf("Make terminal image %d x %d chars\n", terminalSizeX, terminalSizeY);
  // Cell size on the virtual screen, e.g. 80 x 24 gives 1024 / 80 = 12.8 by 640 / 24 = 26.666666
  // pixels.
  std::printf("Char size in undistorted space %f x %f pixels\n", kVirtualScreenWidth / float(terminalSizeX),
              kVirtualScreenHeight / float(terminalSizeY));

  std::string error;
  HmdConfiguration config;
  if (!ReadHmdConfigurationForOperation(config, hmdFilename, addVelmoraDefaults, &error)) {
    PrintError(error);
    return 1;
  }
  // Worked out once here; it decides later whether the layout's red and blue positions are
  // rescaled between scan-out rectangles.
  const bool scan = HasScanoutScaling(config);

  // The map request asks for one eye's display size as output and the whole virtual screen as its
  // source.
  const int W = config.device.eye_target_width_in_pixels;
  const int H = config.device.eye_target_height_in_pixels;
  MapRequest request;
  request.W = W;
  request.H = H;
  request.srcW = int(kVirtualScreenWidth);
  request.srcH = int(kVirtualScreenHeight);
  request.bUseEyeToHeadRotation = bUseEyeToHeadRotation;
  request.matHeadFromImageCenter = imagePose;
  request.imageWidthMeters = imageWidthMeters;
  request.ipdMeters = ipdMeters;
  cv::Mat map;
  // The only failure that returns 2, so callers can tell a map that cannot be built from every
  // other failure.
  if (!CreateDistortionMaps(map, config, request, &error)) {
    PrintError(error);
    PrintKept("ERROR:  Could not create distortion maps\n");
    return 2;
  }
  // The warning is only printed; it does not stop the run.
  const std::string warning = DisplayFoldWarning(config, W, H, /*allChannels=*/false);
  if (!warning.empty()) std::printf("%s\n", warning.c_str());
  std::printf("Created distortion maps\n");

  // Starting guesses for the map inversion at the middle of each eye's display. The right eye's
  // display lies W to the right of the left one, hence 1.5 W (e.g. 300 for a 200-pixel-wide
  // display).
  const cv::Vec2f initialLeft(float(W) * 0.5f, float(H) * 0.5f);
  const cv::Vec2f initialRight(float(W) * 1.5f, float(H) * 0.5f);

  bool atlasFailed = false;
  // Both paths are needed; with only one of them no atlas work is done and the run can still
  // return 0.
  if (!terminalFontPath.empty() && !terminalFontOutputPath.empty()) {
    std::printf("Creating terminal font...\n");
    float angleLeft = 0.0f, angleRight = 0.0f;
    // A failure here returns before the layout is written, so such a run leaves no files.
    if (!measureTextLineAngles(map, initialLeft, initialRight, angleLeft, angleRight, &error)) {
      PrintError(error);
      return 1;
    }
    // The measured angles are negated so each eye's glyph cells are turned against the tilt that
    // eye's display gives a horizontal screen line.
    atlasFailed = !buildTerminalAtlas(kFirstCodePoint, kLastCodePoint, terminalFontPath, glyphCellWidth,
                                      glyphCellHeight, -angleLeft, -angleRight, kGlyphPixelHeight,
                                      kGlyphPixelHeight, terminalFontDebug, terminalFontOutputPath, &error);
    if (atlasFailed) PrintError(error);  // the layout is still written
  }

  if (!terminalOutputPath.empty()) {
    const ScanoutScaling scaling[2] = {config.eyes[0].scanout_scaling, config.eyes[1].scanout_scaling};
    // A layout write failure returns 1 even when the atlas was built.
    if (!writeTerminalLayout(terminalOutputPath, terminalSizeX, terminalSizeY, map, initialLeft, initialRight,
                             scan, scaling, &error)) {
      PrintError(error);
      return 1;
    }
  }
  // The layout is useless to a renderer without its atlas: say so in the exit status.
  return atlasFailed ? 1 : 0;
}

}  // namespace tessen
