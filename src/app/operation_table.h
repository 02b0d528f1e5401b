// The operations: one row each, with everything the program knows about one operation.
#pragma once

#include <string>
#include <vector>

#include "app/argument_scanner.h"
#include "app/command_line_settings.h"

namespace tessen {

// Where the help text shows an operation.
enum class HelpSection {
  Calibration,  // its form is a line of the calibration section
  Own,          // the public or colour/mesh sections show it in words of their own
};

struct Operation {
  const char* name;  // the switch, as written in the usage and help texts
  // The switch with its values, e.g. "/addinverses <hmd json>": the usage error when values
  // are missing, and the help line of a calibration operation.
  const char* form;
  HelpSection help;
  // What the operation does, in a line below its form (the calibration section of the help, and
  // the usage shown when this operation's values are wrong); null for the public operations,
  // whose usage is the public usage text.
  const char* summary;
  // Reads the switch's values (the switch itself already consumed) into the settings; false
  // with the usage error left in `in.error`. `self` is this row. On success the scan loop
  // records the row as the operation: the last operation switch wins.
  bool (*scan)(ArgumentScanner& in, const Operation& self, CommandLineSettings& s);
  // Runs the operation; the exit status: 0 success, non-zero failure.
  int (*run)(const CommandLineSettings& s);
  // False, with `error` (CheckOutputIsNoInput's), when an output file is one of the run's input
  // files (the output would replace the input and the input be lost). Null for operations that
  // write in place by design (/addinverses, the HMD file of /calibrate) or only into folders:
  // they check for themselves.
  bool (*outputsAreNoInputs)(const CommandLineSettings& s, std::string* error) = nullptr;
  // The rest of the arguments are this switch's values (/predistort's tail); a failed scan of
  // them gets SwitchAfterPredistortNote's note.
  bool endsScan = false;
};

// Every operation, in the order of the help text: /predistort, /maketerminal, /over,
// /exportmesh, then the calibration operations /dotpatterntojson, /dotpatterntobinary,
// /generatedotpattern, /bitcodeimages, /calibrate, /undistort, /fovcircles, /addinverses,
// /comparehmd, /simulatecapture, /calibratecamera, /simulateboards.
const std::vector<Operation>& Operations();

// The forms of the operations the help text lists in its calibration section, in table order:
// the usage error when values are missing, and the lines of the help text.
const std::vector<const char*>& CalibrationSwitchForms();

// The operation whose switch is `arg`, compared ignoring case; null when none is.
const Operation* FindOperation(const std::string& arg);

}  // namespace tessen
