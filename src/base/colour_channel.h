// The colour channels as the program indexes them everywhere: in the HMD file's per-channel
// lens models, the bit-code images, the captures, the fits and the maps. Images in memory store
// their samples blue, green, red (the image library's order), which is not this order.
#pragma once

namespace tessen {

// 0 red, 1 green, 2 blue: the values index per-channel arrays.
enum Channel : int { kRedChannel = 0, kGreenChannel = 1, kBlueChannel = 2 };
constexpr int kChannelCount = 3;

// "red", "green", "blue", indexed by Channel: the names of files, folders and messages.
extern const char* const kChannelNames[kChannelCount];

}  // namespace tessen
