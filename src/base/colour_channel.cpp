/*
 * The channel names, in the red, green, blue order of Channel.
 */
#include "base/colour_channel.h"

namespace tessen {

const char* const kChannelNames[kChannelCount] = {"red", "green", "blue"};

}  // namespace tessen
