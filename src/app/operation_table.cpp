/*
 * Holds the table of command-line operations. Each row pairs a switch name and usage form with a
 * help section, an optional description, a scan function that takes the switch's arguments into
 * the shared settings, a run function whose result is the exit status and, on some rows, a check
 * that the output names none of the inputs. The scan fills its own part of the settings before
 * dispatch calls the check and then run, which read that part back. FindOperation matches a switch
 * to a row, and CalibrationSwitchForms gathers the calibration rows' forms; both read one table
 * built on first use.
 */
#include "app/operation_table.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/predistort_tail.h"
#include "base/console.h"
#include "base/file_identity.h"
#include "base/path.h"
#include "base/text_format.h"
#include "calibration/calibration_operations.h"
#include "calibration/report/compare_hmd.h"
#include "calibration/validation/validation_operations.h"
#include "compose/compose_over.h"
#include "predistort/distortion_mesh.h"
#include "predistort/predistort_image.h"
#include "video/predistort_video.h"
#include "video/video_probe.h"
#include "terminal/make_terminal.h"

namespace tessen {

namespace {

using Settings = CommandLineSettings;

// The terminal's glyph cells are fixed at 22 x 28 pixels.
constexpr int kGlyphCellWidth = 22;
constexpr int kGlyphCellHeight = 28;

// Run for /maketerminal, whose scan takes no arguments: everything comes from the general settings
// filled by other switches, plus the fixed glyph cell size.
int RunMakeTerminal(const Settings& s) {
  if (s.hmdFilename.empty()) {
    PrintKept("ERROR: must specify /hmdconfig\n");
    return 1;
  }
  // NaN needs its own test because NaN == 0 is false, so a NaN width would otherwise pass as
  // given.
  if (s.imageWidthMeters == 0 || std::isnan(s.imageWidthMeters)) {
    PrintKept("ERROR: must specify /withimagepose\n");
    return 1;
  }
  // The result of makeTerminal is returned unchanged as the exit status.
  return makeTerminal(s.terminalSizeX, s.terminalSizeY, kGlyphCellWidth, kGlyphCellHeight, s.bUseEyeToHeadRotation,
                      s.imagePose, s.imageWidthMeters, s.ipdMeters, s.hmdFilename, s.addVelmoraDefaults,
                      s.terminalFontPath, s.terminalOutputPath, s.terminalFontOutputPath, s.terminalFontDebug);
}

// A validation grid's spacing: a number of degrees within the grid's limits.
bool TakeSpacing(ArgumentScanner& in, const char* switchName, double* degrees) {
  // TakeDouble sets its own error on a non-number; the range test is inclusive at both ends, and a
  // NaN fails both comparisons and is refused.
  if (!in.TakeDouble(switchName, degrees)) return false;
  if (*degrees >= kMinGridSpacingDegrees && *degrees <= kMaxGridSpacingDegrees) return true;
  // The message quotes the spacing limits with %g and then in.Last() in parentheses, e.g.
  // "<switch> spacing must be <min> to <max> degrees ( 500 )".
  in.error = std::string(switchName) + " spacing must be " + FormatText("%g to %g degrees ( ", kMinGridSpacingDegrees,
                                                                          kMaxGridSpacingDegrees) +
             in.Last() + " )";
  return false;
}

// Any seed of the generator's 32 bits, 0 to 4294967295.
bool TakeSeed(ArgumentScanner& in, const char* switchName, uint32_t* seed) {
  // The argument is taken without a presence check; callers test OptionalPresent first.
  const std::string text = in.Take();
  const char* begin = text.c_str();
  char* end = nullptr;
  // errno is cleared so an ERANGE left by an earlier call cannot be read as this parse's overflow.
  errno = 0;
  // Parsing as long long lets negatives and values past 32 bits be told apart before narrowing:
  // 4294967295 passes, 4294967296 is out of range, -1 gets the negative message.
  const long long value = std::strtoll(begin, &end, 10);
  // end still at begin means no digits were read, e.g. "abc".
  if (end == begin) {
    in.error = NotA(switchName, text, "an integer");
    return false;
  }
  if (value < 0) {
    in.error = std::string(switchName) + ": the seed must not be negative";
    return false;
  }
  // ERANGE means strtoll saturated, e.g. on a twenty-digit seed, which is reported as out of range
  // like any value above the 32-bit maximum.
  if (errno == ERANGE || value > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
    in.error = OutOfRange(switchName, text);
    return false;
  }
  *seed = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

// Built once on first call by walking the table in order and keeping the form of each Calibration
// row; the strings are the table's own literals, not copies.
const std::vector<const char*>& CalibrationSwitchForms() {
  static const std::vector<const char*> forms = [] {
    std::vector<const char*> v;
    for (const Operation& op : Operations())
      if (op.help == HelpSection::Calibration) v.push_back(op.form);
    return v;
  }();
  return forms;
}

// A function-local static: the rows are built on the first call and the same vector is returned by
// reference for the rest of the run, so row pointers from FindOperation stay valid.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"/predistort", kPredistortTailMessage, HelpSection::Own, nullptr, ScanPredistortTail,
       [](const Settings& s) {
         // s.predistort was filled by the row's scan, ScanPredistortTail; the video and image
         // branches read the same options.
         const PredistortOptions& o = s.predistort;
         // A video is told by its content; a still image and a folder keep the image path.
         if (!IsDirectory(o.inputPath) && IsVideoFile(o.inputPath)) {
           // Codec and quality come from the general settings; only this video branch uses them.
           VideoEncoding encoding;
           encoding.codec = s.videoCodec;
           encoding.quality = s.videoQuality;
           return PredistortVideo(s.hmdFilename, o.focalLengthPixels, o.inputPath, o.outputPath,
                                  s.bUseEyeToHeadRotation, s.imagePose, s.imageWidthMeters, s.ipdMeters, s.bgColor,
                                  s.bgColorPixel, s.interpolation, s.addVelmoraDefaults, s.chromatic, encoding);
         }
         // videoEncodingGiven lets the image branch warn that the encoding switches had no effect;
         // the run still goes on.
         if (s.videoEncodingGiven)
           std::printf("WARNING:  /videocodec and /videoquality apply to a video input only ( %s ).\n",
                       o.inputPath.c_str());
         // The operation's own result: a failed predistortion must not exit with 0.
         return PredistortImage(s.hmdFilename, o.focalLengthPixels, o.inputPath, o.outputPath,
                                s.bUseEyeToHeadRotation, s.imagePose, s.imageWidthMeters, s.ipdMeters, s.bgColor,
                                s.bgColorPixel, s.interpolation, s.addVelmoraDefaults, s.chromatic);
       },
       [](const Settings& s, std::string* error) {
         const PredistortOptions& o = s.predistort;
         // An input folder is predistort's own to compare with its output folder.
         if (IsDirectory(o.inputPath)) return CheckOutputIsNoInput(o.outputPath, {&s.hmdFilename}, error);
         // A file input joins the HMD file in the list, so an output equal to the input image is
         // refused before any reading or writing.
         return CheckOutputIsNoInput(o.outputPath, {&s.hmdFilename, &o.inputPath}, error);
       },
       /*endsScan=*/true},
      {"/maketerminal", "/maketerminal", HelpSection::Own, nullptr, [](ArgumentScanner&, const Operation&, Settings&) { return true; },
       RunMakeTerminal,
       [](const Settings& s, std::string* error) {
         // The && stops at the first failure so error holds one message; the font output is also
         // compared with the terminal output, so the two outputs cannot name one file.
         return CheckOutputIsNoInput(s.terminalOutputPath, {&s.hmdFilename, &s.terminalFontPath}, error) &&
                CheckOutputIsNoInput(s.terminalFontOutputPath,
                                     {&s.hmdFilename, &s.terminalFontPath, &s.terminalOutputPath}, error);
       }},
      {"/over", "/over <fg> <bg> <output>", HelpSection::Own, nullptr,
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         // Need makes sure three arguments are there, with the usage form for its error; they are
         // then taken in order: foreground, background, output.
         if (!in.Need(3, self.form)) return false;
         s.over.foregroundPath = in.Take();
         s.over.backgroundPath = in.Take();
         s.over.outputPath = in.Take();
         return true;
       },
       [](const Settings& s) { return ComposeOver(s.over.foregroundPath, s.over.backgroundPath, s.over.outputPath); },
       [](const Settings& s, std::string* error) {
         // Either input named as the output is refused.
         return CheckOutputIsNoInput(s.over.outputPath, {&s.over.foregroundPath, &s.over.backgroundPath}, error);
       }},
      {"/exportmesh", "/exportmesh <hmd json> <output json> [columns rows]", HelpSection::Own,
       "the distortion mesh a runtime draws with, default 61 x 61 vertices",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         // The HMD file goes into s.hmdFilename, the same field /predistort and /maketerminal
         // read.
         if (!in.Need(2, self.form)) return false;
         s.hmdFilename = in.Take();
         s.exportMesh.outputPath = in.Take();
         if (in.OptionalPresent()) {
           // Columns and rows come as a pair.
           if (!in.OptionalPresent(1)) return in.Need(2, self.form);
           // Absent, the pair keeps whatever the settings already hold, as this scan does not
           // reset columns and rows.
           if (!in.TakeInt(self.name, &s.exportMesh.columns) || !in.TakeInt(self.name, &s.exportMesh.rows))
             return false;
         }
         return true;
       },
       [](const Settings& s) {
         return ExportDistortionMesh(s.hmdFilename, s.exportMesh.outputPath, s.exportMesh.columns, s.exportMesh.rows);
       },
       [](const Settings& s, std::string* error) { return CheckOutputIsNoInput(s.exportMesh.outputPath, {&s.hmdFilename}, error); }},
      {"/dotpatterntojson", "/dotpatterntojson <binary pattern> <json output> [width height]", HelpSection::Calibration,
       "a binary dot pattern as JSON; give the display's width and height (binary files carry none)",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         DotPatternToJsonOptions& o = s.dotPatternToJson;
         if (!in.Need(2, self.form)) return false;
         o.binaryPath = in.Take();
         o.jsonPath = in.Take();
         // Width and height are reset to 0 here, so 0 reaches RunDotPatternBinaryToJson whenever
         // no size is given.
         o.width = 0;
         o.height = 0;
         if (in.OptionalPresent()) {
           // Width and height come as a pair.
           if (!in.OptionalPresent(1)) {
             // A width without a height is refused with the bare usage form as the message.
             in.error = self.form;
             return false;
           }
           if (!in.TakeInt(self.name, &o.width)) return false;
           if (!in.TakeInt(self.name, &o.height)) return false;
         }
         return true;
       },
       [](const Settings& s) {
         const DotPatternToJsonOptions& o = s.dotPatternToJson;
         return RunDotPatternBinaryToJson(o.binaryPath, o.jsonPath, o.width, o.height);
       },
       [](const Settings& s, std::string* error) {
         return CheckOutputIsNoInput(s.dotPatternToJson.jsonPath, {&s.dotPatternToJson.binaryPath}, error);
       }},
      {"/dotpatterntobinary", "/dotpatterntobinary <json pattern> <binary output>", HelpSection::Calibration,
       "a JSON dot pattern as a binary one",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         // Two paths in fixed order, JSON input then binary output; neither is checked for
         // existence here.
         if (!in.Need(2, self.form)) return false;
         s.dotPatternToBinary.jsonPath = in.Take();
         s.dotPatternToBinary.binaryPath = in.Take();
         return true;
       },
       [](const Settings& s) {
         return RunDotPatternJsonToBinary(s.dotPatternToBinary.jsonPath, s.dotPatternToBinary.binaryPath);
       },
       [](const Settings& s, std::string* error) {
         return CheckOutputIsNoInput(s.dotPatternToBinary.binaryPath, {&s.dotPatternToBinary.jsonPath}, error);
       }},
      {"/generatedotpattern", "/generatedotpattern <width> <height> <count> <margin> <json output>",
       HelpSection::Calibration,
       "random dots at least <margin> px inside a width x height display, the nearest the centre first",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         GenerateDotPatternOptions& o = s.generateDotPattern;
         // Five arguments: integer width, height and count, then a float margin, then the output
         // path; the first parse that fails ends the scan with its error.
         if (!in.Need(5, self.form)) return false;
         if (!in.TakeInt(self.name, &o.width)) return false;
         if (!in.TakeInt(self.name, &o.height)) return false;
         if (!in.TakeInt(self.name, &o.count)) return false;
         if (!in.TakeFloat(self.name, &o.margin)) return false;
         o.jsonPath = in.Take();
         return true;
       },
       [](const Settings& s) {
         const GenerateDotPatternOptions& o = s.generateDotPattern;
         // No output check: the pattern comes from numbers alone, so there is no input file to
         // compare.
         return RunGenerateDotPattern(o.width, o.height, o.count, o.margin, o.jsonPath);
       }},
      {"/bitcodeimages", "/bitcodeimages <pattern json> <output folder> [dot diameter]", HelpSection::Calibration,
       "what the display shows for a capture: all dots, then one image per code bit, per eye and colour",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         BitCodeImagesOptions& o = s.bitCodeImages;
         if (!in.Need(2, self.form)) return false;
         o.patternPath = in.Take();
         o.outputFolder = in.Take();
         // 0 stands for no diameter given and is passed on unchanged.
         o.dotDiameter = 0;
         // With no optional argument the scan succeeds; otherwise it succeeds only if the diameter
         // parses as an integer.
         return !in.OptionalPresent() || in.TakeInt(self.name, &o.dotDiameter);
       },
       [](const Settings& s) {
         const BitCodeImagesOptions& o = s.bitCodeImages;
         return RunMakeBitCodeImages(o.patternPath, o.outputFolder, o.dotDiameter);
       }},
      {"/calibrate", "/calibrate <params json> <capture folder> <camera folder> <work folder> <hmd json> <left or right>",
       HelpSection::Calibration,
       "fits one eye's display pinhole and lens models from the captures into the HMD file; report in the work folder",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         CalibrateOptions& o = s.calibrate;
         // Six positional arguments in fixed order; the eye name is kept as text and not checked
         // here.
         if (!in.Need(6, self.form)) return false;
         o.paramsPath = in.Take();
         o.captureFolder = in.Take();
         o.cameraFolder = in.Take();
         o.workFolder = in.Take();
         o.hmdPath = in.Take();
         o.eyeName = in.Take();
         return true;
       },
       [](const Settings& s) {
         const CalibrateOptions& o = s.calibrate;
         // No output check on this row, so dispatch goes straight to the solve.
         return RunCalibrationSolve(o.paramsPath, o.captureFolder, o.cameraFolder, o.workFolder, o.hmdPath,
                                    o.eyeName);
       }},
      {"/undistort", "/undistort <camera json> <input image> <output image>", HelpSection::Calibration,
       "straightens a photograph of the eyeball camera",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         UndistortOptions& o = s.undistort;
         if (!in.Need(3, self.form)) return false;
         o.cameraPath = in.Take();
         o.inputPath = in.Take();
         o.outputPath = in.Take();
         return true;
       },
       [](const Settings& s) {
         const UndistortOptions& o = s.undistort;
         return RunUndistortImage(o.cameraPath, o.inputPath, o.outputPath);
       },
       [](const Settings& s, std::string* error) {
         const UndistortOptions& o = s.undistort;
         // Both the camera file and the input image are refused as output.
         return CheckOutputIsNoInput(o.outputPath, {&o.cameraPath, &o.inputPath}, error);
       }},
      {"/fovcircles", "/fovcircles <camera json> <input image> <output image> [angle]", HelpSection::Calibration,
       "draws the camera lens's field of view (70 to 130 degrees, or the angle given) into a photograph",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         FovCirclesOptions& o = s.fovCircles;
         if (!in.Need(3, self.form)) return false;
         o.cameraPath = in.Take();
         o.inputPath = in.Take();
         o.outputPath = in.Take();
         // 0 stands for no angle given; per the description the circles then span 70 to 130
         // degrees.
         o.angleDegrees = 0;
         // Any double is accepted here; its range is not checked in the scan.
         return !in.OptionalPresent() || in.TakeDouble(self.name, &o.angleDegrees);
       },
       [](const Settings& s) {
         const FovCirclesOptions& o = s.fovCircles;
         return RunDrawFieldOfViewCircles(o.cameraPath, o.inputPath, o.outputPath, o.angleDegrees);
       },
       [](const Settings& s, std::string* error) {
         const FovCirclesOptions& o = s.fovCircles;
         return CheckOutputIsNoInput(o.outputPath, {&o.cameraPath, &o.inputPath}, error);
       }},
      {"/addinverses", "/addinverses <hmd json>", HelpSection::Calibration,
       "fits every eye's inverse distortion and saves the HMD file",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         if (!in.Need(1, self.form)) return false;
         // The HMD file is the only path and is saved back to, so the row carries no output check.
         s.addInverses.hmdPath = in.Take();
         return true;
       },
       [](const Settings& s) { return RunAddInverses(s.addInverses.hmdPath); }},
      {"/comparehmd", "/comparehmd <hmd a> <hmd b> <left or right> <output png> [measured radius px]", HelpSection::Calibration,
       "how far two HMD files place one eye's pixels apart: where both measured, then over the display; heat map",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         CompareHmdOptions& o = s.compareHmd;
         if (!in.Need(4, self.form)) return false;
         o.hmdPaths[0] = in.Take();
         o.hmdPaths[1] = in.Take();
         o.eyeName = in.Take();
         o.outputPath = in.Take();
         // 0 stands for no radius given.
         o.measuredRadius = 0;
         if (!in.OptionalPresent()) return true;
         if (!in.TakeDouble("/comparehmd", &o.measuredRadius)) return false;
         // Only positive finite radii pass: 12.5 does, while 0, -3, inf and NaN (which fails > 0)
         // are refused, the refused text quoted with in.Last().
         if (o.measuredRadius > 0 && std::isfinite(o.measuredRadius)) return true;
         in.error = "/comparehmd measured radius must be a positive number of display pixels ( " + in.Last() + " )";
         return false;
       },
       [](const Settings& s) {
         const CompareHmdOptions& o = s.compareHmd;
         return RunCompareHmd(o.hmdPaths[0], o.hmdPaths[1], o.eyeName, o.outputPath, o.measuredRadius);
       },
       [](const Settings& s, std::string* error) {
         const CompareHmdOptions& o = s.compareHmd;
         // Both HMD files are compared with the output heat map.
         return CheckOutputIsNoInput(o.outputPath, {&o.hmdPaths[0], &o.hmdPaths[1]}, error);
       }},
      {"/simulatecapture",
       "/simulatecapture <params json> <pattern json> <camera json> <hmd json> <left or right> <capture folder> "
       "[seed]",
       HelpSection::Calibration,
       "simulated photographs of the display through the HMD file's lens: a capture folder for /calibrate",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         SimulateCaptureOptions& o = s.simulateCapture;
         if (!in.Need(6, self.form)) return false;
         o.paramsPath = in.Take();
         o.patternPath = in.Take();
         o.cameraPath = in.Take();
         o.hmdPath = in.Take();
         o.eyeName = in.Take();
         o.captureFolder = in.Take();
         // The seed is 1 unless a seventh argument is given; TakeSeed then accepts 0 to
         // 4294967295.
         o.seed = 1;
         return !in.OptionalPresent() || TakeSeed(in, self.name, &o.seed);
       },
       [](const Settings& s) {
         const SimulateCaptureOptions& o = s.simulateCapture;
         // No output check: the captures go into a folder named by the last argument.
         return RunSimulateCapture(o.paramsPath, o.patternPath, o.cameraPath, o.hmdPath, o.eyeName, o.captureFolder,
                                   o.seed);
       }},
      {"/simulatephoto",
       "/simulatephoto <params json> <display image> <camera json> <hmd json> <left or right> <output photo> [seed]",
       HelpSection::Calibration,
       "the photograph the eyeball camera would take of one eye's half of any display image through the lens",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         SimulatePhotoOptions& o = s.simulatePhoto;
         if (!in.Need(6, self.form)) return false;
         o.paramsPath = in.Take();
         o.displayImagePath = in.Take();
         o.cameraPath = in.Take();
         o.hmdPath = in.Take();
         o.eyeName = in.Take();
         o.outputPath = in.Take();
         o.seed = 1;
         // As for /simulatecapture, seed 1 unless given.
         return !in.OptionalPresent() || TakeSeed(in, self.name, &o.seed);
       },
       [](const Settings& s) {
         const SimulatePhotoOptions& o = s.simulatePhoto;
         return RunSimulatePhoto(o.paramsPath, o.displayImagePath, o.cameraPath, o.hmdPath, o.eyeName, o.outputPath,
                                 o.seed);
       },
       [](const Settings& s, std::string* error) {
         const SimulatePhotoOptions& o = s.simulatePhoto;
         // All four input files are compared with the output photo.
         return CheckOutputIsNoInput(o.outputPath, {&o.paramsPath, &o.displayImagePath, &o.cameraPath, &o.hmdPath},
                                     error);
       }},
      {"/validationimage", "/validationimage <hmd json> <left or right> <output image> [spacing degrees]",
       HelpSection::Calibration,
       "the display image of a grid of dots in viewing direction, placed through the HMD file's models, to photograph "
       "through the lens for /validate",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         ValidationImageOptions& o = s.validationImage;
         if (!in.Need(3, self.form)) return false;
         o.hmdPath = in.Take();
         o.eyeName = in.Take();
         o.outputPath = in.Take();
         // 0 stands for no spacing given; a given spacing must lie in TakeSpacing's limits.
         o.spacingDegrees = 0;
         return !in.OptionalPresent() || TakeSpacing(in, self.name, &o.spacingDegrees);
       },
       [](const Settings& s) {
         const ValidationImageOptions& o = s.validationImage;
         return RunValidationImage(o.hmdPath, o.eyeName, o.outputPath, o.spacingDegrees);
       },
       [](const Settings& s, std::string* error) {
         const ValidationImageOptions& o = s.validationImage;
         return CheckOutputIsNoInput(o.outputPath, {&o.hmdPath}, error);
       }},
      {"/validate", "/validate <hmd json> <left or right> <camera json> <photo> <output folder> [spacing degrees]",
       HelpSection::Calibration,
       "measures a photograph of /validationimage's grid through the lens: each dot's error in display pixels and "
       "angle, per colour, and a verdict",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         ValidateOptions& o = s.validate;
         if (!in.Need(5, self.form)) return false;
         o.hmdPath = in.Take();
         o.eyeName = in.Take();
         o.cameraPath = in.Take();
         o.photoPath = in.Take();
         o.outputFolder = in.Take();
         o.spacingDegrees = 0;
         // Same optional spacing as /validationimage; this row has no output check, its output
         // being a folder.
         return !in.OptionalPresent() || TakeSpacing(in, self.name, &o.spacingDegrees);
       },
       [](const Settings& s) {
         const ValidateOptions& o = s.validate;
         return RunValidate(o.hmdPath, o.eyeName, o.cameraPath, o.photoPath, o.outputFolder, o.spacingDegrees);
       }},
      {"/calibratecamera",
       "/calibratecamera <photo folder> <inner corners across> <inner corners down> <square size> <output camera json> "
       "[model]",
       HelpSection::Calibration,
       "fits the eyeball camera from checkerboard photographs; the square size (metres) scales only the board "
       "poses, not the intrinsics; model DISTORT_POLY3_TANGENT (default) or DISTORT_POLY2_TANGENT",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         CalibrateCameraOptions& o = s.calibrateCamera;
         if (!in.Need(5, self.form)) return false;
         o.photoFolder = in.Take();
         // Both counts are parsed before either is range-checked; too few is tested before too
         // many.
         if (!in.TakeInt(self.name, &o.cornersAcross) || !in.TakeInt(self.name, &o.cornersDown)) return false;
         if (o.cornersAcross < kMinBoardCorners || o.cornersDown < kMinBoardCorners) {
           in.error = std::string(self.name) + ": the board needs at least 3 inner corners across and down";
           return false;
         }
         if (o.cornersAcross > kMaxBoardCorners || o.cornersDown > kMaxBoardCorners) {
           in.error = FormatText("%s: the board may have at most %d inner corners across and down", self.name,
                                 kMaxBoardCorners);
           return false;
         }
         if (!in.TakeDouble(self.name, &o.squareSize)) return false;
         // Written as !(x > 0) so NaN, which fails every comparison, is refused too; isfinite
         // refuses infinity.
         if (!(o.squareSize > 0.0) || !std::isfinite(o.squareSize)) {
           in.error = std::string(self.name) + ": the square size must be a positive number of metres";
           return false;
         }
         // Negated for the same reason; the message quotes the parsed number with %g, e.g. a size
         // of 5 outside the limits is shown as "(5 given)".
         if (!(o.squareSize >= kMinBoardSquareSize && o.squareSize <= kMaxBoardSquareSize)) {
           in.error = FormatText("%s: the square size must be %g to %g metres (%g given)", self.name,
                                 kMinBoardSquareSize, kMaxBoardSquareSize, o.squareSize);
           return false;
         }
         // The output path comes after the square size, so it is taken only once every number is
         // valid.
         o.outputPath = in.Take();
         // Default model name; a given name is taken as text and not checked here.
         o.modelName = "DISTORT_POLY3_TANGENT";
         if (in.OptionalPresent()) o.modelName = in.Take();
         return true;
       },
       [](const Settings& s) {
         const CalibrateCameraOptions& o = s.calibrateCamera;
         return RunCalibrateCamera(o.photoFolder, o.cornersAcross, o.cornersDown, o.squareSize, o.outputPath,
                                   o.modelName);
       }},
      {"/simulateboards", "/simulateboards <camera json> <output folder> [views] [seed]",
       HelpSection::Calibration,
       "simulated photographs of a 9 x 6 checkerboard through the camera, default 20 views, seed 1",
       [](ArgumentScanner& in, const Operation& self, Settings& s) {
         SimulateBoardsOptions& o = s.simulateBoards;
         if (!in.Need(2, self.form)) return false;
         o.cameraPath = in.Take();
         o.outputFolder = in.Take();
         // 20 views and seed 1 unless given.
         o.views = 20;
         o.seed = 1;
         // The two optionals are positional: a seed can be given only after a view count, since
         // the first optional is always read as views.
         if (in.OptionalPresent()) {
           if (!in.TakeInt(self.name, &o.views)) return false;
           // Inclusive: 1 and 200 pass, 0 and 201 are refused.
           if (o.views < 1 || o.views > 200) {
             in.error = std::string(self.name) + ": the number of views must be 1 to 200";
             return false;
           }
         }
         // OptionalPresent is asked again, now about the argument after the view count; with no
         // view count it is still false.
         return !in.OptionalPresent() || TakeSeed(in, self.name, &o.seed);
       },
       [](const Settings& s) {
         const SimulateBoardsOptions& o = s.simulateBoards;
         return RunSimulateBoards(o.cameraPath, o.outputFolder, o.views, o.seed);
       }},
  };
  return operations;
}

// Matches the whole argument against each row's name, ignoring case, so "/OVER" finds /over; the
// first match wins, and no match gives nullptr.
const Operation* FindOperation(const std::string& arg) {
  for (const Operation& op : Operations())
    if (strcasecmp(arg.c_str(), op.name) == 0) return &op;
  return nullptr;
}

}  // namespace tessen
