// Runs the operation the switch scan selected.
#pragma once

#include "app/command_line_settings.h"

namespace tessen {

// Refuses (returns 1) a run whose output file is one of its input files (printing the row's
// outputsAreNoInputs error), then runs the selected operation's row and returns its exit
// status: the operation's own result (0 success, non-zero failure). /maketerminal first needs
// /hmdconfig and a non-zero image width from /withimagepose; without them it prints "ERROR: must
// specify /hmdconfig\n" or "ERROR: must specify /withimagepose\n" and returns 1. No operation
// selected: 1 (the scan reports that as a usage error before).
int DispatchOperation(const CommandLineSettings& settings);

}  // namespace tessen
