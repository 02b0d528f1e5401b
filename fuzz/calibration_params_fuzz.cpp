// The calibration parameters file: any bytes must load or be refused with a message, never
// crash.
#include <cstddef>
#include <cstdint>

#include "calibration/setup/calibration_params.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("calibration_params.json");
  file.Write(data, size);
  CalibrationParams params;
  std::string error;
  (void)loadCalibrationParams(file.path(), params, &error);
  return 0;
}
