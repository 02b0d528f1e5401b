// The HMD file: loading any bytes must not crash, and a document that loads, once saved, must
// load again to the same record, in the same layout. The record is compared through what it
// saves: the second save must give the first one's text (with the revision the first load read,
// as every save raises it by one).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_file.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("hmd.json");
  file.Write(data, size);

  HmdConfiguration config;
  std::string error;
  if (!LoadHmdConfiguration(config, file.path(), &error)) return 0;
  const std::string saved = HmdConfigurationToText(config);

  file.Write(saved);
  HmdConfiguration again;
  if (!LoadHmdConfiguration(again, file.path(), &error)) {
    fuzz::Fail("a saved HMD document does not load again: " + error + "\n--- saved:\n" + saved);
  }
  if (again.documentStyle != config.documentStyle) {
    fuzz::Fail("a saved HMD document loads in another layout (style " + std::to_string(config.documentStyle) +
               " -> " + std::to_string(again.documentStyle) + ")\n--- saved:\n" + saved);
  }
  again.revision = config.revision;
  const std::string savedAgain = HmdConfigurationToText(again);
  if (savedAgain != saved) {
    fuzz::Fail("a saved HMD document loads to a different record\n--- first save:\n" + saved +
               "\n--- second save:\n" + savedAgain);
  }
  return 0;
}
