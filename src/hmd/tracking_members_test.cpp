/*
 * Checks the reading and writing of the tracking members of an HMD document against small JSON
 * documents. PoseFromAxes and AxesFromPose are compared with rotation matrices built in Eigen.
 * ReadTrackingMembers is checked for the layout it settles on, the defaults it fills in and its
 * error text. WriteTrackingMembers is checked for writing each document back in the layout it was
 * read in, so that a read of the written text gives the same configuration. The helpers Read and
 * Written wrap the two entry points, so each case is a JSON string in and a JSON value out.
 */
#include "hmd/tracking_members.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/testing/json_test_helpers.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

using json_test::Parse;

// Starts from a default HmdConfiguration and expects the read to succeed, streaming the error text
// into the failure message. EXPECT rather than ASSERT lets the caller go on and check the
// configuration even after a failed read.
HmdConfiguration Read(const std::string& json) {
  HmdConfiguration config;
  std::string error;
  EXPECT_TRUE(ReadTrackingMembers(config, Parse(json), &error)) << error;
  return config;
}

// WriteTrackingMembers only adds members to `root`, so it is given a fresh empty object; the
// result holds nothing but the tracking members.
Json::Value Written(const HmdConfiguration& config) {
  Json::Value root(Json::objectValue);
  WriteTrackingMembers(config, root);
  return root;
}

// Poses are 32-bit floats.
::testing::AssertionResult JsonNear(const Json::Value& actual, const Json::Value& expected) {
  // A float keeps about seven significant digits, so a value near 1 that passes through a float
  // can be off by about 1e-7. The 1e-6 tolerance covers that without hiding a real difference.
  return json_test::JsonNear(actual, expected, 1e-6);
}

// Eigen's four-argument constructor takes w first, while TrackingPose keeps w last in q[3], hence
// the reordering.
Eigen::Quaterniond ToEigen(const TrackingPose& pose) {
  return Eigen::Quaterniond(pose.q[3], pose.q[0], pose.q[1], pose.q[2]);
}

// The sign comes from the four-component dot product of the two quaternions. For a pose of (0, 0,
// 0, -1) against the identity the dot product is -1, so the pose is compared with (0, 0, 0, -1)
// and passes. Translations get the tighter 1e-7, because the values used here are near or below 1.
void ExpectPose(const TrackingPose& pose, const Eigen::Quaterniond& q, const Eigen::Vector3d& t) {
  // q and -q are the same rotation.
  const double sign = (pose.q[3] * q.w() + pose.q[0] * q.x() + pose.q[1] * q.y() + pose.q[2] * q.z()) < 0 ? -1 : 1;
  EXPECT_NEAR(pose.q[0], sign * q.x(), 1e-6);
  EXPECT_NEAR(pose.q[1], sign * q.y(), 1e-6);
  EXPECT_NEAR(pose.q[2], sign * q.z(), 1e-6);
  EXPECT_NEAR(pose.q[3], sign * q.w(), 1e-6);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(pose.t[j], t[j], 1e-7);
}

// Exact comparison with the default pose. It is used to tell a pose that was really read from one
// left at its defaults.
bool IsIdentity(const TrackingPose& pose) {
  return pose.q[0] == 0 && pose.q[1] == 0 && pose.q[2] == 0 && pose.q[3] == 1 && pose.t[0] == 0 && pose.t[1] == 0 &&
         pose.t[2] == 0;
}

