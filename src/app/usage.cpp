/*
 * Prints the program's usage text in three ways: the fixed public block, an error followed by that
 * block or one operation's own form, and the full help. PrintPublicUsage is the shared piece that
 * PrintUsage and PrintHelp both call. PrintHelp adds the calibration operations from the operation
 * table, fixed sections for colour, frames and meshes and for the public switches, and finally
 * HelpExamples. Everything goes to standard output through printf.
 */
#include "app/usage.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/operation_table.h"

namespace tessen {

namespace {

// The public text is printed exactly as it stands, since, as the help itself says, scripts read
// its wording; plain explanations go in PrintHelp's later section rather than here.
void PrintPublicUsage() {
  std::printf("\ntessen usage (public):\n\n");
  // Adjacent string literals join into one printed line; the breaks exist only in the source.
  std::printf(
      "    /predistort <hmd filename> <input image filename> <output image filename> [/donotrotate] [source image "
      "focal length (pixels)] [/withimagepose followed by the Matrix34 values and the image width (meters) [and IPD "
      "(meters) optionally, incompatible with /donotrotate] (e.g. r11 r12 r13 t1 r21 ... r33 t3 img_width "
      "[ipd])]\n");
  std::printf("\n");
  std::printf("Optional:\n");
  std::printf("    /bgcolor r g b -- default: 0 0 0)\n");
  std::printf("    /bgcolorpixel x y -- read the bg color from a specific pixel)\n");
  std::printf(
      "    /interpolation <int> -- default: 1 (linear).  2: cubic.  Passed directly to opencv::remap "
      "InterpolationFlags\n");
  std::printf(
      "    /hmdconfig-velmoradefaults -- add velmora defaults to the hmdconfig (if unspecified) like scanout "
      "scaling\n");
  std::printf("\n");
  std::printf("    Terminal / Font handling\n");
  std::printf("    /maketerminal\n");
  std::printf("    /hmdconfig device_config.json\n");
  std::printf(
      "    /hmdconfig-velmoradefaults -- add velmora defaults to the hmdconfig (if unspecified) like scanout "
      "scaling\n");
  std::printf(
      "    /withimagepose followed by the Matrix34 values and the image width( meters )and IPD( meters ) "
      "e.g.r11 r12 r13 t1 r21 ... r33 t3 img_width ipd \n");
  std::printf("Optional:\n");
  std::printf("    /terminalsize x y -- (default 80 24)\n");
  std::printf("    /terminalfont file.ttf\n");
  std::printf("    /terminaloutput terminal.txt \n");
  std::printf("    /terminalfontdebug\n");
  std::printf("    /terminalfontoutput fontname.vrfont \n");
  std::printf("\n");
  std::printf("    Layer Composition\n");
  std::printf("    /over <fg> <bg> <output>\n");
}

}  // namespace

// The message gets "ERROR:  " in front and a full stop after, so callers pass it without either.
// The exit status passes through untouched, and TessenMain returns it directly.
int PrintUsage(const std::string& message, int exitStatus, const std::string& reason, const Operation* failed) {
  std::printf("ERROR:  %s.\n", message.c_str());
  if (!reason.empty()) std::printf("    %s\n", reason.c_str());
  // With no operation, or one without a summary, control falls through to the public text below.
  // With one, the operation's block and the pointer to /help replace the public text entirely.
  if (failed != nullptr && failed->summary != nullptr) {
    // The public usage says nothing of this operation: show its own line instead.
    std::printf("\ntessen usage (%s):\n\n", failed->name);
    std::printf("    %s\n", failed->form);
    std::printf("        %s\n", failed->summary);
    std::printf("\nEvery operation and switch: tessen /help\n");
    return exitStatus;
  }
  PrintPublicUsage();
  return exitStatus;
}

// Order: two lines of introduction, the public text, the calibration section from the operation
// table, and the fixed colour, frames and meshes section. Then come the plain restatement of the
// public switches and the examples, which must come last.
void PrintHelp() {
  std::printf("tessen pre-distorts pictures for a headset whose lenses bend them, builds a text terminal for the "
              "headset, lays one picture over another, and measures a headset's lens distortion from photographs.\n");
  std::printf("The everyday operations come first (\"public\"; their wording is kept as scripts read it, and "
              "\"More on the public switches\" below says it plainly), then calibration, then the rest.\n");
  PrintPublicUsage();
  std::printf("\ntessen usage (calibration):\n\n");
  // Operations() is walked in table order and only the Calibration entries are printed; an entry
  // with no summary prints its form alone.
  for (const Operation& op : Operations()) {
    if (op.help != HelpSection::Calibration) continue;
    std::printf("    %s\n", op.form);
    if (op.summary) std::printf("        %s\n", op.summary);
  }
  std::printf("\ntessen usage (colour, frames, meshes):\n\n");
  std::printf("    /chromatic -- before /predistort: each colour channel through its own lens model\n");
  std::printf("    /predistort <hmd> <input folder> <output folder> ... -- every image of the folder\n");
  std::printf("    /predistort <hmd> <input video> <output video> ... -- every frame of a video (.mp4, .mkv, .mov, ...); "
              "audio, subtitles, timing and colour flags kept\n");
  std::printf("    /videocodec h264|hevc|ffv1 -- before /predistort: the output video's codec (default h264; ffv1 is "
              "lossless)\n");
  std::printf("    /videoquality <crf> -- before /predistort: the constant rate factor of h264 and hevc, 0 (best) to "
              "51 (default 18)\n");
  std::printf("    /exportmesh <hmd json> <output json> [columns rows] -- distortion mesh, default 61 61\n");
  std::printf("    /quiet -- anywhere before the operation's values: only errors, warnings and results\n");
  std::printf("    /verbose -- anywhere before the operation's values: the solvers' tables, every fitted coefficient "
              "and each step's progress too\n");
  // The public lines above are kept word for word; what they leave unsaid is said here.
  std::printf("\nMore on the public switches:\n\n");
  std::printf("    /predistort <hmd json> <picture> <output> [/donotrotate] [focal length] -- the picture as the "
              "display must show it so that it looks straight through the lenses; the focal length (pixels) says "
              "how large the picture looks, or /withimagepose places it in space\n");
  std::printf("    /bgcolor r g b -- the colour (0 to 255 each; default black) of output pixels that show nothing of "
              "the input\n");
  std::printf("    /bgcolorpixel x y -- that colour taken from the input picture's pixel at x, y instead\n");
  std::printf("    /interpolation -- 0 nearest, 1 linear (the default), 2 cubic, 4 Lanczos (8 x 8); other values are "
              "refused\n");
  std::printf("    /hmdconfig-velmoradefaults -- when the HMD file does not give both eyes a scan-out \"base\", both "
              "eyes get the Velmora headset's scan-out scaling (2160 x 2160 eyes side by side, red source inset 3 px, "
              "blue destination inset 6 px)\n");
  std::printf("    /withimagepose r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3 width ipd -- where the picture hangs "
              "in front of the eyes: a rotation and a position (metres), the picture's width and the distance "
              "between the eyes (metres)\n");
  std::printf("    /maketerminal -- a text terminal for the headset: the font atlas (/terminalfontoutput) and the "
              "layout (/terminaloutput), /terminalsize columns rows (default 80 24)\n");
  std::printf("    /over <fg> <bg> <output> -- the foreground picture, centred, laid over the background by its transparency (alpha)\n");
  std::printf("\nExamples:\n\n");
  // The examples close the help: usage_test compares the end of the output with these lines
  // exactly, so anything printed after them breaks that check.
  for (const char* example : HelpExamples()) std::printf("    %s\n", example);
}

// A function-local static, built once on the first call; the returned reference stays valid for
// the rest of the run. Each entry is a complete command line that the scan must accept, which
// usage_test checks.
const std::vector<const char*>& HelpExamples() {
  // Switches that affect /predistort go before it: nothing may follow its values.
  static const std::vector<const char*> examples = {
      "tessen /predistort hmd.json picture.png predistorted.png 800",
      "tessen /bgcolor 40 40 40 /predistort hmd.json picture.png predistorted.png /withimagepose 1 0 0 0 0 1 0 0 0 0 "
      "1 -1.5 3 0.064",
      "tessen /maketerminal /hmdconfig hmd.json /withimagepose 1 0 0 0 0 1 0 0 0 0 1 -1 1.0 0.064 /terminalfont "
      "font.ttf /terminalfontoutput terminal.vrfont /terminaloutput terminal.bin",
  };
  return examples;
}

}  // namespace tessen
