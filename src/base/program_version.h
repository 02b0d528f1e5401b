// The program's name and version as the build fixed them, for what a run writes down.
#pragma once

#include <string>

namespace tessen {

// "<internal name> <major>.<minor>.<patch>.<build>", e.g. "tessen 1.0.0.0" (the --version line).
std::string ProgramVersion();

// The current time in UTC as ISO 8601 to the second, e.g. "2026-12-14T21:40:05Z".
std::string CurrentUtcTime();

}  // namespace tessen
