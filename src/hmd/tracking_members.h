// Tracking members of the HMD document: IMU and head poses, IMU calibration, tracked cameras
// and the tracking-reference model ("farolt_config").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "distortion/camera_intrinsics.h"

namespace tessen {

class JsonCursor;

using Vec3d = std::array<double, 3>;

// Rigid transform: unit quaternion (x, y, z, w), then translation (x, y, z) in metres.
struct TrackingPose {
  float q[4] = {0, 0, 0, 1};
  float t[3] = {0, 0, 0};
  // The "plus_x" and "plus_z" directions of the axes form this pose was read from (or settled
  // on, see the reader). The rotation is kept in single precision, and axes rebuilt from it
  // can read back to a neighbouring quaternion, so the writer gives these back instead while
  // they still read to `q`: a saved pose then loads to the same pose, save after save.
  bool hasAxes = false;
  Vec3d plus_x = {0, 0, 0};
  Vec3d plus_z = {0, 0, 0};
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

// Reads the tracking members into `config`, setting config.documentStyle to the layout met:
// 0 flat ("trackref_from_imu"/"trackref_from_head" arrays, IMU calibration at the top
// level), 1 object ("imu"/"head"), 2 multi-camera ("second_tracked_camera" or
// "tracked_cameras"). Every tracking member is reset first. False (with `error` naming the
// member, and `config` unchanged) when a member has the wrong JSON type.
// A pose the writer will give in axes form but that was read otherwise (an array, angles, a
// composed or default camera pose) is settled on the axes of its rotation matrix and the pose
// those read back to, so that what is loaded is what a saved copy loads to.
bool ReadTrackingMembers(HmdConfiguration& config, const Json::Value& root, std::string* error = nullptr);

// Adds the tracking members to `root` (an object) in the layout of config.documentStyle.
// The layout is kept through a save: a document in the object or multi-camera layout whose
// "imu" and "head" hold nothing but defaults is given an empty "imu" object, and a single
// camera of the multi-camera layout stays under "tracked_cameras".
void WriteTrackingMembers(const HmdConfiguration& config, Json::Value& root);

// The pose whose rotation takes the x axis to plus_x (made perpendicular to plus_z) and the
// z axis to plus_z, with translation `position`. Fails (pose unchanged) when either
// direction is zero or not finite, or when they are not perpendicular: |x.z| > 0.001 after
// normalising. Quaternion components below 1e-10 in magnitude become 0.
bool PoseFromAxes(const Vec3d& position, const Vec3d& plus_x, const Vec3d& plus_z, TrackingPose* pose);

// Translation, and the first and third columns of the rotation matrix.
void AxesFromPose(const TrackingPose& pose, Vec3d* position, Vec3d* plus_x, Vec3d* plus_z);

// Array form [qx, qy, qz, qw, tx, ty, tz] (missing items 0), or axes form {"position",
// "plus_x", "plus_z"} (a missing one (0, 0, 0); the identity when PoseFromAxes fails). An
// object with none of the three, and null, leave the pose unchanged.
// Each reader below also has a form that reads at a place in a larger document read with
// ModelJsonRules: a problem is recorded in the cursor's errors, and the record may then be partly
// read. The forms with `error` leave the record as it was on a problem.
bool ReadPose(TrackingPose& pose, const Json::Value& value, std::string* error = nullptr);
void ReadPose(TrackingPose& pose, const JsonCursor& at);

// Starts from the defaults; reads each of "gyro_bias", "gyro_scale", "acc_bias",
// "acc_scale" that exists as [x, y, z]. A gyro_scale of (0, 0, 0) becomes (1, 1, 1).
bool ReadImuCalibration(ImuCalibration& calibration, const Json::Value& object, std::string* error = nullptr);
void ReadImuCalibration(ImuCalibration& calibration, const JsonCursor& object);

// All four members with writeAll; otherwise the biases when not all 0 and the scales when
// neither (1, 1, 1) nor (0, 0, 0).
Json::Value WriteImuCalibration(const ImuCalibration& calibration, bool writeAll);

// Starts from the TrackedCamera defaults; "name", "cal_method", "intrinsics"; the pose from
// "extrinsics", else from "head_from_camera" (an identity there is replaced by the rotation
// of "yaw", "pitch", "roll" in radians and the translation (0.03252238, 0, -0.05));
// "white_balance" (missing items 1).
bool ReadTrackedCamera(TrackedCamera& camera, const Json::Value& value, std::string* error = nullptr);
void ReadTrackedCamera(TrackedCamera& camera, const JsonCursor& at);

// "name", "intrinsics", the pose as "extrinsics" in axes form when style >= 2 else as
// "head_from_camera" array, "white_balance" unless all 1, "cal_method" unless empty.
Json::Value WriteTrackedCamera(const TrackedCamera& camera, int style);

// Clears `config`; reads "modelCad", and only when both "modelPoints" and "modelNormals"
// exist the points, "channelMap" (default 0..n-1), the normals (rescaled to unit length
// unless their squared length is within (0.998001, 1.002001)), "channelOrder" (entries
// below 0 dropped), and then marks it valid.
bool ReadFaroltConfig(FaroltConfig& config, const Json::Value& value, std::string* error = nullptr);
void ReadFaroltConfig(FaroltConfig& config, const JsonCursor& at);

// "modelCad" unless empty, "channelMap" unless empty or 0..n-1, "channelOrder",
// "modelPoints", "modelNormals".
Json::Value WriteFaroltConfig(const FaroltConfig& config);

}  // namespace tessen
