// The values after /predistort, which end the command line.
#pragma once

#include <string>
#include <vector>

#include "app/argument_scanner.h"
#include "app/command_line_settings.h"

namespace tessen {

// The usage error of a /predistort tail of the wrong length; also /predistort's form.
extern const char* const kPredistortTailMessage;

// Reads the tail after /predistort (already consumed), to the end of the arguments:
//   <hmd> <input> <output> [/donotrotate] [focal length | /withimagepose r11 .. t3 width [ipd]]
// 4 to 19 arguments in all, else kPredistortTailMessage. The HMD file goes to `hmdFilename`,
// /donotrotate and the pose to the shared settings the public switches set too, the rest to
// `s.predistort`. Usage errors: "multiple basic operations specified" when an operation was
// given before; a focal length that is no number or negative; a pose of fewer than 13 values;
// an IPD together with /donotrotate (given here or before); anything left over ("invalid
// usage").
bool ScanPredistortTail(ArgumentScanner& in, const Operation& self, CommandLineSettings& s);

// The line that explains a failed tail starting at args[tailStart] when a known switch was given
// after its three file names (other than the tail's own /donotrotate and /withimagepose in their
// places), or "" when there is none.
std::string SwitchAfterPredistortNote(const std::vector<std::string>& args, size_t tailStart);

}  // namespace tessen
