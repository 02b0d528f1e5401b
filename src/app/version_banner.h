// The version banner: the program's internal name and file version.
#pragma once

#include <string>

namespace tessen {

// The file version as the banner shows it: every full stop removed ("1.0.0.1" -> "1001").
std::string RemoveFullStops(const std::string& version);

// Fills `internalName` and `fileVersion` (without full stops) and clears `errorString`; returns
// true. The values are fixed at build time; the executable's own path must still be readable.
// On failure returns false and puts the first failure, a whole line ending in "\n", into
// `errorString`. Any of the three outputs may be null.
bool GetExeVersionInformation(std::string* errorString, std::string* internalName, std::string* fileVersion);

// Prints "Version:  <internal name>  <file version>\n" and returns true, or prints the failure
// ("ERROR:  GetExeVersionInformation() failed.\n" and "    error string: <error string>\n") and
// returns false.
bool PrintVersionBanner();

// Prints "<internal name> <major>.<minor>.<patch>.<build>\n", the build-time version with its
// full stops (for --version and /version).
void PrintVersionLine();

}  // namespace tessen
