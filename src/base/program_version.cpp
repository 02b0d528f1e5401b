/*
 * Joins the build's name and version macros into one line, and stamps the current UTC time.
 */
#include "base/program_version.h"

#include <ctime>

#include "build_version.h"

namespace tessen {

std::string ProgramVersion() { return std::string(TESSEN_INTERNAL_NAME) + " " + TESSEN_FILE_VERSION; }

std::string CurrentUtcTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r writes into `utc`, not into shared static storage.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace tessen
