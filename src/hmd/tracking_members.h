// Tracking members of the HMD document: IMU and head poses, IMU calibration, tracked cameras
// and the tracking-reference model ("farolt_config").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "distortion/camera_intrinsics.h"

// Rigid transform: unit quaternion (x, y, z, w), then translation (x, y, z) in metres.
struct TrackingPose {
  float q[4] = {0, 0, 0, 1};
  float t[3] = {0, 0, 0};
};

struct ImuCalibration {
  float gyro_bias[3] = {0, 0, 0};
  float gyro_scale[3] = {1, 1, 1};
  float acc_bias[3] = {0, 0, 0};
  float acc_scale[3] = {1, 1, 1};
};

struct TrackedCamera {
  std::string name;
  std::string cal_method;
  CameraIntrinsics intrinsics;
  // Pose relative to the head; default a turn of -25 degrees about x.
  TrackingPose extrinsics = {{-0.21644f, 0.0f, 0.0f, 0.976296f}, {0.0f, -0.038178f, -0.074294f}};
  float white_balance[4] = {1, 1, 1, 1};
};

struct FaroltConfig {
  bool valid = false;
  std::string modelCad;
  std::vector<int32_t> channelMap;
  std::vector<int32_t> channelOrder;
  std::vector<std::array<float, 3>> modelPoints;
  std::vector<std::array<float, 3>> modelNormals;
};

struct HmdConfiguration;

// Called by the document reader at its place in the member order; false (with `error` naming
// the member) when a member has the wrong JSON type.
bool ReadTrackingMembers(HmdConfiguration& config, const Json::Value& root, std::string* error = nullptr);

// Adds the tracking members to `root` under the rules of config.documentStyle.
void WriteTrackingMembers(const HmdConfiguration& config, Json::Value& root);