TEST(PoseFromAxes, RotationTakesTheAxesToTheGivenDirections) {
  // The rotation matrix with columns plus_x, plus_z x plus_x, plus_z is the oracle.
  const Vec3d cases[][2] = {
      {{1, 0, 0}, {0, 0, 1}},    {{0, 1, 0}, {0, 0, 1}},    {{-1, 0, 0}, {0, 0, 1}},  // half turn about z
      {{1, 0, 0}, {0, 0, -1}},   {{0, 0, 1}, {1, 0, 0}},    {{0, -1, 0}, {0, 0, -1}},
      {{3, 4, 0}, {0, 0, 2}},    {{1, 1, 1}, {1, -2, 1}},   {{0.2, -0.7, 0.4}, {0.7, 0.1, -0.175}},
      {{1, 0, 0.0009}, {0, 0, 1}},  // nearly perpendicular: x is made perpendicular to z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c[0][0] << "," << c[0][1] << "," << c[0][2] << " z " << c[1][0] << ","
                                    << c[1][1] << "," << c[1][2]);
    TrackingPose pose;
    // The position is (0.5, -1, 2) in every case, so the translation can be checked apart from the
    // rotation.
    ASSERT_TRUE(PoseFromAxes({0.5, -1, 2}, c[0], c[1], &pose));
    const Eigen::Vector3d z = Eigen::Vector3d(c[1][0], c[1][1], c[1][2]).normalized();
    Eigen::Vector3d x(c[0][0], c[0][1], c[0][2]);
    // Removes from x its component along z before normalising. For the last case, x = (1, 0,
    // 0.0009) and z = (0, 0, 1): x.z = 0.0009, which is within 0.001, so the pose is accepted and
    // x becomes (1, 0, 0).
    x = (x - x.dot(z) * z).normalized();
    Eigen::Matrix3d m;
    // Eigen's comma initialiser places the three column vectors side by side, so the matrix takes
    // the x axis to x, y to z cross x, and z to z.
    m << x, z.cross(x), z;
    ExpectPose(pose, Eigen::Quaterniond(m), Eigen::Vector3d(0.5, -1, 2));
    // The stored quaternion must stay of unit length even though it is rounded to float.
    EXPECT_NEAR(ToEigen(pose).norm(), 1.0, 1e-6);

    // And back: the axes of the pose are the columns.
    Vec3d position, plus_x, plus_z;
    AxesFromPose(pose, &position, &plus_x, &plus_z);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(plus_x[j], x[j], 1e-6);
      EXPECT_NEAR(plus_z[j], z[j], 1e-6);
    }
    // An exact comparison works here because 2 is exactly representable as a float.
    EXPECT_EQ(position[2], 2.0);
  }

  TrackingPose quarter;
  // A quarter turn about z takes x to y. The quaternion is then (0, 0, sin 45°, cos 45°), and both
  // nonzero components are 0.7071068.
  ASSERT_TRUE(PoseFromAxes({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, &quarter));
  EXPECT_EQ(quarter.q[0], 0.0f);  // tiny components are cleared, not left at 1e-17
  EXPECT_EQ(quarter.q[1], 0.0f);
  EXPECT_FLOAT_EQ(quarter.q[2], 0.7071068f);
  EXPECT_FLOAT_EQ(quarter.q[3], 0.7071068f);

  // A half turn has w = cos(pi/2) = 6e-17 in double; it is cleared to 0.
  TrackingPose half;
  ASSERT_TRUE(PoseFromAxes({0, 0, 0}, {-1, 0, 0}, {0, 0, 1}, &half));
  EXPECT_EQ(half.q[3], 0.0f);
  // fabs, because a half turn may come out as +1 or -1 in z; both are the same rotation.
  EXPECT_EQ(std::fabs(half.q[2]), 1.0f);
}

TEST(PoseFromAxes, RefusesDegenerateAxes) {
  const double inf = std::numeric_limits<double>::infinity();
  // The cases in order: parallel axes; x.z of about 0.002 after normalising, which is above 0.001;
  // a zero x; a zero z; an infinite component; a NaN component.
  const Vec3d cases[][2] = {
      {{1, 0, 0}, {1, 0, 0}},     {{1, 0, 0.002}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}},
      {{1, 0, 0}, {0, 0, 0}},     {{inf, 0, 0}, {0, 0, 1}},   {{1, 0, 0}, {0, std::nan(""), 1}},
  };
  for (const auto& c : cases) {
    TrackingPose pose;
    // A value the defaults never hold, kept in t[0] to show that a refused call leaves the pose as
    // it was.
    pose.t[0] = 9;
    EXPECT_FALSE(PoseFromAxes({1, 2, 3}, c[0], c[1], &pose));
    EXPECT_EQ(pose.t[0], 9.0f);
  }
}

