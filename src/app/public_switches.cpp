/*
 * Defines the table of public switches, each a name and a function that reads that switch's values
 * from the scanner into the command-line settings, and finds a row by its name, ignoring case.
 * Each scan function first asks the scanner for the count of values it needs, then takes and
 * converts them, stopping at the first failure with the usage error left in the scanner. Several
 * rows write the same settings fields the /predistort tail writes, so the last writer wins.
 */
#include "app/public_switches.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "video/predistort_video.h"

namespace tessen {

namespace {
using Settings = CommandLineSettings;
}  // namespace

const std::vector<PublicSwitch>& PublicSwitches() {
  // Built once, on the first call; FindPublicSwitch hands out pointers into this vector, which
  // stay valid because it is never changed.
  static const std::vector<PublicSwitch> switches = {
      {"/v2", [](ArgumentScanner&, Settings&) { return true; }},  // accepted for compatibility; changes nothing
      {"/bgcolor",
       [](ArgumentScanner& in, Settings& s) {
         bool ok = in.Need(3, "/bgcolor requires r g b args");
         // ok guards the loop, so it stops at the first value TakeInt refuses, whose error is then
         // returned.
         for (int k = 0; ok && k < 3; ++k) ok = in.TakeInt("/bgcolor", &s.bgColor[k]);
         return ok;
       }},
      {"/bgcolorpixel",
       [](ArgumentScanner& in, Settings& s) {
         bool ok = in.Need(2, "/bgcolorpixel requires x y args");
         for (int k = 0; ok && k < 2; ++k) ok = in.TakeInt("/bgcolorpixel", &s.bgColorPixel[k]);
         return ok;
       }},
      {"/interpolation",
       [](ArgumentScanner& in, Settings& s) {
         return in.Need(1, "/interpolation requires int args") && in.TakeInt("/interpolation", &s.interpolation);
       }},
      {"/chromatic",
       [](ArgumentScanner&, Settings& s) {
         s.chromatic = true;
         return true;
       }},
      {"/videocodec",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/videocodec requires h264, hevc or ffv1")) return false;
         std::string name = in.Take();
         // Lower-cased before the check, so HEVC or H264 are accepted and stored as hevc or h264;
         // the error quotes the argument as given.
         std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
         if (!IsVideoCodecName(name)) {
           in.error = "/videocodec: '" + in.Last() + "' is none of h264, hevc and ffv1";
           return false;
         }
         s.videoCodec = name;
         // Marks that an encoding option was given explicitly, whether by codec or by quality.
         s.videoEncodingGiven = true;
         return true;
       }},
      {"/videoquality",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/videoquality requires a constant rate factor from 0 to 51") ||
             !in.TakeInt("/videoquality", &s.videoQuality))
           return false;
         // The range is checked only after a successful TakeInt: 51 passes, while 52 or -1 is
         // refused.
         if (s.videoQuality < 0 || s.videoQuality > 51) {
           in.error = "/videoquality: '" + in.Last() + "' is not a constant rate factor from 0 to 51";
           return false;
         }
         s.videoEncodingGiven = true;
         return true;
       }},
      {"/donotrotate",
       [](ArgumentScanner&, Settings& s) {
         // The same flag the /predistort tail sets and checks against its IPD.
         s.bUseEyeToHeadRotation = false;
         return true;
       }},
      {"/withimagepose",
       [](ArgumentScanner& in, Settings& s) {
         // Here 14 values are required (12 for the pose, the width and the IPD), whereas the
         // /predistort tail takes 13 and makes the IPD optional.
         return in.Need(14,
                        "/withimagepose requires 12 values for the pose matrix, 1 for the image width, and 1 for "
                        "IPD") &&
                in.TakePose("/withimagepose", &s.imagePose) &&
                in.TakeDouble("/withimagepose", &s.imageWidthMeters) &&
                in.TakeDouble("/withimagepose", &s.ipdMeters);
       }},
      {"/terminalsize",
       [](ArgumentScanner& in, Settings& s) {
         return in.Need(2, "/terminalsize requires nx ny") && in.TakeInt("/terminalsize", &s.terminalSizeX) &&
                in.TakeInt("/terminalsize", &s.terminalSizeY);
       }},
      {"/terminalimages",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(2, "/terminalimages requires <undistort> <distort>")) return false;
         s.terminalUndistortPath = in.Take();
         s.terminalDistortPath = in.Take();
         return true;
       }},
      {"/terminalfont",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/terminalfont ttfpath")) return false;
         s.terminalFontPath = in.Take();
         return true;
       }},
      {"/hmdconfig",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/hmdconfig device_config.json")) return false;
         // Since the /predistort tail ends the command line, its first value replaces a /hmdconfig
         // given before it.
         s.hmdFilename = in.Take();
         return true;
       }},
      {"/hmdconfig-velmoradefaults",
       [](ArgumentScanner&, Settings& s) {
         s.addVelmoraDefaults = true;
         return true;
       }},
      {"/quiet",
       [](ArgumentScanner&, Settings& s) {
         s.quiet = true;
         return true;
       }},
      {"/verbose",
       [](ArgumentScanner&, Settings& s) {
         s.verbose = true;
         return true;
       }},
      {"/terminalfontdebug",
       [](ArgumentScanner&, Settings& s) {
         s.terminalFontDebug = true;
         return true;
       }},
      {"/terminaloutput",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/terminaloutput output")) return false;
         s.terminalOutputPath = in.Take();
         return true;
       }},
      {"/terminalfontoutput",
       [](ArgumentScanner& in, Settings& s) {
         if (!in.Need(1, "/terminalfontoutput output.vrfont")) return false;
         s.terminalFontOutputPath = in.Take();
         return true;
       }},
  };
  return switches;
}

const PublicSwitch* FindPublicSwitch(const std::string& arg) {
  // Linear search in table order; the first row whose name matches, ignoring case, is returned.
  for (const PublicSwitch& p : PublicSwitches())
    if (strcasecmp(arg.c_str(), p.name) == 0) return &p;
  return nullptr;
}

}  // namespace tessen
