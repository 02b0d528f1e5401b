#include "app/command_line.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <type_traits>

namespace tessen {

namespace {

constexpr const char* kPredistortMessage =
    "/predistort requires hmd config, input image, and output image filename, and either source image focal "
    "length in pixels or /withimagepose followed by the values of the pose matrix and the image width";

bool IsSwitch(const std::string& arg, const char* name) { return strcasecmp(arg.c_str(), name) == 0; }

std::string NotA(const char* switchName, const std::string& text, const char* what) {
  return std::string(switchName) + ": '" + text + "' is not " + what;
}

std::string OutOfRange(const char* switchName, const std::string& text) {
  return std::string(switchName) + ": '" + text + "' is out of range";
}

// The conversions below take the longest valid prefix, as strtol/strtof/strtod do. Underflow
// (a value too close to zero) is accepted with the rounded value; only overflow is refused.
bool ParseInt(const char* switchName, const std::string& text, int32_t* value, std::string* error) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin) {
    *error = NotA(switchName, text, "an integer");
    return false;
  }
  if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    *error = OutOfRange(switchName, text);
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

template <typename Real>
bool ParseReal(const char* switchName, const std::string& text, Real* value, std::string* error) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  Real v;
  if constexpr (std::is_same_v<Real, float>) {
    v = std::strtof(begin, &end);
  } else {
    v = std::strtod(begin, &end);
  }
  if (end == begin) {
    *error = NotA(switchName, text, "a number");
    return false;
  }
  if (errno == ERANGE && std::isinf(v)) {
    *error = OutOfRange(switchName, text);
    return false;
  }
  *value = v;
  return true;
}

// Walks the arguments once; every Take* consumes what it reads. On a usage error the message is
// left in `error` and the caller stops.
class Scanner {
 public:
  explicit Scanner(const std::vector<std::string>& args) : args_(args) {}

  bool AtEnd() const { return next_ >= args_.size(); }
  size_t Remaining() const { return args_.size() - next_; }
  const std::string& Peek() const { return args_[next_]; }
  const std::string& Take() { return args_[next_++]; }
  const std::string& Last() const { return args_[next_ - 1]; }  // the argument Take() gave last
  void Skip() { ++next_; }

  // True when at least `count` arguments remain; otherwise `message` becomes the usage error.
  bool Need(size_t count, const char* message) {
    if (Remaining() >= count) return true;
    error = message;
    return false;
  }
  // An optional trailing value is present when the next `count` arguments exist and none of them
  // begins with '/' (which would make it the next switch).
  bool OptionalPresent(size_t offset = 0) const {
    const size_t at = next_ + offset;
    return at < args_.size() && (args_[at].empty() || args_[at][0] != '/');
  }

  bool TakeInt(const char* switchName, int32_t* value) { return ParseInt(switchName, Take(), value, &error); }
  bool TakeFloat(const char* switchName, float* value) { return ParseReal(switchName, Take(), value, &error); }
  bool TakeDouble(const char* switchName, double* value) { return ParseReal(switchName, Take(), value, &error); }

  // r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3: the rows of [R | t].
  bool TakePose(const char* switchName, Matrix34* pose) {
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!TakeDouble(switchName, &pose->R.m[row * 3 + col])) return false;
      }
      if (!TakeDouble(switchName, &pose->t[row])) return false;
    }
    return true;
  }

  std::string error;

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

enum CalibrationSwitchIndex {
  kDotPatternToJson,
  kDotPatternToBinary,
  kGenerateDotPattern,
  kBitCodeImages,
  kCalibrate,
  kUndistort,
  kFovCircles,
  kAddInverses,
  kCompareHmd,
  kSimulateCapture,
};

