#include "hmd/tracking_members.h"

#include <cmath>
#include <utility>

#include "base/json_cursor.h"
#include "distortion/distortion_json.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

namespace {

struct Quat {
  double x, y, z, w;
};

// `count` numbers of the array at `at` (missing items `fallback`), narrowed to float; a number
// beyond the float range is refused, as it could not be saved and read back.
void ReadFloats(const JsonCursor& at, int count, double fallback, float* out) {
  for (int j = 0; j < count; ++j) out[j] = at.Element(j).Float(static_cast<float>(fallback));
}

Vec3d ReadVec3(const JsonCursor& at) {
  return {at.Element(0).Number(0.0), at.Element(1).Number(0.0), at.Element(2).Number(0.0)};
}

Json::Value Array(const float* values, int count) {
  Json::Value array(Json::arrayValue);
  for (int j = 0; j < count; ++j) array.append(static_cast<double>(values[j]));
  return array;
}

Json::Value Array(const Vec3d& v) {
  Json::Value array(Json::arrayValue);
  for (double value : v) array.append(value);
  return array;
}

double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit vector along v; false for a zero or non-finite v.
bool Normalise(const Vec3d& v, Vec3d* out) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *out = {v[0] / length, v[1] / length, v[2] / length};
  return !((*out)[0] == 0.0 && (*out)[1] == 0.0 && (*out)[2] == 0.0);
}

