#include "terminal/make_terminal.h"

#include <cstdio>

// Placeholder until the terminal is built.
int makeTerminal(int, int, int, int, bool, const Matrix34&, double, double, const std::string&, bool,
                 const std::string&, const std::string&, const std::string&, bool) {
  std::printf("ERROR:  /maketerminal is not built yet.\n");
  return 1;
}
