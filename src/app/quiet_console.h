// /quiet: what a script sees. The operations print as they always do; while the console is
// quiet, standard output passes through a line filter that keeps errors (and everything after
// the first, the reason and the usage text included), warnings, and the lines that carry an
// operation's results. Solver tables, per-dot and per-frame progress, the banner and the echo
// of the inputs are dropped. Standard error is not touched.
#pragma once

#include <string>
#include <thread>

namespace tessen {

// The filter, one line at a time (without its newline). `state` carries what earlier lines
// opened: an error (everything after it is kept) or a block of results (kept up to the next
// empty line). Start with a default-constructed state.
struct QuietFilterState {
  bool failing = false;
  bool inResultBlock = false;
};
bool KeptWhenQuiet(const std::string& line, QuietFilterState& state);

// Puts the filter between the program and file descriptor 1 (a pipe and a reader thread) for
// its lifetime, or until Stop(). Start() returns false, leaving the output unfiltered, when the
// descriptor cannot be redirected.
class QuietConsole {
 public:
  QuietConsole() = default;
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
  ~QuietConsole() { Stop(); }

  bool Start();
  // Flushes what was printed, restores descriptor 1 and waits for the filter to pass the rest.
  void Stop();

 private:
  int savedStdout_ = -1;
  std::thread reader_;
};

}  // namespace tessen
