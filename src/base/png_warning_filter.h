// libpng prints its warnings ("libpng warning: iCCP: known incorrect sRGB profile", ...) on
// standard error by itself: the image library gives it no handler of its own. They concern parts
// of a PNG that the program does not use (colour profiles, text, ancillary chunks), and the
// picture decodes all the same, so on the user's console they only alarm. libpng's errors
// ("libpng error: ..."), and everything else written to standard error, pass unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace tessen {

// The filter, fed what is written to standard error in pieces as they come; returns what to pass
// on now. A line that begins "libpng warning: " is left out whole; the start of a line is held
// back only while it could still be the start of such a line.
class PngWarningFilter {
 public:
  std::string Pass(const char* data, size_t size);

 private:
  enum class State { LineStart, Passing, Dropping };
  State state_ = State::LineStart;
  std::string held_;
};

// Puts the filter in front of the C library's `stderr` stream, which libpng writes to, for the
// rest of the process; the stream writes straight through, unbuffered. Descriptor 2 itself, and
// what writes to it directly (std::cerr, the sanitizers, the C library's own fatal messages), are
// not touched. False, changing nothing, when the stream cannot be made.
bool FilterPngWarningsFromStandardError();

}  // namespace tessen
