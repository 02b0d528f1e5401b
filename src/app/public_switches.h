// The public switches that set values for the operations (/bgcolor, /hmdconfig, ...), as
// opposed to the operation switches of the operation table.
#pragma once

#include <string>
#include <vector>

#include "app/argument_scanner.h"
#include "app/command_line_settings.h"

namespace tessen {

struct PublicSwitch {
  const char* name;
  // Reads the switch's values (the switch itself already consumed) into the settings; false
  // with the usage error left in `in.error`.
  bool (*scan)(ArgumentScanner& in, CommandLineSettings& s);
};

// In the order of the usage text: /v2, /bgcolor, /bgcolorpixel, /interpolation, /chromatic,
// /donotrotate, /withimagepose, /terminalsize, /terminalimages, /terminalfont, /hmdconfig,
// /hmdconfig-velmoradefaults, /terminalfontdebug, /terminaloutput, /terminalfontoutput.
// A later switch overwrites what an earlier one set.
const std::vector<PublicSwitch>& PublicSwitches();

// The public switch `arg` names, compared ignoring case; null when none.
const PublicSwitch* FindPublicSwitch(const std::string& arg);

}  // namespace tessen