Quat Normalised(const Quat& q) {
  const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Hamilton product a (x) b: b is applied first.
Quat Multiply(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// q v q*, for a unit q.
Vec3d Rotate(const Quat& q, const Vec3d& v) {
  const Vec3d u = {q.x, q.y, q.z};
  const Vec3d uv = Cross(u, v);
  const Vec3d uuv = Cross(u, uv);
  return {v[0] + 2.0 * (q.w * uv[0] + uuv[0]), v[1] + 2.0 * (q.w * uv[1] + uuv[1]),
          v[2] + 2.0 * (q.w * uv[2] + uuv[2])};
}

// The shortest-arc rotation taking the direction u to the direction v (both unit).
Quat ShortestArc(const Vec3d& u, const Vec3d& v) {
  const double d = Dot(u, v);
  if (d >= 1.0) return {0, 0, 0, 1};
  if (d >= -0.99999988) {
    const Vec3d c = Cross(u, v);
    return Normalised({c[0], c[1], c[2], 1.0 + d});
  }
  // Opposite directions: a half turn about an axis perpendicular to u.
  Vec3d axis = u[2] * u[2] + u[1] * u[1] >= 1.1920929e-7 ? Vec3d{0.0, -u[2], u[1]} : Vec3d{u[2], 0.0, -u[0]};
  Normalise(axis, &axis);
  return {axis[0], axis[1], axis[2], 6.123233995736766e-17};
}

Quat QuatOf(const TrackingPose& pose) { return {pose.q[0], pose.q[1], pose.q[2], pose.q[3]}; }

bool IsIdentity(const TrackingPose& pose) {
  return pose.q[0] == 0 && pose.q[1] == 0 && pose.q[2] == 0 && pose.q[3] == 1 && pose.t[0] == 0 && pose.t[1] == 0 &&
         pose.t[2] == 0;
}

Json::Value PoseArray(const TrackingPose& pose) {
  Json::Value array = Array(pose.q, 4);
  for (float t : pose.t) array.append(static_cast<double>(t));
  return array;
}

Vec3d Position(const TrackingPose& pose) { return {pose.t[0], pose.t[1], pose.t[2]}; }

// What reading the axes form gives: PoseFromAxes, the identity when that fails. Axes that read
// to a rotation are kept with the pose.
TrackingPose PoseReadFromAxes(const Vec3d& position, const Vec3d& plus_x, const Vec3d& plus_z) {
  TrackingPose pose;
  if (!PoseFromAxes(position, plus_x, plus_z, &pose)) return TrackingPose();
  pose.hasAxes = true;
  pose.plus_x = plus_x;
  pose.plus_z = plus_z;
  return pose;
}

bool SameRotation(const TrackingPose& a, const TrackingPose& b) {
  return a.q[0] == b.q[0] && a.q[1] == b.q[1] && a.q[2] == b.q[2] && a.q[3] == b.q[3];
}

// True when the pose's stored axes still read back to its rotation.
bool StoredAxesHold(const TrackingPose& pose) {
  if (!pose.hasAxes) return false;
  TrackingPose read;
  return PoseFromAxes(Position(pose), pose.plus_x, pose.plus_z, &read) && SameRotation(read, pose);
}

// Adds "position", "plus_x" and "plus_z" to `object`: the stored axes while they hold, else the
// columns of the rotation matrix.
void AddAxes(const TrackingPose& pose, Json::Value& object) {
  Vec3d position, plus_x, plus_z;
  AxesFromPose(pose, &position, &plus_x, &plus_z);
  if (StoredAxesHold(pose)) {
    plus_x = pose.plus_x;
    plus_z = pose.plus_z;
  }
  object["position"] = Array(position);
  object["plus_x"] = Array(plus_x);
  object["plus_z"] = Array(plus_z);
}

// A pose the writer gives in axes form becomes what its written axes read back to. Axes that
// were read with it already do; any other rotation is replaced by the one its matrix columns
// read to (differing in the last bits at most, or the identity for a rotation that was no
// rotation), and those columns are kept as its axes.
void SettleOnAxes(TrackingPose& pose) {
  if (StoredAxesHold(pose)) return;
  Vec3d position, plus_x, plus_z;
  AxesFromPose(pose, &position, &plus_x, &plus_z);
  pose = PoseReadFromAxes(position, plus_x, plus_z);
}

// PoseFromAxes of the three members of `object`, the identity when that fails.
void ReadAxesPose(const JsonCursor& object, TrackingPose* pose) {
  const Vec3d position = ReadVec3(object.Member("position"));
  const Vec3d plus_x = ReadVec3(object.Member("plus_x"));
  const Vec3d plus_z = ReadVec3(object.Member("plus_z"));
  *pose = PoseReadFromAxes(position, plus_x, plus_z);
}

// [qx, qy, qz, qw, tx, ty, tz], missing items 0 (null reads as seven zeros).
void ReadPoseArray(const JsonCursor& at, TrackingPose* pose) {
  for (int j = 0; j < 4; ++j) pose->q[j] = at.Element(j).Float(0.0f);
  for (int j = 0; j < 3; ++j) pose->t[j] = at.Element(4 + j).Float(0.0f);
}

bool HasAxes(const JsonCursor& object) {
  return object.Has("position") || object.Has("plus_x") || object.Has("plus_z");
}

bool IsVec(const float* v, float a, float b, float c) { return v[0] == a && v[1] == b && v[2] == c; }

// The translation of a camera pose built from angles (head_from_camera without a pose).
constexpr float kAngleCameraTranslation[3] = {0.03252238f, 0.0f, -0.05f};

}  // namespace

bool PoseFromAxes(const Vec3d& position, const Vec3d& plus_x, const Vec3d& plus_z, TrackingPose* pose) {
  Vec3d x, z;
  if (!Normalise(plus_x, &x) || !Normalise(plus_z, &z)) return false;
  if (std::fabs(Dot(x, z)) > 0.001) return false;

  const Quat q1 = ShortestArc(z, {0.0, 0.0, 1.0});
  const Vec3d turned = Rotate(q1, x);
  Vec3d flat;
  if (!Normalise({turned[0], turned[1], 0.0}, &flat)) return false;
  const Quat q2 = ShortestArc(flat, {1.0, 0.0, 0.0});

  const Quat q = Multiply(q2, q1);
  const double rotation[4] = {-q.x, -q.y, -q.z, q.w};  // the conjugate: axes back to plus_x, plus_z
  for (int j = 0; j < 4; ++j) pose->q[j] = std::fabs(rotation[j]) < 1e-10 ? 0.0f : static_cast<float>(rotation[j]);
  for (int j = 0; j < 3; ++j) pose->t[j] = static_cast<float>(position[j]);
  return true;
}

void AxesFromPose(const TrackingPose& pose, Vec3d* position, Vec3d* plus_x, Vec3d* plus_z) {
  const double x = pose.q[0], y = pose.q[1], z = pose.q[2], w = pose.q[3];
  *position = {pose.t[0], pose.t[1], pose.t[2]};
  *plus_x = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)};
  *plus_z = {2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)};
}

