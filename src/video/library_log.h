// FFmpeg's libraries print their own messages on standard error; a run quotes them instead.
#pragma once

#include <string>

namespace tessen {

// While it lives, the libraries' messages are kept rather than printed (standard error carries
// no message of the program's own); the last error-level one can be quoted in a message.
// Nests; thread-safe.
class ScopedLibraryLog {
 public:
  ScopedLibraryLog();
  ~ScopedLibraryLog();
  ScopedLibraryLog(const ScopedLibraryLog&) = delete;
  ScopedLibraryLog& operator=(const ScopedLibraryLog&) = delete;
};

// The last error-level message of the libraries since the last call, without its newline and
// the "[component @ address]" prefix; "" when none. Clears it.
std::string TakeLibraryMessage();

// av_strerror's text for an FFmpeg error code.
std::string LibraryErrorText(int code);

}  // namespace tessen
