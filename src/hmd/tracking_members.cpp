#include "hmd/tracking_members.h"

#include "hmd/hmd_configuration.h"

// Placeholder until the tracking members are read and written.
bool ReadTrackingMembers(HmdConfiguration&, const Json::Value&, std::string*) { return true; }
void WriteTrackingMembers(const HmdConfiguration&, Json::Value&) {}
