// The usage text, printed after a usage error and by the help switches.
#pragma once

#include <string>

// Prints "ERROR:  <message>.\n" and the public usage text; returns `exitStatus` unchanged.
int PrintUsage(const std::string& message, int exitStatus);

// Prints the public usage text followed by the calibration switches (for /help, --help, -h).
void PrintHelp();