TEST(TrackingMembers, ReadsAndWritesTheFlatAndObjectLayouts) {
  // Each case gives a document, the layout style it should read as, and the exact document written
  // back. Two rules can be seen in the expected output. First, the flat layout writes all four IMU
  // calibration members at the top level. Second, the object layout writes only the members that
  // are not default, and it ignores top-level calibration such as "gyro_bias": [9, 9, 9] and
  // top-level pose arrays. A "head": {} with no axes still selects the object layout.
  struct Case {
    const char* name;
    const char* json;
    int style;
    const char* written;
  } cases[] = {
      {"empty document", "{}", 0,
       R"({"gyro_bias": [0, 0, 0], "gyro_scale": [1, 1, 1], "acc_bias": [0, 0, 0], "acc_scale": [1, 1, 1]})"},
      {"imu axes", R"({"imu": {"position": [0, 0, 0.5], "plus_x": [1, 0, 0], "plus_z": [0, 0, 1]}})", 1,
       R"({"imu": {"position": [0, 0, 0.5], "plus_x": [1, 0, 0], "plus_z": [0, 0, 1]}})"},
      // Poses that read as the identity: an empty "imu" keeps the layout.
      {"imu axes not perpendicular", R"({"imu": {"position": [0, 0, 0.5], "plus_x": [1, 0, 0], "plus_z": [1, 0, 0]}})",
       1, R"({"imu": {}})"},
      {"flat pose", R"({"trackref_from_imu": [0, 0, 0, 1, 0, 0, 0.25]})", 0,
       R"({"trackref_from_imu": [0, 0, 0, 1, 0, 0, 0.25], "gyro_bias": [0, 0, 0], "gyro_scale": [1, 1, 1],
           "acc_bias": [0, 0, 0], "acc_scale": [1, 1, 1]})"},
      {"flat imu and head", R"({"gyro_bias": [0.5], "gyro_scale": [0, 0, 0], "acc_scale": [0, 0, 0],
                               "trackref_from_head": [0, 0, 1, 0, 1, 2]})",
       0,
       R"({"gyro_bias": [0.5, 0, 0], "gyro_scale": [1, 1, 1], "acc_bias": [0, 0, 0], "acc_scale": [0, 0, 0],
           "trackref_from_head": [0, 0, 1, 0, 1, 2, 0]})"},
      {"imu calibration in the object layout",
       R"({"imu": {"gyro_scale": [0, 0, 0], "acc_scale": [0, 0, 0], "acc_bias": [0, 0.25, 0]},
           "gyro_bias": [9, 9, 9]})",
       1, R"({"imu": {"acc_bias": [0, 0.25, 0]}})"},
      {"head axes", R"({"head": {"position": [0.1, 0, 0], "plus_x": [0, 1, 0], "plus_z": [0, 0, 1]}})", 1,
       R"({"head": {"position": [0.1, 0, 0], "plus_x": [0, 1, 0], "plus_z": [0, 0, 1]}})"},
      {"head without axes", R"({"head": {}, "trackref_from_head": [0, 0, 0, 1, 5, 5, 5]})", 1, R"({"imu": {}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HmdConfiguration config = Read(c.json);
    EXPECT_EQ(config.documentStyle, c.style);
    EXPECT_TRUE(JsonNear(Written(config), Parse(c.written)));
  }

  // gyro_scale (0, 0, 0) becomes (1, 1, 1), but acc_scale (0, 0, 0) is kept as read. In the
  // written flat layout, "acc_scale" therefore stays [0, 0, 0].
  const HmdConfiguration scales = Read(R"({"gyro_scale": [0, 0, 0], "acc_scale": [0, 0, 0], "gyro_bias": [1]})");
  EXPECT_EQ(scales.imuCalibration.gyro_scale[1], 1.0f);
  EXPECT_EQ(scales.imuCalibration.acc_scale[1], 0.0f);

  const HmdConfiguration imu = Read(R"({"imu": {"position": [0, 0, 0.5], "plus_x": [1, 0, 0], "plus_z": [0, 0, 1]}})");
  // Axes of (1, 0, 0) and (0, 0, 1) give the identity rotation exactly, with w = 1 and no
  // rounding.
  EXPECT_EQ(imu.trackref_from_imu.q[3], 1.0f);
  EXPECT_EQ(imu.trackref_from_imu.t[2], 0.5f);
}