// Reads the calibration switch `index` (already consumed) and its values into `s`.
bool ScanCalibrationSwitch(int index, Scanner& in, CommandLineSettings& s) {
  const char* form = CalibrationSwitchForms()[index];
  switch (index) {
    case kDotPatternToJson:
      if (!in.Need(2, form)) return false;
      s.dotPatternInputPath = in.Take();
      s.dotPatternOutputPath = in.Take();
      s.dotPatternWidth = 0;
      s.dotPatternHeight = 0;
      if (in.OptionalPresent()) {
        // Width and height come as a pair.
        if (!in.OptionalPresent(1)) {
          in.error = form;
          return false;
        }
        if (!in.TakeInt("/dotpatterntojson", &s.dotPatternWidth)) return false;
        if (!in.TakeInt("/dotpatterntojson", &s.dotPatternHeight)) return false;
      }
      s.operation = BasicOperation::DotPatternBinaryToJson;
      return true;
    case kDotPatternToBinary:
      if (!in.Need(2, form)) return false;
      s.dotPatternInputPath = in.Take();
      s.dotPatternOutputPath = in.Take();
      s.operation = BasicOperation::DotPatternJsonToBinary;
      return true;
    case kGenerateDotPattern:
      if (!in.Need(5, form)) return false;
      if (!in.TakeInt("/generatedotpattern", &s.dotPatternWidth)) return false;
      if (!in.TakeInt("/generatedotpattern", &s.dotPatternHeight)) return false;
      if (!in.TakeInt("/generatedotpattern", &s.dotCount)) return false;
      if (!in.TakeFloat("/generatedotpattern", &s.dotMargin)) return false;
      s.dotPatternOutputPath = in.Take();
      s.operation = BasicOperation::GenerateDotPattern;
      return true;
    case kBitCodeImages:
      if (!in.Need(2, form)) return false;
      s.dotPatternInputPath = in.Take();
      s.outputFolder = in.Take();
      s.dotDiameter = 0;
      if (in.OptionalPresent() && !in.TakeInt("/bitcodeimages", &s.dotDiameter)) return false;
      s.operation = BasicOperation::MakeBitCodeImages;
      return true;
    case kCalibrate:
      if (!in.Need(6, form)) return false;
      s.calibrationParamsPath = in.Take();
      s.captureFolder = in.Take();
      s.cameraFolder = in.Take();
      s.outputFolder = in.Take();
      s.calibrationHmdPath = in.Take();
      s.eyeName = in.Take();
      s.operation = BasicOperation::CalibrationSolve;
      return true;
    case kUndistort:
    case kFovCircles:
      if (!in.Need(3, form)) return false;
      s.cameraIntrinsicsPath = in.Take();
      s.inputImageFilename = in.Take();
      s.outputImageFilename = in.Take();
      if (index == kUndistort) {
        s.operation = BasicOperation::UndistortImage;
        return true;
      }
      s.fovAngleDegrees = 0;
      if (in.OptionalPresent() && !in.TakeDouble("/fovcircles", &s.fovAngleDegrees)) return false;
      s.operation = BasicOperation::DrawFieldOfViewCircles;
      return true;
    case kAddInverses:
      if (!in.Need(1, form)) return false;
      s.calibrationHmdPath = in.Take();
      s.operation = BasicOperation::AddInverses;
      return true;
    case kCompareHmd:
      if (!in.Need(4, form)) return false;
      s.compareHmdPaths[0] = in.Take();
      s.compareHmdPaths[1] = in.Take();
      s.eyeName = in.Take();
      s.outputImageFilename = in.Take();
      s.operation = BasicOperation::CompareHmd;
      return true;
    case kSimulateCapture:
      if (!in.Need(6, form)) return false;
      s.calibrationParamsPath = in.Take();
      s.dotPatternInputPath = in.Take();
      s.cameraIntrinsicsPath = in.Take();
      s.calibrationHmdPath = in.Take();
      s.eyeName = in.Take();
      s.captureFolder = in.Take();
      s.simulationSeed = 1;
      if (in.OptionalPresent()) {
        // Any seed of the generator's 32 bits, 0 to 4294967295.
        const std::string text = in.Take();
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        const long long seed = std::strtoll(begin, &end, 10);
        if (end == begin) {
          in.error = NotA("/simulatecapture", text, "an integer");
          return false;
        }
        if (seed < 0) {
          in.error = "/simulatecapture: the seed must not be negative";
          return false;
        }
        if (errno == ERANGE || seed > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
          in.error = OutOfRange("/simulatecapture", text);
          return false;
        }
        s.simulationSeed = static_cast<uint32_t>(seed);
      }
      s.operation = BasicOperation::SimulateCapture;
      return true;
  }
  return false;
}

