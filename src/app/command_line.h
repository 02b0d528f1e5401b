// The switch scan: the command line read into the settings of one operation.
#pragma once

#include <string>
#include <vector>

#include "app/command_line_settings.h"
#include "app/operation_table.h"

namespace tessen {

struct CommandLineScan {
  enum class Outcome { Run, Help, Version, UsageError };
  Outcome outcome = Outcome::Run;
  std::string usageError;  // for PrintUsage: no "ERROR:" and no final full stop
  std::string usageReason;  // for PrintUsage: the line after it, or ""
  // Lines (without their newline) that explain a usage error, printed before it: the unknown
  // switch and a suggestion, or a switch given after /predistort's values.
  std::vector<std::string> notes;
  // The operation whose values were wrong (its usage is the one to show); null otherwise.
  const Operation* failedOperation = nullptr;
  CommandLineSettings settings;
};

// Reads the arguments after the program name, left to right, into one settings record.
//
// Switches are whole arguments compared ignoring case. A switch's values are the arguments that
// follow it, whatever they look like. `/predistort` ends the scan: its tail is
//   <hmd> <input> <output> [/donotrotate] [focal length | /withimagepose r11 .. t3 width [ipd]]
// with 4 to 19 arguments in all. /maketerminal, /over, /exportmesh and the calibration switches
// set the operation; the last one given wins. The calibration switches' optional trailing
// numbers are taken when the next argument exists and does not begin with '/'.
//
// Numbers take the longest valid prefix ("12abc" is 12; leading blanks and a sign are allowed);
// integers are base 10 and must fit 32 bits, the focal length and the dot margin are 32-bit
// floats, other reals 64-bit ("inf" and "nan" are accepted). No valid prefix, or a value too
// large for its type, is a usage error naming the switch and the value.
//
// Outcome::Help for /help, --help or -h met where a switch is expected, Outcome::Version for
// /version or --version. Outcome::UsageError with the message when the arguments are wrong,
// including "no basic operation specified"; an argument that is no known switch is "invalid
// usage" with the notes "ERROR:  Unknown switch ( <arg> )." and, when SuggestSwitch finds one,
// "Did you mean <switch>?". A failed /predistort tail with a known switch after the file names
// (other than the tail's own /donotrotate and /withimagepose) gets a note that switches go
// before /predistort; otherwise a value left over after the tail is named in `usageReason`.
// A negative focal length is a usage error.
// Outcome::Run otherwise; `settings.operation` then is the row of the operation to run.
CommandLineScan ScanCommandLine(const std::vector<std::string>& args);

// Every switch the scan recognises, as written in the usage and help texts: the public
// switches that set values, the operation switches, and /help, --help, -h, /version, --version.
const std::vector<std::string>& KnownSwitchNames();

// The known switch (of four characters or more) closest to `arg` within two edits, letters
// compared ignoring case; the first in KnownSwitchNames() order on a tie. "" when none is.
std::string SuggestSwitch(const std::string& arg);

}  // namespace tessen
