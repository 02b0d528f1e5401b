#include "app/tessen_main.h"

#include <cstdio>

#include "build_version.h"

// Skeleton; the command line is built next.
int TessenMain(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("Version:  %s  %s\n", TESSEN_INTERNAL_NAME, TESSEN_FILE_VERSION);
  std::printf("\n");
  (void)argc;
  (void)argv;
  return 1;
}