// The tail after /predistort (already consumed). Ends the scan.
bool ScanPredistortTail(Scanner& in, CommandLineSettings& s) {
  if (s.operation != BasicOperation::None) {
    in.error = "multiple basic operations specified";
    return false;
  }
  if (in.Remaining() < 4 || in.Remaining() > 19) {
    in.error = kPredistortMessage;
    return false;
  }
  s.hmdFilename = in.Take();
  s.inputImageFilename = in.Take();
  s.outputImageFilename = in.Take();
  if (!in.AtEnd() && IsSwitch(in.Peek(), "/donotrotate")) {
    in.Skip();
    s.bUseEyeToHeadRotation = false;
  }
  if (!in.AtEnd()) {
    if (IsSwitch(in.Peek(), "/withimagepose")) {
      in.Skip();
      s.poseInPredistortTail = true;
    } else if (!in.TakeFloat("/predistort", &s.flSourceImageFocalLengthInPixels)) {
      return false;
    } else if (s.flSourceImageFocalLengthInPixels < 0) {
      // A negative focal length turns the picture upside down and mirrors it.
      in.error = "/predistort: focal length '" + in.Last() + "' is negative";
      return false;
    }
  }
  if (s.poseInPredistortTail) {
    if (!in.Need(13, "/predistort ... /withimagepose requires 12 values for the pose matrix and the image width, "
                     "and optionally the IPD")) {
      return false;
    }
    if (!in.TakePose("/withimagepose", &s.imagePose)) return false;
    if (!in.TakeDouble("/withimagepose", &s.imageWidthMeters)) return false;
    if (!in.AtEnd()) {
      if (!s.bUseEyeToHeadRotation) {
        in.error = "IPD and /donotrotate are incompatible arguments, you should only one of those (or none)";
        return false;
      }
      if (!in.TakeDouble("/withimagepose", &s.ipdMeters)) return false;
    }
  }
  if (!in.AtEnd()) {
    in.error = "invalid usage";
    return false;
  }
  s.operation = BasicOperation::Predistort;
  return true;
}

}  // namespace

const std::vector<const char*>& CalibrationSwitchForms() {
  static const std::vector<const char*> forms = {
      "/dotpatterntojson <binary pattern> <json output> [width height]",
      "/dotpatterntobinary <json pattern> <binary output>",
      "/generatedotpattern <width> <height> <count> <margin> <json output>",
      "/bitcodeimages <pattern json> <output folder> [dot diameter]",
      "/calibrate <params json> <capture folder> <camera folder> <work folder> <hmd json> <left or right>",
      "/undistort <camera json> <input image> <output image>",
      "/fovcircles <camera json> <input image> <output image> [angle]",
      "/addinverses <hmd json>",
      "/comparehmd <hmd a> <hmd b> <left or right> <output png>",
      "/simulatecapture <params json> <pattern json> <camera json> <hmd json> <left or right> <capture folder> "
      "[seed]",
  };
  return forms;
}

