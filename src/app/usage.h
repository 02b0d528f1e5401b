// The usage text, printed after a usage error and by the help switches.
#pragma once

#include <string>
#include <vector>

#include "app/operation_table.h"

namespace tessen {

// Prints "ERROR:  <message>.\n", then "    <reason>\n" when `reason` is not empty, then the usage:
// `failed`'s form and summary with a pointer to /help when `failed` is an operation with a
// summary (one the public usage does not show), else the public usage text; returns
// `exitStatus` unchanged.
int PrintUsage(const std::string& message, int exitStatus, const std::string& reason = "",
               const Operation* failed = nullptr);

// Prints the public usage text, the calibration switches and the example command lines of
// HelpExamples() (for /help, --help, -h).
void PrintHelp();

// Three example command lines, each beginning with "tessen ".
const std::vector<const char*>& HelpExamples();

}  // namespace tessen
