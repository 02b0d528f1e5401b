// Loading and saving the HMD file. (LoadHmdConfiguration is declared with the record in
// hmd_configuration.h, where its users find it.)
#pragma once

#include <string>
#include <vector>

#include "hmd/hmd_configuration.h"

namespace tessen {

// Parses `text` as JSON with comments allowed and fills `config` from it
// (HmdConfigurationFromJson). On a syntax error `error` holds the parser's formatted
// messages and `config` is unchanged; when the parser throws, "exception thrown in JSON
// library"; when the document can't be read into the record (wrong member types), a message
// naming the member and `config` is reset. True on success. `warnings`, when given, receives
// MemberTypoWarnings of the parsed document (also when the fill fails).
bool ParseHmdDocument(HmdConfiguration& config, const std::string& text, std::string* error,
                      std::vector<std::string>* warnings = nullptr);

// Writes the configuration as a styled JSON document (members in key order, three-space
// indentation) whose "revision" is one more than config.revision; the record keeps its
// revision, so saving twice writes the same number. The text goes to a temporary file beside
// `path` that is renamed over it, so a failed save leaves any previous file as it was.
// A document that LoadHmdConfiguration would refuse is not written: a number that is not
// finite (`error` names the member: "\"tracking_to_eye_transform\"[0]..." is not a finite
// number"), or any other reason the loader gives. `error` is left empty when the file could
// not be written. True when the file was written.
bool SaveHmdConfiguration(const HmdConfiguration& config, const std::string& path, std::string* error = nullptr);

// The text SaveHmdConfiguration writes.
std::string HmdConfigurationToText(const HmdConfiguration& config);

}  // namespace tessen