void ReadPose(TrackingPose& pose, const JsonCursor& at) {
  if (at.value().isArray()) {
    ReadPoseArray(at, &pose);
  } else if (at.value().isObject()) {
    if (HasAxes(at)) ReadAxesPose(at, &pose);
  } else if (!at.IsNull()) {
    at.Fail("is not an array or object");
  }
}

bool ReadPose(TrackingPose& pose, const Json::Value& value, std::string* error) {
  return ReadJsonRecord(pose, value, error, ReadPose, ModelJsonRules());
}

void ReadImuCalibration(ImuCalibration& calibration, const JsonCursor& object) {
  calibration = ImuCalibration();
  if (!object.ObjectOrNull()) return;
  struct Field {
    const char* key;
    float* values;
  } fields[] = {{"gyro_bias", calibration.gyro_bias},
                {"gyro_scale", calibration.gyro_scale},
                {"acc_bias", calibration.acc_bias},
                {"acc_scale", calibration.acc_scale}};
  for (const Field& field : fields) {
    if (object.Has(field.key)) ReadFloats(object.Member(field.key), 3, 0.0, field.values);
  }
  if (IsVec(calibration.gyro_scale, 0, 0, 0)) {
    calibration.gyro_scale[0] = calibration.gyro_scale[1] = calibration.gyro_scale[2] = 1.0f;
  }
}

bool ReadImuCalibration(ImuCalibration& calibration, const Json::Value& object, std::string* error) {
  return ReadJsonRecord(calibration, object, error, ReadImuCalibration, ModelJsonRules());
}

Json::Value WriteImuCalibration(const ImuCalibration& calibration, bool writeAll) {
  Json::Value object(Json::objectValue);
  auto bias = [&](const char* key, const float* v) {
    if (writeAll || !IsVec(v, 0, 0, 0)) object[key] = Array(v, 3);
  };
  auto scale = [&](const char* key, const float* v) {
    if (writeAll || (!IsVec(v, 1, 1, 1) && !IsVec(v, 0, 0, 0))) object[key] = Array(v, 3);
  };
  bias("gyro_bias", calibration.gyro_bias);
  scale("gyro_scale", calibration.gyro_scale);
  bias("acc_bias", calibration.acc_bias);
  scale("acc_scale", calibration.acc_scale);
  return object;
}

void ReadTrackedCamera(TrackedCamera& camera, const JsonCursor& at) {
  camera = TrackedCamera();
  if (!at.ObjectOrNull()) return;
  camera.name = at.Member("name").String();
  camera.cal_method = at.Member("cal_method").String();
  ReadCameraIntrinsics(camera.intrinsics, at.Member("intrinsics"));

  if (at.Has("extrinsics")) {
    ReadPose(camera.extrinsics, at.Member("extrinsics"));
  } else if (at.Has("head_from_camera")) {
    ReadPose(camera.extrinsics, at.Member("head_from_camera"));
    if (IsIdentity(camera.extrinsics)) {
      // Older files give the mounting as angles: q = qz(yaw) (x) qy(pitch) (x) qx(roll).
      const double yaw = at.Member("yaw").Number(0.0);
      const double pitch = at.Member("pitch").Number(0.0);
      const double roll = at.Member("roll").Number(0.0);
      const float hy = static_cast<float>(yaw * 0.5), hp = static_cast<float>(pitch * 0.5),
                  hr = static_cast<float>(roll * 0.5);
      const float sy = std::sin(hy), cy = std::cos(hy), sp = std::sin(hp), cp = std::cos(hp), sr = std::sin(hr),
                  cr = std::cos(hr);
      camera.extrinsics.q[0] = sr * cy * cp - cr * sy * sp;
      camera.extrinsics.q[1] = cr * cy * sp + sr * sy * cp;
      camera.extrinsics.q[2] = cr * sy * cp - sr * cy * sp;
      camera.extrinsics.q[3] = cr * cy * cp + sr * sy * sp;
      std::copy(kAngleCameraTranslation, kAngleCameraTranslation + 3, camera.extrinsics.t);
    }
  }
  if (at.Has("white_balance")) ReadFloats(at.Member("white_balance"), 4, 1.0, camera.white_balance);
}

