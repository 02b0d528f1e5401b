#include "compose/compose_over.h"

#include <cstdio>

// Placeholder until layer composition is built.
int ComposeOver(const std::string&, const std::string&, const std::string&) {
  std::printf("ERROR:  /over is not built yet.\n");
  return 1;
}
