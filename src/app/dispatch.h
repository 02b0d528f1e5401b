// Runs the operation the switch scan selected.
#pragma once

#include "app/command_line.h"

namespace tessen {

// Calls the selected operation with its settings and returns the exit status: the operation's
// own result (0 success, non-zero failure). /maketerminal first needs /hmdconfig and a non-zero
// image width from /withimagepose; without them it prints "ERROR: must specify /hmdconfig\n"
// or "ERROR: must specify /withimagepose\n" and returns 1.
int DispatchOperation(const CommandLineSettings& settings);

}  // namespace tessen