TEST(TrackingMembers, CameraLayouts) {
  // Camera names come from the layout when none is given: "center" for a lone "tracked_camera",
  // "left" and "right" for a pair, and "Camera" plus the list index for "tracked_cameras". A
  // "tracked_camera", even a null one, takes precedence over a "tracked_cameras" list.
  struct Case {
    const char* name;
    const char* json;
    int style;
    std::vector<std::string> names;
    const char* writtenKey;  // where the cameras are written back
  } cases[] = {
      {"one unnamed camera", R"({"tracked_camera": {"head_from_camera": [0, 0, 0.5, 0.8660254, 0, 0, 0]}})", 0,
       {"center"}, "tracked_camera"},
      {"tracked_camera null still counts", R"({"tracked_camera": null})", 0, {"center"}, "tracked_camera"},
      {"two cameras", R"({"tracked_camera": {}, "second_tracked_camera": {}})", 2, {"left", "right"},
       "tracked_cameras"},
      {"named pair keeps names", R"({"tracked_camera": {"name": "a"}, "second_tracked_camera": {"name": "b"}})", 2,
       {"a", "b"}, "tracked_cameras"},
      // A single camera stays in the multi-camera layout it came from.
      {"second without first", R"({"second_tracked_camera": {}, "dual_extrinsics": {"translation": [1, 2, 3]}})", 2,
       {"right"}, "tracked_cameras"},
      {"list of one", R"({"tracked_cameras": [{"name": "only"}]})", 2, {"only"}, "tracked_cameras"},
      {"camera list", R"({"tracked_cameras": [{}, {"name": "side"}, {}]})", 2, {"Camera0", "side", "Camera2"},
       "tracked_cameras"},
      {"list ignored when a camera exists", R"({"tracked_camera": {}, "tracked_cameras": [{}, {}]})", 0, {"center"},
       "tracked_camera"},
      {"empty list", R"({"imu": {}, "tracked_cameras": []})", 1, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HmdConfiguration config = Read(c.json);
    EXPECT_EQ(config.documentStyle, c.style);
    std::vector<std::string> names;
    for (const TrackedCamera& camera : config.trackedCameras) names.push_back(camera.name);
    EXPECT_EQ(names, c.names);

    const Json::Value written = Written(config);
    // A null writtenKey means neither camera key is expected, as for the empty list.
    EXPECT_EQ(written.isMember("tracked_camera"), c.writtenKey && std::string(c.writtenKey) == "tracked_camera");
    EXPECT_EQ(written.isMember("tracked_cameras"), c.writtenKey && std::string(c.writtenKey) == "tracked_cameras");
    // The flat layout keeps the camera pose in array form under "head_from_camera".
    if (written.isMember("tracked_camera")) {
      EXPECT_TRUE(written["tracked_camera"]["head_from_camera"].isArray());
      EXPECT_FALSE(written["tracked_camera"].isMember("extrinsics"));
    }
    // get returns a null value when the key is absent, and a null value iterates over no items, so
    // this loop only runs for the multi-camera layout.
    for (const Json::Value& camera : written.get("tracked_cameras", Json::Value())) {
      EXPECT_TRUE(camera["extrinsics"].isObject());
      EXPECT_TRUE(camera["extrinsics"].isMember("plus_z"));
    }
    // What was written reads back the same.
    const HmdConfiguration again = Read(Json::StyledWriter().write(written));
    ASSERT_EQ(again.trackedCameras.size(), config.trackedCameras.size());
    for (size_t k = 0; k < config.trackedCameras.size(); ++k) {
      EXPECT_EQ(again.trackedCameras[k].name, config.trackedCameras[k].name);
      ExpectPose(again.trackedCameras[k].extrinsics, ToEigen(config.trackedCameras[k].extrinsics),
                 Eigen::Vector3d(config.trackedCameras[k].extrinsics.t[0], config.trackedCameras[k].extrinsics.t[1],
                                 config.trackedCameras[k].extrinsics.t[2]));
    }
  }
}

TEST(TrackingMembers, CameraFields) {
  // The document mixes sources. Name, method, white balance and pose come from "tracked_camera1".
  // Intrinsics come from "tracked_camera", whose name is dropped. The second camera's pose comes
  // from "dual_extrinsics", not from its own angles. "isps" is an object whose keys are out of
  // order.
  const HmdConfiguration config = Read(R"({
      "isps": {"b": {"driver": "second"}, "a": {"driver": "first", "other": 1}},
      "tracked_camera1": {"name": "main", "cal_method": "dots", "white_balance": [0.5, 2],
                          "intrinsics": {"width": 1}, "extrinsics": [0, 0.38268343, 0, 0.92387953, 0.1, 0.2, 0.3]},
      "tracked_camera": {"name": "ignored", "intrinsics": {"width": 640, "height": 480}},
      "second_tracked_camera": {"head_from_camera": [0, 0, 0, 1, 0, 0, 0], "yaw": 0.3, "pitch": -0.2, "roll": 0.1},
      "dual_extrinsics": {"rotation": [0, 0, 0.70710678, 0.70710678], "translation": [10, 0, 20]}})");
  EXPECT_EQ(config.ispDrivers, (std::vector<std::string>{"first", "second"}));  // object members in key order
  ASSERT_EQ(config.trackedCameras.size(), 2u);
  const TrackedCamera& main = config.trackedCameras[0];
  EXPECT_EQ(main.name, "main");
  EXPECT_EQ(main.cal_method, "dots");
  EXPECT_EQ(main.intrinsics.width, 640);  // the intrinsics come from "tracked_camera"
  // The document's "height" lands in undist_height.
  EXPECT_EQ(main.intrinsics.undist_height, 480);
  EXPECT_EQ(main.white_balance[0], 0.5f);
  EXPECT_EQ(main.white_balance[1], 2.0f);
  // white_balance lists only two values; the other two default to 1.
  EXPECT_EQ(main.white_balance[2], 1.0f);
  EXPECT_EQ(main.extrinsics.t[2], 0.3f);

  // The second pose is the first composed with the dual transform (rotation, millimetres).
  const TrackedCamera& second = config.trackedCameras[1];
  EXPECT_EQ(second.name, "right");
  // The JSON "rotation" lists x, y, z, w, while Eigen takes w first. The 10 and 20 millimetres of
  // "translation" become 0.01 and 0.02 metres, which are rotated by the first pose and added to
  // its translation (0.1, 0.2, 0.3).
  const Eigen::Quaterniond dual(0.70710678, 0, 0, 0.70710678);
  ExpectPose(second.extrinsics, ToEigen(main.extrinsics) * dual,
             Eigen::Vector3d(0.1, 0.2, 0.3) + ToEigen(main.extrinsics) * Eigen::Vector3d(0.01, 0, 0.02));

  // An identity head_from_camera is replaced by the pose of the angles.
  TrackedCamera angled;
  ASSERT_TRUE(ReadTrackedCamera(angled, Parse(R"({"head_from_camera": [0, 0, 0, 1, 0, 0, 0], "yaw": 0.3,
                                                  "pitch": -0.2, "roll": 0.1})")));
  // Yaw about z, pitch about y, roll about x, composed in that order, so the roll is applied to a
  // vector first.
  const Eigen::Quaterniond ypr = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()) *
                                 Eigen::AngleAxisd(-0.2, Eigen::Vector3d::UnitY()) *
                                 Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX());
  ExpectPose(angled.extrinsics, ypr, Eigen::Vector3d(0.03252238, 0, -0.05));

  TrackedCamera plain;
  ASSERT_TRUE(ReadTrackedCamera(plain, Parse(R"({"head_from_camera": [0, 0, 0, 1, 0, 0, 0]})")));
  // Without angles, the rotation stays the identity, but the fixed translation still replaces the
  // zero one.
  ExpectPose(plain.extrinsics, Eigen::Quaterniond::Identity(), Eigen::Vector3d(0.03252238, 0, -0.05));
  EXPECT_EQ(plain.extrinsics.q[3], 1.0f);

  TrackedCamera defaults;
  defaults.name = "stale";
  // A wrong type leaves the whole record untouched, name included.
  EXPECT_FALSE(ReadTrackedCamera(defaults, Parse(R"({"head_from_camera": "none"})")));
  EXPECT_EQ(defaults.name, "stale");
  // A successful read starts from the TrackedCamera defaults, so the stale name is cleared and the
  // pose becomes the default camera tilt.
  ASSERT_TRUE(ReadTrackedCamera(defaults, Parse("{}")));
  EXPECT_EQ(defaults.name, "");
  ExpectPose(defaults.extrinsics, Eigen::Quaterniond(0.976296, -0.21644, 0, 0), Eigen::Vector3d(0, -0.038178, -0.074294));

  // Written: ISP drivers with two or more cameras, white balance and method when set.
  const Json::Value written = Written(config);
  // The ISP drivers are written as an array in the order they were read, and the member "other" is
  // not carried over.
  EXPECT_TRUE(JsonNear(written["isps"], Parse(R"([{"driver": "first"}, {"driver": "second"}])")));
  const Json::Value& first = written["tracked_cameras"][0];
  EXPECT_TRUE(JsonNear(first["white_balance"], Parse("[0.5, 2, 1, 1]")));
  EXPECT_EQ(first["cal_method"], "dots");
  // The second camera has the default white balance and an empty method, so both are left out.
  EXPECT_FALSE(written["tracked_cameras"][1].isMember("white_balance"));
  EXPECT_FALSE(written["tracked_cameras"][1].isMember("cal_method"));
  EXPECT_EQ(first["intrinsics"]["width"], 640);
}

