/*
 * Reads, checks and writes the HMD JSON file. Loading runs ReadWholeFile, then ParseHmdDocument
 * (JSON with comments allowed, typo warnings, filling the record), then LoadHmdText's
 * device-section check. LoadHmdConfigurationSayingWhy prints the warnings and puts the reason
 * under an error line. ReadHmdConfigurationForOperation adds a progress line and, optionally,
 * scan-out defaults. Saving builds the document with its revision raised by one, parses that text
 * back through the same checks, and only then writes it atomically.
 */
#include "hmd/hmd_file.h"

#include <cstdio>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "base/error.h"
#include "base/file_io.h"
#include "hmd/device_section.h"
#include "hmd/hmd_document.h"
#include "hmd/member_typos.h"

namespace tessen {

namespace {

// The loader's reason, each of its lines indented under the error line.
std::string IndentedReason(const std::string& reason) {
  std::string lines;
  size_t start = 0;
  while (start < reason.size()) {
    size_t end = reason.find('\n', start);
    if (end == std::string::npos) end = reason.size();
    // Empty pieces are dropped, including the one after a trailing newline, so "a\n\nb\n" yields
    // "\n    a\n    b". An empty reason yields an empty string, which leaves the error line alone.
    if (end > start) lines += "\n    " + reason.substr(start, end - start);
    // Steps past the newline. When end is reason.size(), start passes the size and the loop ends.
    start = end + 1;
  }
  return lines;
}

// The raise is taken from the revision in the generated JSON, 0 when absent, so 7 is written as 8.
// The record itself is not changed by this.
Json::Value DocumentToSave(const HmdConfiguration& config) {
  Json::Value document = HmdConfigurationToJson(config);
  document["revision"] = Json::UInt(document.get("revision", 0).asUInt() + 1);
  return document;
}

// The checks of LoadHmdConfiguration after reading the file.
bool LoadHmdText(HmdConfiguration& config, const std::string& text, std::string* error,
                 std::vector<std::string>* warnings = nullptr) {
  if (!ParseHmdDocument(config, text, error, warnings)) return false;
  // Only records of class DeviceClass_Hmd must have a complete device section; other classes pass
  // without it.
  if (config.device_class == DeviceClass_Hmd && !IsDeviceSectionComplete(config.device)) {
    // The members named, each of which must be above 0 (absent reads as 0).
    *error = "missing values from \"device\" section: " + IncompleteDeviceMembers(config.device) +
             " (each must be above 0)";
    // The record is reset, so a refused document never leaves it half filled.
    ResetHmdConfiguration(config);
    return false;
  }
  return true;
}

}  // namespace

bool ReadHmdConfigurationForOperation(HmdConfiguration& config, const std::string& path, bool addVelmoraDefaults,
                                      std::string* error) {
  // Printed before loading, so the path appears even when the load then fails.
  std::printf("Reading HMD configuration from:  %s\n", path.c_str());
  if (!LoadHmdConfigurationSayingWhy(config, path, error)) return false;
  // The defaults are applied only after a successful load.
  if (addVelmoraDefaults) ApplyVelmoraScanoutDefaults(config);
  return true;
}

bool LoadHmdConfigurationSayingWhy(HmdConfiguration& config, const std::string& path, std::string* error) {
  std::string reason;
  std::vector<std::string> warnings;
  const bool loaded = LoadHmdConfiguration(config, path, &reason, &warnings);
  // Also before a refusal: a misspelt "device" is why its values are missing.
  for (const std::string& warning : warnings) std::printf("%s\n", warning.c_str());
  if (loaded) return true;
  *error = "ERROR:  Could not read HMD JSON file ( " + path + " )." + IndentedReason(reason);
  return false;
}

bool LoadHmdConfiguration(HmdConfiguration& config, const std::string& path, std::string* error,
                          std::vector<std::string>* warnings) {
  // A missing or unreadable file and an empty one give the same message, and in that case config
  // is left untouched.
  const std::string text = ReadWholeFile(path);
  if (text.empty()) {
    *error = "file is empty or does not exist";
    return false;
  }
  // The error is cleared only once there is text, so a caller's stale message does not survive a
  // successful load.
  error->clear();
  return LoadHmdText(config, text, error, warnings);
}

bool ParseHmdDocument(HmdConfiguration& config, const std::string& text, std::string* error,
                      std::vector<std::string>* warnings) {
  Json::Value root;
  try {
    // Features::all() accepts comments. With collectComments false, they are skipped rather than
    // kept in root.
    Json::Reader reader(Json::Features::all());
    if (!reader.parse(text, root, false)) {
      *error = reader.getFormattedErrorMessages();
      return false;
    }
  } catch (const Json::Exception&) {
    // For example a nesting deeper than the reader's stack limit.
    *error = "exception thrown in JSON library";
    return false;
  }
  // Warnings are computed before the fill, so they reach the caller even when the fill fails.
  if (warnings) *warnings = MemberTypoWarnings(root);
  return HmdConfigurationFromJson(config, root, error);
}

std::string HmdConfigurationToText(const HmdConfiguration& config) {
  // Gives the same text that SaveHmdConfiguration writes, since both go through DocumentToSave and
  // the styled writer.
  return Json::StyledWriter().write(DocumentToSave(config));
}

bool SaveHmdConfiguration(const HmdConfiguration& config, const std::string& path, std::string* error) {
  std::string reason;
  const Json::Value document = DocumentToSave(config);
  const std::string text = Json::StyledWriter().write(document);
  // A file the loader would refuse is not written: the previous one stays.
  std::string place;
  // The check reloads into a scratch record, so config is never touched by it.
  HmdConfiguration reloaded;
  // Checked before the reload so that the reason names the member path, for example
  // "\"tracking_to_eye_transform\"[1].\"undistort_r2_cutoff\"".
  if (FindNonFiniteNumber(document, "", &place)) {
    reason = place + " is not a finite number";
  } else if (!LoadHmdText(reloaded, text, &reason)) {
    reason = "the saved document would not load again: " + reason;
  } else if (!WriteTextFileAtomically(path, text)) {
    reason.clear();
  } else {
    return true;
  }
  if (error) *error = reason;
  return false;
}

}  // namespace tessen
