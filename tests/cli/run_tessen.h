// Runs the built tessen binary and captures what it printed and its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Runs TESSEN_BINARY with `args` (each passed as one argument), optionally in `workDir`.
inline TessenRun RunTessen(const std::vector<std::string>& args, const std::string& workDir = "") {
  std::string command;
  if (!workDir.empty()) command = "cd " + ShellQuote(workDir) + " && ";
  command += ShellQuote(TESSEN_BINARY);
  for (const std::string& a : args) command += " " + ShellQuote(a);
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

// The first two lines every run prints: the banner and an empty line.
inline std::string BannerLines() { return "Version:  tessen  1000\n\n"; }