namespace {

// The public switches, in the order of the usage text. A switch's function reads its values
// (already past the switch itself) into the settings.
using SwitchScan = bool (*)(Scanner& in, CommandLineSettings& s);
struct PublicSwitch {
  const char* name;
  SwitchScan scan;
  bool endsScan = false;
};

const PublicSwitch kPublicSwitches[] = {
    {"/v2", [](Scanner&, CommandLineSettings&) { return true; }},  // accepted for compatibility; changes nothing
    {"/bgcolor",
     [](Scanner& in, CommandLineSettings& s) {
       bool ok = in.Need(3, "/bgcolor requires r g b args");
       for (int k = 0; ok && k < 3; ++k) ok = in.TakeInt("/bgcolor", &s.bgColor[k]);
       return ok;
     }},
    {"/bgcolorpixel",
     [](Scanner& in, CommandLineSettings& s) {
       bool ok = in.Need(2, "/bgcolorpixel requires x y args");
       for (int k = 0; ok && k < 2; ++k) ok = in.TakeInt("/bgcolorpixel", &s.bgColorPixel[k]);
       return ok;
     }},
    {"/interpolation",
     [](Scanner& in, CommandLineSettings& s) {
       return in.Need(1, "/interpolation requires int args") && in.TakeInt("/interpolation", &s.interpolation);
     }},
    {"/chromatic",
     [](Scanner&, CommandLineSettings& s) {
       s.chromatic = true;
       return true;
     }},
    {"/predistort", ScanPredistortTail, true},
    {"/donotrotate",
     [](Scanner&, CommandLineSettings& s) {
       s.bUseEyeToHeadRotation = false;
       return true;
     }},
    {"/withimagepose",
     [](Scanner& in, CommandLineSettings& s) {
       return in.Need(14,
                      "/withimagepose requires 12 values for the pose matrix, 1 for the image width, and 1 for IPD") &&
              in.TakePose("/withimagepose", &s.imagePose) && in.TakeDouble("/withimagepose", &s.imageWidthMeters) &&
              in.TakeDouble("/withimagepose", &s.ipdMeters);
     }},
    {"/maketerminal",
     [](Scanner&, CommandLineSettings& s) {
       s.operation = BasicOperation::MakeTerminal;
       return true;
     }},
    {"/over",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(3, "/over <fg> <bg> <output>")) return false;
       s.foregroundFilename = in.Take();
       s.backgroundFilename = in.Take();
       s.outputImageFilename = in.Take();
       s.operation = BasicOperation::Over;
       return true;
     }},
    {"/exportmesh",
     [](Scanner& in, CommandLineSettings& s) {
       const char* form = "/exportmesh <hmd json> <output json> [columns rows]";
       if (!in.Need(2, form)) return false;
       s.hmdFilename = in.Take();
       s.meshOutputPath = in.Take();
       if (in.OptionalPresent()) {
         // Columns and rows come as a pair.
         if (!in.OptionalPresent(1)) return in.Need(2, form);
         if (!in.TakeInt("/exportmesh", &s.meshColumns) || !in.TakeInt("/exportmesh", &s.meshRows)) return false;
       }
       s.operation = BasicOperation::ExportMesh;
       return true;
     }},
    {"/terminalsize",
     [](Scanner& in, CommandLineSettings& s) {
       return in.Need(2, "/terminalsize requires nx ny") && in.TakeInt("/terminalsize", &s.terminalSizeX) &&
              in.TakeInt("/terminalsize", &s.terminalSizeY);
     }},
    {"/terminalimages",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(2, "/terminalimages requires <undistort> <distort>")) return false;
       s.terminalUndistortPath = in.Take();
       s.terminalDistortPath = in.Take();
       return true;
     }},
    {"/terminalfont",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(1, "/terminalfont ttfpath")) return false;
       s.terminalFontPath = in.Take();
       return true;
     }},
    {"/hmdconfig",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(1, "/hmdconfig device_config.json")) return false;
       s.hmdFilename = in.Take();
       return true;
     }},
    {"/hmdconfig-velmoradefaults",
     [](Scanner&, CommandLineSettings& s) {
       s.addVelmoraDefaults = true;
       return true;
     }},
    {"/terminalfontdebug",
     [](Scanner&, CommandLineSettings& s) {
       s.terminalFontDebug = true;
       return true;
     }},
    {"/terminaloutput",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(1, "/terminaloutput output")) return false;
       s.terminalOutputPath = in.Take();
       return true;
     }},
    {"/terminalfontoutput",
     [](Scanner& in, CommandLineSettings& s) {
       if (!in.Need(1, "/terminalfontoutput output.vrfont")) return false;
       s.terminalFontOutputPath = in.Take();
       return true;
     }},
};

const char* const kCalibrationSwitches[] = {
    "/dotpatterntojson", "/dotpatterntobinary", "/generatedotpattern", "/bitcodeimages",
    "/calibrate",        "/undistort",          "/fovcircles",         "/addinverses",
    "/comparehmd",       "/simulatecapture",
};

