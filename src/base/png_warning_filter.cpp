#include "base/png_warning_filter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tessen {

namespace {

constexpr char kWarningStart[] = "libpng warning: ";
constexpr size_t kWarningStartLength = sizeof kWarningStart - 1;

ssize_t WriteThroughFilter(void* cookie, const char* data, size_t size) {
  // Called under the stream's lock: one writer at a time.
  const std::string out = static_cast<PngWarningFilter*>(cookie)->Pass(data, size);
  for (size_t off = 0; off < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + off, out.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: what standard error would have lost too
    off += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

std::string PngWarningFilter::Pass(const char* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    switch (state_) {
      case State::LineStart:
        held_ += c;
        if (held_.size() == kWarningStartLength && held_ == kWarningStart) {
          held_.clear();
          state_ = State::Dropping;
        } else if (c == '\n' || held_.compare(0, held_.size(), kWarningStart, held_.size()) != 0) {
          out += held_;
          held_.clear();
          state_ = c == '\n' ? State::LineStart : State::Passing;
        }
        break;
      case State::Passing:
        out += c;
        if (c == '\n') state_ = State::LineStart;
        break;
      case State::Dropping:
        if (c == '\n') state_ = State::LineStart;
        break;
    }
  }
  return out;
}

bool FilterPngWarningsFromStandardError() {
  static bool installed = false;
  if (installed) return true;
  static PngWarningFilter* const filter = new PngWarningFilter;  // lives as long as the stream
  cookie_io_functions_t functions{};
  functions.write = WriteThroughFilter;
  FILE* const stream = fopencookie(filter, "w", functions);
  if (!stream) return false;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::fflush(stderr);
  // The C library lets a program set its standard streams; libpng reads `stderr` when it warns.
  stderr = stream;
  installed = true;
  return true;
}

}  // namespace tessen
