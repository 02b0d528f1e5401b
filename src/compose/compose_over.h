// `/over`: alpha-composite an RGBA foreground, centred, over a background image.
#pragma once

#include <string>

// Returns 0 when the output was written, 1 after printing why it was not.
int ComposeOver(const std::string& foregroundFilename, const std::string& backgroundFilename,
                const std::string& outputImageFilename);