// Switches that end the scan with an outcome of their own, wherever a switch is expected.
struct OutcomeSwitch {
  const char* name;
  CommandLineScan::Outcome outcome;
};
const OutcomeSwitch kOutcomeSwitches[] = {
    {"/help", CommandLineScan::Outcome::Help},
    {"--help", CommandLineScan::Outcome::Help},
    {"-h", CommandLineScan::Outcome::Help},
    {"/version", CommandLineScan::Outcome::Version},
    {"--version", CommandLineScan::Outcome::Version},
};

// Edit distance (insertions, deletions, substitutions), letters compared ignoring case.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool IsKnownSwitch(const std::string& arg) {
  for (const std::string& name : KnownSwitchNames())
    if (IsSwitch(arg, name.c_str())) return true;
  return false;
}

// The line that explains a failed /predistort tail when a switch was given after its values
// (anything after the three file names other than the tail's own /donotrotate and
// /withimagepose). Empty when there is none.
std::string SwitchAfterPredistortNote(const std::vector<std::string>& args, size_t tailStart) {
  for (size_t i = tailStart + 3; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool tailKeyword = (i == tailStart + 3 && (IsSwitch(arg, "/donotrotate") || IsSwitch(arg, "/withimagepose"))) ||
                             (i == tailStart + 4 && IsSwitch(arg, "/withimagepose") &&
                              IsSwitch(args[tailStart + 3], "/donotrotate"));
    if (!tailKeyword && IsKnownSwitch(arg))
      return "ERROR:  Switch ( " + arg + " ) given after the values of /predistort; switches go before /predistort.";
  }
  return std::string();
}

}  // namespace

const std::vector<std::string>& KnownSwitchNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const PublicSwitch& p : kPublicSwitches) v.push_back(p.name);
    for (const char* name : kCalibrationSwitches) v.push_back(name);
    for (const OutcomeSwitch& o : kOutcomeSwitches) v.push_back(o.name);
    return v;
  }();
  return names;
}

std::string SuggestSwitch(const std::string& arg) {
  // Short names (-h, /v2) are left out: nearly any short typo is within two edits of them.
  constexpr size_t kMaxEdits = 2, kMinLength = 4;
  std::string best;
  size_t bestDistance = kMaxEdits + 1;
  for (const std::string& name : KnownSwitchNames()) {
    if (name.size() < kMinLength) continue;
    const size_t d = EditDistance(arg, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

CommandLineScan ScanCommandLine(const std::vector<std::string>& args) {
  CommandLineScan scan;
  CommandLineSettings& s = scan.settings;
  Scanner in(args);

  bool ok = true;
  while (ok && !in.AtEnd()) {
    const size_t at = args.size() - in.Remaining();
    const std::string& arg = in.Take();
    const OutcomeSwitch* outcome = nullptr;
    for (const OutcomeSwitch& o : kOutcomeSwitches)
      if (IsSwitch(arg, o.name)) outcome = &o;
    if (outcome) {
      scan.outcome = outcome->outcome;
      return scan;
    }
    const PublicSwitch* known = nullptr;
    for (const PublicSwitch& p : kPublicSwitches)
      if (IsSwitch(arg, p.name)) known = &p;
    if (known) {
      ok = known->scan(in, s);
      if (known->endsScan) {
        if (!ok) {
          const std::string note = SwitchAfterPredistortNote(args, at + 1);
          if (!note.empty()) scan.notes.push_back(note);
        }
        break;
      }
      continue;
    }
    int calibration = -1;
    for (int k = 0; k < int(std::size(kCalibrationSwitches)); ++k) {
      if (IsSwitch(arg, kCalibrationSwitches[k])) calibration = k;
    }
    if (calibration >= 0) {
      ok = ScanCalibrationSwitch(calibration, in, s);
      continue;
    }
    scan.notes.push_back("ERROR:  Unknown switch ( " + arg + " ).");
    const std::string suggestion = SuggestSwitch(arg);
    if (!suggestion.empty()) scan.notes.push_back("Did you mean " + suggestion + "?");
    in.error = "invalid usage";
    ok = false;
  }

  if (ok && s.operation == BasicOperation::None) {
    in.error = "no basic operation specified";
    ok = false;
  }
  if (!ok) {
    scan.outcome = CommandLineScan::Outcome::UsageError;
    scan.usageError = in.error;
  }
  return scan;
}

}  // namespace tessen