TEST(TrackingMembers, FaroltConfig) {
  // channelOrder drops -1 and null, leaving {2, 0}. The point [0, 1] gets a third coordinate of 0.
  // The normal [0, 0, 2] has squared length 4, so it is rescaled to (0, 0, 1). The normal 0.9995
  // has squared length 0.99900025, inside (0.998001, 1.002001), so it is kept. "channelMap" [0, 1,
  // 2] is 0..n-1, so it is not written back.
  const HmdConfiguration config = Read(R"({"farolt_config": {
      "modelCad": "ring", "channelMap": [0, 1, 2], "channelOrder": [2, -1, 0, null],
      "modelPoints": [[0, 0, 1], [1, 0, 0], [0, 1]],
      "modelNormals": [[0, 0, 2], [0.9995, 0, 0], [0, 0, 0]]}})");
  const FaroltConfig& farolt = config.faroltConfig;
  ASSERT_TRUE(farolt.valid);
  EXPECT_EQ(farolt.modelCad, "ring");
  ASSERT_EQ(farolt.modelPoints.size(), 3u);
  EXPECT_EQ(farolt.modelPoints[2][2], 0.0f);
  EXPECT_EQ(farolt.channelOrder, (std::vector<int32_t>{2, 0}));
  ASSERT_EQ(farolt.modelNormals.size(), 3u);
  EXPECT_EQ(farolt.modelNormals[0][2], 1.0f);
  EXPECT_EQ(farolt.modelNormals[1][0], 0.9995f);  // close enough to unit length: kept
  EXPECT_EQ(farolt.modelNormals[2][0], 0.0f);     // a zero normal stays zero, not NaN
  EXPECT_TRUE(JsonNear(Written(config)["farolt_config"], Parse(R"({"modelCad": "ring", "channelOrder": [2, 0],
      "modelPoints": [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
      "modelNormals": [[0, 0, 1], [0.9995, 0, 0], [0, 0, 0]]})")));

  // Only the presence of "modelNormals" is checked, so an empty list next to two points still
  // gives a valid config. "channelMap" [2, 0] is not 0..n-1, so it is written. An empty
  // "channelOrder" is still written, and an empty "modelCad" is not.
  const FaroltConfig mapped = Read(R"({"farolt_config": {"channelMap": [2, 0], "modelPoints": [[0, 0, 1], [1, 0, 0]],
                                                          "modelNormals": []}})")
                                  .faroltConfig;
  EXPECT_TRUE(mapped.valid);
  EXPECT_TRUE(JsonNear(WriteFaroltConfig(mapped),
                       Parse(R"({"channelMap": [2, 0], "channelOrder": [], "modelPoints": [[0, 0, 1], [1, 0, 0]],
                                 "modelNormals": []})")));

  // Without "modelNormals" the config is not valid, although "modelCad" was read, and an invalid
  // config is not written at all.
  const HmdConfiguration pointsOnly = Read(R"({"farolt_config": {"modelCad": "x", "modelPoints": [[0, 0, 1]]}})");
  EXPECT_FALSE(pointsOnly.faroltConfig.valid);
  EXPECT_EQ(pointsOnly.faroltConfig.modelCad, "x");
  EXPECT_FALSE(Written(pointsOnly).isMember("farolt_config"));
  const FaroltConfig implied = Read(R"({"farolt_config": {"modelPoints": [[0, 0, 1], [1, 0, 0]], "modelNormals": []}})")
                                   .faroltConfig;
  EXPECT_EQ(implied.channelMap, (std::vector<int32_t>{0, 1}));
}

