/*
 * Reads and checks the "realism" object of the calibration parameters file. The table kMembers
 * ties each JSON key to a double or int field of PhotoRealism by member pointer, together with
 * inclusive limits and the range text used in messages. ReadPhotoRealism first refuses unknown
 * keys, then reads each present key through JsonCursor, whose problems collect in one
 * JsonReadErrors. It checks each key's limits, then checks the gradient against the ambient level,
 * and writes the result back only when all checks pass. LoadSimulationParams reads the calibration
 * parameters and then the same file's realism object.
 */
#include "calibration/simulation/photo_realism_json.h"

#include <cmath>
#include <cstdio>
#include <set>

#include <json/reader.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/json_cursor.h"
#include "calibration/setup/calibration_params.h"

namespace tessen {

namespace {

// One member of "realism": its key, where it goes, and its limits.
struct RealismMember {
  // In each kMembers entry exactly one of number and count is set; ReadPhotoRealism takes the int
  // path when count is set.
  const char* key;
  double PhotoRealism::*number;  // or
  int PhotoRealism::*count;
  // The limits are inclusive, and int members are compared as doubles.
  double min, max;
  const char* range;  // the limits as the message states them
};

// Order matters here. Members are checked in this order, so the first bad one is the one reported.
// The ambient_gradient message also takes its range text from kMembers[3]. The limit of plus or
// minus 510 is twice the highest ambient_light.
const RealismMember kMembers[] = {
    {"blur_sigma", &PhotoRealism::blurSigma, nullptr, 0.0, 20.0, "0 to 20 camera pixels"},
    {"corner_brightness", &PhotoRealism::cornerBrightness, nullptr, 0.05, 1.0,
     "0.05 to 1 (the corners' brightness relative to the centre's)"},
    {"ambient_light", &PhotoRealism::ambientLight, nullptr, 0.0, 255.0, "0 to 255 grey levels"},
    {"ambient_gradient", &PhotoRealism::ambientGradient, nullptr, -510.0, 510.0,
     "at most twice \"ambient_light\" either way (grey levels from the left edge to the right)"},
    {"exposure_gain", &PhotoRealism::exposureGain, nullptr, 0.01, 100.0, "0.01 to 100"},
    {"read_noise_sigma", &PhotoRealism::readNoiseSigma, nullptr, 0.0, 50.0, "0 to 50 grey levels"},
    {"hot_pixels", nullptr, &PhotoRealism::hotPixels, 0.0, 100000.0, "0 to 100000"},
    {"jpeg_quality", nullptr, &PhotoRealism::jpegQuality, 0.0, 100.0, "0 (no JPEG) or 1 to 100"},
    {"camera_shake", &PhotoRealism::cameraShake, nullptr, 0.0, 5.0, "0 to 5 camera pixels"},
    {"camera_roll", &PhotoRealism::cameraRoll, nullptr, 0.0, 5.0, "0 to 5 degrees"},
};

// %g gives the short forms the messages show, such as 20.5 or 100001.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

std::string Refusal(const std::string& path, const std::string& what) {
  return path + " in calibration params JSON file " + what;
}

}  // namespace

bool ReadPhotoRealism(const Json::Value& root, PhotoRealism& realism, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  JsonReadErrors errors;
  const JsonCursor file(root, errors, "the calibration params JSON file");
  const JsonCursor object = file.Member("realism");
  // This is true for an absent member, null or an object; anything else, such as [ 3 ], is refused
  // as not an object.
  if (!object.ObjectOrNull()) return fail(Refusal(object.Path(), errors.problem));
  // An absent or null object leaves realism exactly as the caller passed it.
  if (!object.value().isObject()) return true;  // absent or null: no effect

  // Unknown keys are refused before any value is read, so a misspelt key is reported even beside
  // valid ones.
  std::set<std::string> known;
  for (const RealismMember& member : kMembers) known.insert(member.key);
  for (const std::string& key : object.value().getMemberNames()) {
    if (!known.count(key)) {
      return fail(Refusal(object.Path(), "has a member \"" + key +
                                             "\" it does not know; it may hold blur_sigma, corner_brightness, "
                                             "ambient_light, ambient_gradient, exposure_gain, read_noise_sigma, "
                                             "hot_pixels, jpeg_quality, camera_shake and camera_roll"));
    }
  }

  // The work is done on a copy so that a refusal leaves realism unchanged; keys that are not
  // present keep the caller's values.
  PhotoRealism read = realism;
  for (const RealismMember& member : kMembers) {
    const JsonCursor at = object.Member(member.key);
    if (!at.present()) continue;
    double value;
    if (member.count) {
      // Int fails on 2.5 and records the problem in errors; the value is stored only when no
      // failure was recorded.
      const int whole = at.Int(0);
      value = whole;
      if (!errors.failed) read.*member.count = whole;
    } else {
      value = at.Number(0.0);
      if (!errors.failed) read.*member.number = value;
    }
    if (errors.failed) return fail(Refusal(at.Path(), errors.problem));
    // The test is negated so that a value that compares false both ways, such as NaN, is refused
    // too.
    if (!(value >= member.min && value <= member.max)) {
      return fail(Refusal(at.Path(), "is " + Number(value) + "; it must be " + member.range));
    }
  }
  // Light is never negative: the gradient may take the ambient level down to 0 at an edge.
  if (!(std::fabs(read.ambientGradient) <= 2.0 * read.ambientLight)) {
    // With ambient_light 10 and gradient 21, the message ends with "which is 20". The check uses
    // read, so an ambient_light from the file and one kept from the caller both count.
    return fail(Refusal(object.Member("ambient_gradient").Path(),
                        "is " + Number(read.ambientGradient) + "; it must be " + kMembers[3].range +
                            ", which is " + Number(2.0 * read.ambientLight)));
  }
  realism = read;
  return true;
}

bool LoadSimulationParams(const std::string& paramsPath, CalibrationParams& params, PhotoRealism& realism,
                          std::string* error) {
  // The calibration parameters are read first, and their error gets a second line naming the file.
  if (!loadCalibrationParams(paramsPath, params, error)) {
    *error += "\nERROR:  Could not read calibration parameters ( " + paramsPath + " ).";
    return false;
  }
  // The same file, parsed already once above, holds the simulation's own "realism" options.
  Json::Value root;
  Json::Reader reader;
  std::string problem;
  // The file is read and parsed again, this time keeping the whole document so the realism object
  // can be found.
  if (!reader.parse(ReadWholeFile(paramsPath), root)) problem = "Could not parse calibration params JSON file";
  if (!problem.empty() || !ReadPhotoRealism(root, realism, &problem))
    return Fail(error, "ERROR:  %s ( %s ).", problem.c_str(), paramsPath.c_str());
  return true;
}

}  // namespace tessen