bool ReadTrackedCamera(TrackedCamera& camera, const Json::Value& value, std::string* error) {
  return ReadJsonRecord(camera, value, error, ReadTrackedCamera, ModelJsonRules());
}

Json::Value WriteTrackedCamera(const TrackedCamera& camera, int style) {
  Json::Value object(Json::objectValue);
  object["name"] = camera.name;
  object["intrinsics"] = WriteCameraIntrinsics(camera.intrinsics);
  if (style >= 2) {
    Json::Value extrinsics(Json::objectValue);
    AddAxes(camera.extrinsics, extrinsics);
    object["extrinsics"] = extrinsics;
  } else {
    object["head_from_camera"] = PoseArray(camera.extrinsics);
  }
  const float* wb = camera.white_balance;
  if (wb[0] != 1 || wb[1] != 1 || wb[2] != 1 || wb[3] != 1) object["white_balance"] = Array(wb, 4);
  if (!camera.cal_method.empty()) object["cal_method"] = camera.cal_method;
  return object;
}

void ReadFaroltConfig(FaroltConfig& config, const JsonCursor& at) {
  config = FaroltConfig();
  if (!at.ObjectOrNull()) return;
  config.modelCad = at.Member("modelCad").String();
  if (!at.Has("modelPoints") || !at.Has("modelNormals")) return;

  auto readTriples = [](std::vector<std::array<float, 3>>& list) {
    return [&list](const JsonCursor& element, Json::ArrayIndex) {
      list.push_back({element.Element(0).Float(0.0f), element.Element(1).Float(0.0f), element.Element(2).Float(0.0f)});
    };
  };
  // A null entry stands for `missing`.
  auto readInts = [](std::vector<int32_t>& list, int32_t missing) {
    return [&list, missing](const JsonCursor& element, Json::ArrayIndex) {
      list.push_back(element.IsNull() ? missing : element.Int(missing));
    };
  };
  at.Member("modelPoints").ForEachElement(readTriples(config.modelPoints));

  if (at.Has("channelMap")) {
    at.Member("channelMap").ForEachElement(readInts(config.channelMap, 0));
  } else {
    for (size_t j = 0; j < config.modelPoints.size(); ++j) config.channelMap.push_back(static_cast<int32_t>(j));
  }

  at.Member("modelNormals").ForEachElement(readTriples(config.modelNormals));
  for (auto& normal : config.modelNormals) {
    const double s = static_cast<double>(normal[0]) * normal[0] + static_cast<double>(normal[1]) * normal[1] +
                     static_cast<double>(normal[2]) * normal[2];
    // A zero normal has no direction to keep; it stays zero rather than becoming NaN.
    if (!(s > 0.998001 && s < 1.002001) && s > 0.0) {
      const double scale = 1.0 / std::sqrt(s);
      for (float& component : normal) component = static_cast<float>(component * scale);
    }
  }

  if (at.Has("channelOrder")) {
    std::vector<int32_t> order;
    at.Member("channelOrder").ForEachElement(readInts(order, -1));
    for (int32_t entry : order) {
      if (entry >= 0) config.channelOrder.push_back(entry);
    }
  }
  config.valid = true;
}

bool ReadFaroltConfig(FaroltConfig& config, const Json::Value& value, std::string* error) {
  return ReadJsonRecord(config, value, error, ReadFaroltConfig, ModelJsonRules());
}

Json::Value WriteFaroltConfig(const FaroltConfig& config) {
  Json::Value object(Json::objectValue);
  if (!config.modelCad.empty()) object["modelCad"] = config.modelCad;

  bool identityMap = config.channelMap.size() == config.modelPoints.size();
  for (size_t j = 0; identityMap && j < config.channelMap.size(); ++j) {
    identityMap = config.channelMap[j] == static_cast<int32_t>(j);
  }
  if (!config.channelMap.empty() && !identityMap) {
    Json::Value map(Json::arrayValue);
    for (int32_t entry : config.channelMap) map.append(entry);
    object["channelMap"] = map;
  }
  Json::Value order(Json::arrayValue);
  for (int32_t entry : config.channelOrder) order.append(entry);
  object["channelOrder"] = order;
  Json::Value points(Json::arrayValue), normals(Json::arrayValue);
  for (const auto& point : config.modelPoints) points.append(Array(point.data(), 3));
  for (const auto& normal : config.modelNormals) normals.append(Array(normal.data(), 3));
  object["modelPoints"] = points;
  object["modelNormals"] = normals;
  return object;
}

