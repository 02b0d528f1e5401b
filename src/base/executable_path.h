// The running executable's own path.
#pragma once

#include <string>

namespace tessen {

// Full path of the running executable (from /proc/self/exe), or "" when it cannot be read.
std::string Path_GetExecutablePath();

}  // namespace tessen
