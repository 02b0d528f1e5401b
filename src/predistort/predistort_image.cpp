#include "predistort/predistort_image.h"

#include <cstdio>

// Placeholder until the predistortion is built.
int PredistortImage(const std::string&, float, const std::string&, const std::string&, bool, const Matrix34&,
                    double, double, const int[3], const int[2], int, bool) {
  std::printf("ERROR:  /predistort is not built yet.\n");
  return 1;
}