namespace {

// The tracked cameras and ISP drivers of the document, in their layouts (steps in order).
void ReadCameras(const JsonCursor& root, HmdConfiguration& config) {
  root.Member("isps").ForEachElementOrValue([&](const JsonCursor& isp, Json::ArrayIndex) {
    config.ispDrivers.push_back(isp.Member("driver").String());
  });

  // An old layout splits the first camera: "tracked_camera1" with the intrinsics of
  // "tracked_camera".
  JsonCursor first = root.Member("tracked_camera1");
  const JsonCursor plain = root.Member("tracked_camera");
  if (!first.ObjectOrNull() || !plain.ObjectOrNull()) return;
  Json::Value merged;
  if (!first.IsNull() && !plain.IsNull()) {
    merged = first.value();
    merged["intrinsics"] = plain.Member("intrinsics").value();
    first = first.Holding(merged);
  }

  if (!first.IsNull() || root.Has("tracked_camera")) {
    TrackedCamera camera;
    ReadTrackedCamera(camera, !first.IsNull() ? first : plain);
    if (camera.name.empty()) camera.name = "center";
    config.trackedCameras.push_back(std::move(camera));
  }

  if (root.Has("second_tracked_camera")) {
    config.documentStyle = 2;
    TrackedCamera camera;
    ReadTrackedCamera(camera, root.Member("second_tracked_camera"));
    if (camera.name.empty()) camera.name = "right";
    if (!config.trackedCameras.empty()) {
      TrackedCamera& left = config.trackedCameras.front();
      if (left.name.empty() || left.name == "center") left.name = "left";
      if (root.Has("dual_extrinsics")) {
        // The second camera's pose relative to the first: rotation (x, y, z, w), translation
        // in millimetres.
        const JsonCursor dual = root.Member("dual_extrinsics");
        double rotation[4], translation[3];
        for (int j = 0; j < 4; ++j) rotation[j] = dual.Member("rotation").Element(j).Number(0.0);
        for (int j = 0; j < 3; ++j) translation[j] = dual.Member("translation").Element(j).Number(0.0);
        const Quat q1 = QuatOf(left.extrinsics);
        const Vec3d offset = Rotate(q1, {translation[0] * 0.001, translation[1] * 0.001, translation[2] * 0.001});
        const Quat q = Multiply(q1, {rotation[0], rotation[1], rotation[2], rotation[3]});
        camera.extrinsics.q[0] = static_cast<float>(q.x);
        camera.extrinsics.q[1] = static_cast<float>(q.y);
        camera.extrinsics.q[2] = static_cast<float>(q.z);
        camera.extrinsics.q[3] = static_cast<float>(q.w);
        for (int j = 0; j < 3; ++j) camera.extrinsics.t[j] = static_cast<float>(left.extrinsics.t[j] + offset[j]);
      }
    }
    config.trackedCameras.push_back(std::move(camera));
  }

  if (config.trackedCameras.empty()) {
    root.Member("tracked_cameras").ForEachElementOrValue([&](const JsonCursor& element, Json::ArrayIndex index) {
      config.documentStyle = 2;
      TrackedCamera camera;
      ReadTrackedCamera(camera, element);
      if (camera.name.empty()) camera.name = "Camera" + std::to_string(index);
      config.trackedCameras.push_back(std::move(camera));
    });
  }
}

// Cameras go under "tracked_cameras", their poses in axes form, in the multi-camera layout.
bool CamerasInMultiCameraLayout(const HmdConfiguration& config) {
  return config.trackedCameras.size() > 1 || (config.documentStyle >= 2 && !config.trackedCameras.empty());
}

// Every tracking member of `root` into `read`, a configuration with the defaults.
void ReadTracking(HmdConfiguration& read, const JsonCursor& root) {
  if (!root.ObjectOrNull()) return;
  read.documentStyle = 0;

  if (root.Has("imu")) {
    read.documentStyle = 1;
    const JsonCursor imu = root.Member("imu");
    ReadImuCalibration(read.imuCalibration, imu);
    if (HasAxes(imu)) ReadAxesPose(imu, &read.trackref_from_imu);
  } else if (root.Has("trackref_from_imu")) {
    ReadPoseArray(root.Member("trackref_from_imu"), &read.trackref_from_imu);
  }

  if (root.Has("head")) {
    read.documentStyle = 1;
    ReadAxesPose(root.Member("head"), &read.trackref_from_head);
  } else if (root.Has("trackref_from_head")) {
    ReadPoseArray(root.Member("trackref_from_head"), &read.trackref_from_head);
  }

  if (read.documentStyle == 0 && root.Has("gyro_bias")) ReadImuCalibration(read.imuCalibration, root);
  if (root.Has("farolt_config")) ReadFaroltConfig(read.faroltConfig, root.Member("farolt_config"));
  ReadCameras(root, read);

  // The poses the writer will give in axes form.
  if (read.documentStyle != 0) {
    SettleOnAxes(read.trackref_from_imu);
    SettleOnAxes(read.trackref_from_head);
  }
  if (CamerasInMultiCameraLayout(read) && read.documentStyle >= 2) {
    for (TrackedCamera& camera : read.trackedCameras) SettleOnAxes(camera.extrinsics);
  }
}

}  // namespace