TEST(TrackingMembers, WrongMemberTypesAreRefusedWithoutChangingTheConfiguration) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"[]", "is not an object"},
      {R"({"imu": 3})", "\"imu\" is not an object"},
      {R"({"imu": {"plus_x": "x"}})", "\"imu\".\"plus_x\" is not an array"},
      {R"({"imu": {"gyro_bias": [0, "0", 0]}})", "\"imu\".\"gyro_bias\"[1] is not a number"},
      {R"({"trackref_from_imu": {"x": 0}})", "\"trackref_from_imu\" is not an array"},
      {R"({"trackref_from_head": [0, 0, 0, true]})", "\"trackref_from_head\"[3] is not a number"},
      {R"({"head": [1]})", "\"head\" is not an object"},
      {R"({"acc_scale": 1, "gyro_bias": []})", "\"acc_scale\" is not an array"},
      {R"({"farolt_config": {"modelPoints": [[0, 0, "1"]], "modelNormals": []}})",
       "\"farolt_config\".\"modelPoints\"[0][2] is not a number"},
      {R"({"farolt_config": {"modelPoints": [5], "modelNormals": []}})",
       "\"farolt_config\".\"modelPoints\"[0] is not an array"},
      {R"({"farolt_config": {"modelPoints": [], "modelNormals": [], "channelOrder": [1.5]}})",
       "\"farolt_config\".\"channelOrder\"[0] is not an integer"},
      {R"({"farolt_config": {"modelCad": 1}})", "\"farolt_config\".\"modelCad\" is not a string"},
      {R"({"isps": [{"driver": 7}]})", "\"isps\"[0].\"driver\" is not a string"},
      {R"({"isps": "none"})", "\"isps\" is not an array"},
      {R"({"tracked_camera": [1]})", "\"tracked_camera\" is not an object"},
      {R"({"tracked_camera1": 1, "tracked_camera": {}})", "\"tracked_camera1\" is not an object"},
      {R"({"tracked_camera": {"intrinsics": {"width": "640"}}})",
       "\"tracked_camera\".\"intrinsics\".\"width\" is not an integer"},
      {R"({"tracked_camera": {"extrinsics": {"position": [0, "a", 0]}}})",
       "\"tracked_camera\".\"extrinsics\".\"position\"[1] is not a number"},
      {R"({"tracked_camera": {"head_from_camera": "level"}})",
       "\"tracked_camera\".\"head_from_camera\" is not an array or object"},
      {R"({"tracked_camera": {"head_from_camera": [0, 0, 0, 1, 0, 0, 0], "yaw": "1"}})",
       "\"tracked_camera\".\"yaw\" is not a number"},
      {R"({"tracked_camera": {"white_balance": 1}})", "\"tracked_camera\".\"white_balance\" is not an array"},
      {R"({"second_tracked_camera": {"name": 2}})", "\"second_tracked_camera\".\"name\" is not a string"},
      {R"({"tracked_camera": {}, "second_tracked_camera": {}, "dual_extrinsics": {"rotation": 1}})",
       "\"dual_extrinsics\".\"rotation\" is not an array"},
      {R"({"tracked_cameras": [{}, {"intrinsics": {"distort": {"r2max": "big"}}}]})",
       "\"tracked_cameras\"[1].\"intrinsics\".\"distort\".\"r2max\" is not a number"},
      {R"({"tracked_cameras": 2})", "\"tracked_cameras\" is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    HmdConfiguration config;
    // Values a successful read would never leave, used to show that a refused document changes
    // nothing in the configuration.
    config.documentStyle = 7;
    config.ispDrivers = {"kept"};
    std::string error;
    bool ok = true;
    // The read must report the problem through its result and `error`, not through an exception.
    EXPECT_NO_THROW(ok = ReadTrackingMembers(config, Parse(c.json), &error));
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(config.documentStyle, 7);
    EXPECT_EQ(config.ispDrivers, std::vector<std::string>{"kept"});
  }
}

