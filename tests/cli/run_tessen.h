// Runs the built tessen binary and captures what it printed and its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tessen {

struct TessenRun {
  std::string out;  // standard output (standard error is left alone)
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

// Runs `command` with /bin/sh; captures its standard output and exit status.
inline TessenRun RunShell(const std::string& command) {
  TessenRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// Runs TESSEN_BINARY with `args` (each passed as one argument), optionally in `workDir`. With
// `timeoutSeconds`, a run that takes longer is killed (status -1) instead of hanging the test.
inline TessenRun RunTessen(const std::vector<std::string>& args, const std::string& workDir = "",
                           int timeoutSeconds = 0) {
  std::string command;
  if (!workDir.empty()) command = "cd " + ShellQuote(workDir) + " && ";
  if (timeoutSeconds > 0) command += "timeout -s KILL " + std::to_string(timeoutSeconds) + " ";
  command += ShellQuote(TESSEN_BINARY);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  return RunShell(command);
}

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The arguments separated by blanks, for messages.
inline std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// An HMD file with two 100 x 100 eyes: identity intrinsics, no distortion, no eye rotation.
inline const char* kTwoSmallEyesHmd = R"({
  "device_class": "hmd",
  "device": {"eye_target_width_in_pixels": 100, "eye_target_height_in_pixels": 100, "num_windows": 1,
             "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
  "tracking_to_eye_transform": [{}, {}]
})";

// The first two lines every run prints: the banner and an empty line.
inline std::string BannerLines() { return "Version:  tessen  1000\n\n"; }

}  // namespace tessen
