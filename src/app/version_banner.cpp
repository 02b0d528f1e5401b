/*
 * Produces the version banner from build-time constants. GetExeVersionInformation only checks that
 * the executable's path can be read, then copies the name and the version with its full stops
 * removed. PrintVersionBanner prints them or an error.
 */
#include "app/version_banner.h"

#include <cstdio>

#include "base/console.h"
#include "base/executable_path.h"
#include "build_version.h"

namespace tessen {

std::string RemoveFullStops(const std::string& version) {
  std::string result;
  for (char c : version) {
    if (c != '.') result.push_back(c);
  }
  return result;
}

bool GetExeVersionInformation(std::string* errorString, std::string* internalName, std::string* fileVersion) {
  if (Path_GetExecutablePath().empty()) {
    if (errorString) *errorString = "ERROR:  Path_GetExecutablePath() failed in GetExeVersionInformation().\n";
    return false;
  }
  // There is no version resource on this platform: the build writes both strings into
  // build_version.h from the project's name and version.
  if (internalName) *internalName = TESSEN_INTERNAL_NAME;
  if (fileVersion) *fileVersion = RemoveFullStops(TESSEN_FILE_VERSION);
  if (errorString) errorString->clear();
  return true;
}

bool PrintVersionBanner() {
  std::string errorString, internalName, fileVersion;
  if (!GetExeVersionInformation(&errorString, &internalName, &fileVersion)) {
    // Printed through PrintKept so the error carries the kept-line mark and survives /quiet,
    // unlike the printf banner line below.
    PrintKept("ERROR:  GetExeVersionInformation() failed.\n    error string: %s\n", errorString.c_str());
    return false;
  }
  std::printf("Version:  %s  %s\n", internalName.c_str(), fileVersion.c_str());
  return true;
}

// Unlike the banner, this line keeps the version's full stops.
void PrintVersionLine() { std::printf("%s %s\n", TESSEN_INTERNAL_NAME, TESSEN_FILE_VERSION); }

}  // namespace tessen
