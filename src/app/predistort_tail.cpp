/*
 * Parses the values that follow /predistort, up to the end of the command line, into the shared
 * settings and the predistort options. When that parse fails, it builds a note about a known
 * switch placed among those values. ScanPredistortTail takes three file names, an optional
 * /donotrotate, then either a focal length or /withimagepose with its pose values.
 * SwitchAfterPredistortNote rescans the raw arguments, allowing the same keywords in the same
 * places.
 */
#include "app/predistort_tail.h"

#include <strings.h>

#include "app/command_line.h"

namespace tessen {

namespace {

bool IsSwitch(const std::string& arg, const char* name) { return strcasecmp(arg.c_str(), name) == 0; }

// Case-insensitive match against every name KnownSwitchNames lists.
bool IsKnownSwitch(const std::string& arg) {
  for (const std::string& name : KnownSwitchNames())
    if (IsSwitch(arg, name.c_str())) return true;
  return false;
}

}  // namespace

const char* const kPredistortTailMessage =
    "/predistort requires hmd config, input image, and output image filename, and either source image focal "
    "length in pixels or /withimagepose followed by the values of the pose matrix and the image width";

bool ScanPredistortTail(ArgumentScanner& in, const Operation& self, CommandLineSettings& s) {
  PredistortOptions& o = s.predistort;
  // The tail ends the command line, so an operation already recorded means two were given.
  if (s.operation != nullptr) {
    in.error = "multiple basic operations specified";
    return false;
  }
  // Three file names plus a focal length make the minimum of 4; the maximum is 3 + /donotrotate +
  // /withimagepose + 12 pose values + width + IPD = 19.
  if (in.Remaining() < 4 || in.Remaining() > 19) {
    in.error = kPredistortTailMessage;
    return false;
  }
  s.hmdFilename = in.Take();
  o.inputPath = in.Take();
  o.outputPath = in.Take();
  if (!in.AtEnd() && IsSwitch(in.Peek(), "/donotrotate")) {
    in.Skip();
    s.bUseEyeToHeadRotation = false;
  }
  if (!in.AtEnd()) {
    if (IsSwitch(in.Peek(), "/withimagepose")) {
      in.Skip();
      o.poseInTail = true;
    } else if (!in.TakeFloat(self.name, &o.focalLengthPixels)) {
      return false;
    } else if (o.focalLengthPixels < 0) {
      // A negative focal length turns the picture upside down and mirrors it.
      in.error = "/predistort: focal length '" + in.Last() + "' is negative";
      return false;
    }
  }
  if (o.poseInTail) {
    // 13 is the 12 pose values and the width; the IPD after them is optional.
    if (!in.Need(13, "/predistort ... /withimagepose requires 12 values for the pose matrix and the image width, "
                     "and optionally the IPD")) {
      return false;
    }
    if (!in.TakePose("/withimagepose", &s.imagePose)) return false;
    if (!in.TakeDouble("/withimagepose", &s.imageWidthMeters)) return false;
    if (!in.AtEnd()) {
      // Checks the shared flag, so a /donotrotate given among the public switches before
      // /predistort counts too.
      if (!s.bUseEyeToHeadRotation) {
        in.error = "IPD and /donotrotate are incompatible arguments, you should only one of those (or none)";
        return false;
      }
      if (!in.TakeDouble("/withimagepose", &s.ipdMeters)) return false;
    }
  }
  if (!in.AtEnd()) {
    in.error = "invalid usage";
    in.reason = "\"" + in.Peek() + "\" was not expected: " +
                (o.poseInTail ? std::string("the image pose, its width and the IPD are all given")
                              : std::string("one focal length follows the three file names"));
    return false;
  }
  return true;
}

std::string SwitchAfterPredistortNote(const std::vector<std::string>& args, size_t tailStart) {
  // The first three tail values are file names, so a name that looks like a switch is never
  // reported.
  for (size_t i = tailStart + 3; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // /withimagepose may sit in the fourth place, or in the fifth right after /donotrotate, as the
    // scan accepts them.
    const bool tailKeyword = (i == tailStart + 3 && (IsSwitch(arg, "/donotrotate") || IsSwitch(arg, "/withimagepose"))) ||
                             (i == tailStart + 4 && IsSwitch(arg, "/withimagepose") &&
                              IsSwitch(args[tailStart + 3], "/donotrotate"));
    if (!tailKeyword && IsKnownSwitch(arg))
      return "ERROR:  Switch ( " + arg + " ) given after the values of /predistort; switches go before /predistort.";
  }
  return std::string();
}

}  // namespace tessen