TEST(TrackingMembers, MultiCameraDocumentRoundTrips) {
  const std::string document = R"({
      "imu": {"gyro_bias": [0.001, 0, -0.002], "acc_scale": [1.01, 0.99, 1],
              "position": [0.01, 0.02, 0.03], "plus_x": [0, 1, 0], "plus_z": [1, 0, 0]},
      "head": {"position": [0, -0.1, 0], "plus_x": [1, 0, 0], "plus_z": [0, 0, 1]},
      "isps": [{"driver": "isp0"}, {"driver": "isp1"}],
      "tracked_cameras": [
        {"name": "left", "cal_method": "x", "white_balance": [1, 1.2, 1, 0.9],
         "intrinsics": {"interface": "u", "width": 640, "height": 480, "focal_x": 300, "focal_y": 301,
                        "center_x": 320, "center_y": 240, "distort": {"type": "DISTORT_FTHETA"}},
         "extrinsics": {"position": [-0.03, 0, -0.07], "plus_x": [1, 0, 0], "plus_z": [0, -0.42261826, 0.90630779]}},
        {"name": "right", "intrinsics": null,
         "extrinsics": {"position": [0.03, 0, -0.07], "plus_x": [0, 0, 1], "plus_z": [0, -1, 0]}}],
      "farolt_config": {"modelPoints": [[0, 0, 1]], "modelNormals": [[0, 0, 1]], "channelOrder": [0]}})";
  // The "imu" axes here are a real rotation, with x taken to y and z to x, so the check below
  // shows the pose was read rather than left at its defaults.
  const HmdConfiguration config = Read(document);
  EXPECT_EQ(config.documentStyle, 2);
  EXPECT_FALSE(IsIdentity(config.trackref_from_imu));
  const Json::Value written = Written(config);
  EXPECT_TRUE(written.isMember("imu") && written.isMember("head") && written.isMember("isps"));
  const HmdConfiguration again = Read(Json::StyledWriter().write(written));
  // Comparing the second save with the first shows that a saved document loads to the same
  // configuration and saves the same again, axes included.
  EXPECT_TRUE(JsonNear(Written(again), written));
  // The distortion type and a focal length that differs from focal_x survive both round trips.
  EXPECT_EQ(again.trackedCameras[0].intrinsics.distort.type, DISTORT_FTHETA);
  EXPECT_EQ(again.trackedCameras[0].intrinsics.focal_y, 301.0);
}

