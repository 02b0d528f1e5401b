/*
 * Reads the executable's path through the /proc/self/exe link.
 */
#include "base/executable_path.h"

#include <unistd.h>

#include <vector>

namespace tessen {

std::string Path_GetExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink does not terminate the text, and a result that fills the buffer may be cut short.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);  // possibly truncated: try again with more room
  }
}

}  // namespace tessen
