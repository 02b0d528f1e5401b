// The levels of each photographic effect a real camera behind a headset lens shows, as the
// realistic-capture checks use them together.
#pragma once

#include "calibration/simulation/photo_realism.h"

namespace tessen {

// Read noise σ 5, ambient light 20 grey levels, lens blur σ 3 px, corners at 40 % brightness,
// JPEG quality 70, 300 hot pixels and camera shake up to 1 px; exposure is left to the caller.
inline void AllAtRealLevels(PhotoRealism& r) {
  r.readNoiseSigma = 5.0;
  r.ambientLight = 20.0;
  r.blurSigma = 3.0;
  r.cornerBrightness = 0.4;
  r.jpegQuality = 70;
  r.hotPixels = 300;
  r.cameraShake = 1.0;
}

}  // namespace tessen
