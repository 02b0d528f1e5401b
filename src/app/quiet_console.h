// /quiet: what a script sees. The operations print as they always do; while the console is
// quiet, standard output passes through a line filter that keeps errors (every line the code
// printing it marked as kept, base/console.h), warnings, and the lines that carry an operation's
// results. Solver tables, per-dot and per-frame progress, the banner and the echo of the inputs
// are dropped. Standard error is not touched.
#pragma once

#include <string>
#include <thread>

namespace tessen {

// The filter, one line at a time (without its newline): whether to keep `line`, from which it
// takes out the kept-line marks. `state` carries what earlier lines opened: a block of results,
// kept up to the next empty line. An error opens nothing: the lines after it are judged as any
// other. Start with a default-constructed state.
struct QuietFilterState {
  bool inResultBlock = false;
};
bool KeptWhenQuiet(std::string& line, QuietFilterState& state);

// Puts the filter between the program and file descriptor 1 (a pipe and a reader thread), and
// switches the kept-line marks on, for its lifetime or until Stop(). Start() returns false, leaving the output unfiltered, when the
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