// A refused document shows only its error: an unknown distortion type met after the first
// problem is not worth a warning any more.
TEST(TrackingMembers, UnknownDistortionTypeWarnsOnlyWhileNothingWasRefused) {
  struct Case {
    // Each case gives the document, the error text expected, and what should appear on standard
    // output. An unknown distortion type is read as DISTORT_NONE with a warning, but only when no
    // earlier member was refused.
    const char* json;
    const char* error;
    const char* output;
  } cases[] = {
      {R"({"tracked_cameras": [{"intrinsics": {"distort": {"type": "bogus"}}}]})", "",
       "WARNING:  Unknown distortion type \"bogus\" read as DISTORT_NONE.\n"},
      {R"({"isps": 5, "tracked_cameras": [{"intrinsics": {"distort": {"type": "bogus"}}}]})",
       "\"isps\" is not an array", ""},
      {R"({"tracked_cameras": [{"name": 1}, {"intrinsics": {"distort": {"type": "bogus"}}}]})",
       "\"tracked_cameras\"[0].\"name\" is not a string", ""},
      {R"({"tracked_camera": {"intrinsics": {"width": "w", "distort": {"type": "bogus"}}}})",
       "\"tracked_camera\".\"intrinsics\".\"width\" is not an integer", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    HmdConfiguration config;
    std::string error;
    // The warning goes to standard output, so it is captured around the read alone.
    testing::internal::CaptureStdout();
    // The result is not checked here; the error text and the captured output say everything the
    // case needs.
    ReadTrackingMembers(config, Parse(c.json), &error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace

}  // namespace tessen
