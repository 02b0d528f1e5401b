#include "app/quiet_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "base/console.h"

namespace tessen {

namespace {

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Lines that are results in themselves.
const char* const kResultLines[] = {
    "WARNING",                   // warnings, whatever their spacing
    "... and ",                  // the count after capped warnings
    "Wrote ",                    // every written file (images, meshes, atlases, layouts, ...)
    "Saved ",                    // the calibrated HMD file
    "Pre-distorted ",            // folder mode's summary
    "Dot threshold",             // the threshold a calibration chose
    "Bilinear interpolation of the mesh",  // /exportmesh's accuracy
    "Calibration quality",       // the verdict
    "Report folder",
    "TESSEN CALIBRATION",        // DONE or FAILED
    "VALIDATION:",               // /validate's verdict
};

// Lines that open a block of results, kept to the next empty line: the report's summary table,
// /comparehmd's figures, /validate's, and /calibratecamera's fit with its verdict.
const char* const kResultBlocks[] = {
    "Calibration report,",
    "Comparing ",
    "Camera to eye:",
    "Overall RMS reprojection error",
};

}  // namespace

bool KeptWhenQuiet(std::string& line, QuietFilterState& state) {
  const size_t marks = line.find(kKeptLineMark);
  if (marks != std::string::npos) {
    line.erase(std::remove(line.begin() + static_cast<std::ptrdiff_t>(marks), line.end(), kKeptLineMark),
               line.end());
    return true;
  }
  // An error printed without its mark is kept all the same; it switches nothing on.
  if (StartsWith(line, "ERROR")) return true;
  if (state.inResultBlock) {
    if (line.empty()) {
      state.inResultBlock = false;
      return false;
    }
    return true;
  }
  for (const char* block : kResultBlocks) {
    if (StartsWith(line, block)) {
      state.inResultBlock = true;
      return true;
    }
  }
  for (const char* prefix : kResultLines)
    if (StartsWith(line, prefix)) return true;
  return false;
}

bool QuietConsole::Start() {
  if (savedStdout_ >= 0) return true;
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return false;
  const int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  close(fds[1]);  // descriptor 1 is now the pipe's only writing end
  savedStdout_ = saved;
  SetKeptLineMarks(true);
  const int readEnd = fds[0];
  reader_ = std::thread([readEnd, saved] {
    QuietFilterState state;
    std::string line;
    const auto pass = [&](bool lastWithoutNewline) {
      if (KeptWhenQuiet(line, state)) {
        if (!lastWithoutNewline) line += '\n';
        for (size_t off = 0; off < line.size();) {
          const ssize_t n = write(saved, line.data() + off, line.size() - off);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;  // the reader of our output is gone: drop the rest
          off += static_cast<size_t>(n);
        }
      }
      line.clear();
    };
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(readEnd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t k = 0; k < n; ++k) {
        if (buffer[k] == '\n') {
          pass(false);
        } else {
          line += buffer[k];
        }
      }
    }
    if (!line.empty()) pass(true);
    close(readEnd);
  });
  return true;
}

void QuietConsole::Stop() {
  if (savedStdout_ < 0) return;
  std::cout.flush();
  std::fflush(stdout);
  SetKeptLineMarks(false);
  // Descriptor 1 back to the terminal closes the pipe's last writing end: the reader sees the
  // end of its input once it has passed everything printed before.
  dup2(savedStdout_, STDOUT_FILENO);
  if (reader_.joinable()) reader_.join();
  close(savedStdout_);
  savedStdout_ = -1;
}

}  // namespace tessen