bool ReadTrackingMembers(HmdConfiguration& config, const Json::Value& root, std::string* error) {
  // Read into a scratch record so that a refused document leaves `config` as it was.
  HmdConfiguration read;
  JsonReadErrors errors;
  ReadTracking(read, JsonCursor(root, errors, "", ModelJsonRules()));
  if (errors.failed) {
    if (error) *error = errors.message;
    return false;
  }
  config.documentStyle = read.documentStyle;
  config.trackref_from_imu = read.trackref_from_imu;
  config.trackref_from_head = read.trackref_from_head;
  config.imuCalibration = read.imuCalibration;
  config.faroltConfig = std::move(read.faroltConfig);
  config.trackedCameras = std::move(read.trackedCameras);
  config.ispDrivers = std::move(read.ispDrivers);
  return true;
}

void WriteTrackingMembers(const HmdConfiguration& config, Json::Value& root) {
  if (config.documentStyle != 0) {
    Json::Value imu = WriteImuCalibration(config.imuCalibration, false);
    if (!IsIdentity(config.trackref_from_imu)) AddAxes(config.trackref_from_imu, imu);
    const bool head = !IsIdentity(config.trackref_from_head);
    // Without "imu", "head" or a camera list the document would read back in the flat layout,
    // which writes the EDID IDs, the IPD and the IMU calibration differently: an empty "imu"
    // keeps the layout.
    if (!imu.empty() || (!head && !CamerasInMultiCameraLayout(config))) root["imu"] = imu;
    if (head) {
      Json::Value object(Json::objectValue);
      AddAxes(config.trackref_from_head, object);
      root["head"] = object;
    }
  } else {
    if (!IsIdentity(config.trackref_from_imu)) root["trackref_from_imu"] = PoseArray(config.trackref_from_imu);
    const Json::Value imu = WriteImuCalibration(config.imuCalibration, true);
    for (const std::string& key : imu.getMemberNames()) root[key] = imu[key];
    if (!IsIdentity(config.trackref_from_head)) root["trackref_from_head"] = PoseArray(config.trackref_from_head);
  }

  if (config.faroltConfig.valid) root["farolt_config"] = WriteFaroltConfig(config.faroltConfig);

  if (config.trackedCameras.size() == 1 && !CamerasInMultiCameraLayout(config)) {
    root["tracked_camera"] = WriteTrackedCamera(config.trackedCameras.front(), 1);
  } else if (CamerasInMultiCameraLayout(config)) {
    if (!config.ispDrivers.empty()) {
      Json::Value isps(Json::arrayValue);
      for (const std::string& driver : config.ispDrivers) {
        Json::Value isp(Json::objectValue);
        isp["driver"] = driver;
        isps.append(isp);
      }
      root["isps"] = isps;
    }
    Json::Value cameras(Json::arrayValue);
    for (const TrackedCamera& camera : config.trackedCameras) {
      cameras.append(WriteTrackedCamera(camera, config.documentStyle));
    }
    root["tracked_cameras"] = cameras;
  }
}

}  // namespace tessen
