#include "hmd/tracking_members.h"

#include <cmath>
#include <utility>

#include "distortion/json_access.h"
#include "hmd/hmd_configuration.h"

namespace {

struct Quat {
  double x, y, z, w;
};

const Json::Value kNull;

// The member, or null when absent (or when `object` is not an object).
const Json::Value& Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : kNull;
}

bool Has(const Json::Value& object, const char* key) { return object.isObject() && object.isMember(key); }

bool IsObjectOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

// `count` numbers of the array member `key` (missing items `fallback`), narrowed to float.
bool ReadFloats(const Json::Value& object, const char* key, int count, double fallback, float* out,
                std::string* error) {
  double values[7];
  if (!GetNumberArray(Member(object, key), key, count, fallback, values, error)) return false;
  for (int j = 0; j < count; ++j) out[j] = static_cast<float>(values[j]);
  return true;
}

bool ReadVec3(const Json::Value& object, const char* key, Vec3d* out, std::string* error) {
  return GetNumberArray(Member(object, key), key, 3, 0.0, out->data(), error);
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

// Adds "position", "plus_x" and "plus_z" to `object`.
void AddAxes(const TrackingPose& pose, Json::Value& object) {
  Vec3d position, plus_x, plus_z;
  AxesFromPose(pose, &position, &plus_x, &plus_z);
  object["position"] = Array(position);
  object["plus_x"] = Array(plus_x);
  object["plus_z"] = Array(plus_z);
}

// PoseFromAxes of the three members of `object`, the identity when that fails.
bool ReadAxesPose(const Json::Value& object, TrackingPose* pose, std::string* error) {
  Vec3d position, plus_x, plus_z;
  if (!ReadVec3(object, "position", &position, error) || !ReadVec3(object, "plus_x", &plus_x, error) ||
      !ReadVec3(object, "plus_z", &plus_z, error)) {
    return false;
  }
  if (!PoseFromAxes(position, plus_x, plus_z, pose)) *pose = TrackingPose();
  return true;
}

// [qx, qy, qz, qw, tx, ty, tz], missing items 0 (null reads as seven zeros).
bool ReadPoseArray(const Json::Value& value, TrackingPose* pose, std::string* error) {
  double numbers[7];
  if (!GetNumberArray(value, "", 7, 0.0, numbers, error)) return false;
  for (int j = 0; j < 4; ++j) pose->q[j] = static_cast<float>(numbers[j]);
  for (int j = 0; j < 3; ++j) pose->t[j] = static_cast<float>(numbers[4 + j]);
  return true;
}

bool HasAxes(const Json::Value& object) {
  return Has(object, "position") || Has(object, "plus_x") || Has(object, "plus_z");
}

bool IsVec(const float* v, float a, float b, float c) { return v[0] == a && v[1] == b && v[2] == c; }

// Calls `read(element, path)` for every element of an array or the values of an object;
// anything else but null is refused.
template <typename Read>
bool ForEachElement(const Json::Value& value, const char* name, bool allowObject, Read read, std::string* error) {
  if (value.isNull()) return true;
  if (!value.isArray() && !(allowObject && value.isObject())) {
    SetJsonError(error, name, "is not an array");
    return false;
  }
  int index = 0;
  for (const Json::Value& element : value) {
    if (!read(element, index)) {
      PrefixJsonError(error, JsonElementPath(name, index));
      return false;
    }
    ++index;
  }
  return true;
}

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

bool ReadPose(TrackingPose& pose, const Json::Value& value, std::string* error) {
  if (value.isArray()) return ReadPoseArray(value, &pose, error);
  if (value.isObject()) {
    if (!HasAxes(value)) return true;
    TrackingPose read;
    if (!ReadAxesPose(value, &read, error)) return false;
    pose = read;
    return true;
  }
  if (value.isNull()) return true;
  if (error) *error = "is not an array or object";
  return false;
}

bool ReadImuCalibration(ImuCalibration& calibration, const Json::Value& object, std::string* error) {
  if (!IsObjectOrNull(object)) {
    if (error) *error = "is not an object";
    return false;
  }
  ImuCalibration read;
  struct Field {
    const char* key;
    float* values;
  } fields[] = {{"gyro_bias", read.gyro_bias},
                {"gyro_scale", read.gyro_scale},
                {"acc_bias", read.acc_bias},
                {"acc_scale", read.acc_scale}};
  for (const Field& field : fields) {
    if (Has(object, field.key) && !ReadFloats(object, field.key, 3, 0.0, field.values, error)) return false;
  }
  if (IsVec(read.gyro_scale, 0, 0, 0)) {
    read.gyro_scale[0] = read.gyro_scale[1] = read.gyro_scale[2] = 1.0f;
  }
  calibration = read;
  return true;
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

bool ReadTrackedCamera(TrackedCamera& camera, const Json::Value& value, std::string* error) {
  if (!IsObjectOrNull(value)) {
    if (error) *error = "is not an object";
    return false;
  }
  TrackedCamera read;
  if (!GetStringMember(value, "name", "", &read.name, error) ||
      !GetStringMember(value, "cal_method", "", &read.cal_method, error)) {
    return false;
  }
  if (!ReadCameraIntrinsics(read.intrinsics, Member(value, "intrinsics"), error)) {
    PrefixJsonError(error, JsonMemberPath("intrinsics"));
    return false;
  }

  if (Has(value, "extrinsics")) {
    if (!ReadPose(read.extrinsics, value["extrinsics"], error)) {
      PrefixJsonError(error, JsonMemberPath("extrinsics"));
      return false;
    }
  } else if (Has(value, "head_from_camera")) {
    if (!ReadPose(read.extrinsics, value["head_from_camera"], error)) {
      PrefixJsonError(error, JsonMemberPath("head_from_camera"));
      return false;
    }
    if (IsIdentity(read.extrinsics)) {
      // Older files give the mounting as angles: q = qz(yaw) (x) qy(pitch) (x) qx(roll).
      double yaw, pitch, roll;
      if (!GetDoubleMember(value, "yaw", 0.0, &yaw, error) || !GetDoubleMember(value, "pitch", 0.0, &pitch, error) ||
          !GetDoubleMember(value, "roll", 0.0, &roll, error)) {
        return false;
      }
      const float hy = static_cast<float>(yaw * 0.5), hp = static_cast<float>(pitch * 0.5),
                  hr = static_cast<float>(roll * 0.5);
      const float sy = std::sin(hy), cy = std::cos(hy), sp = std::sin(hp), cp = std::cos(hp), sr = std::sin(hr),
                  cr = std::cos(hr);
      read.extrinsics.q[0] = sr * cy * cp - cr * sy * sp;
      read.extrinsics.q[1] = cr * cy * sp + sr * sy * cp;
      read.extrinsics.q[2] = cr * sy * cp - sr * cy * sp;
      read.extrinsics.q[3] = cr * cy * cp + sr * sy * sp;
      std::copy(kAngleCameraTranslation, kAngleCameraTranslation + 3, read.extrinsics.t);
    }
  }
  if (Has(value, "white_balance") && !ReadFloats(value, "white_balance", 4, 1.0, read.white_balance, error)) {
    return false;
  }
  camera = std::move(read);
  return true;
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

bool ReadFaroltConfig(FaroltConfig& config, const Json::Value& value, std::string* error) {
  if (!IsObjectOrNull(value)) {
    if (error) *error = "is not an object";
    return false;
  }
  FaroltConfig read;
  if (!GetStringMember(value, "modelCad", "", &read.modelCad, error)) return false;
  if (Has(value, "modelPoints") && Has(value, "modelNormals")) {
    auto readTriple = [&](std::vector<std::array<float, 3>>& list) {
      return [&list, error](const Json::Value& element, int) {
        double v[3];
        if (!GetNumberArray(element, "", 3, 0.0, v, error)) return false;
        list.push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
        return true;
      };
    };
    auto readInts = [&](std::vector<int32_t>& list, int32_t missing) {
      return [&list, missing, error](const Json::Value& element, int) {
        int32_t number = missing;
        if (!element.isNull() && !JsonToInt(element, &number)) {
          if (error) *error = "is not an integer";
          return false;
        }
        list.push_back(number);
        return true;
      };
    };
    if (!ForEachElement(value["modelPoints"], "modelPoints", false, readTriple(read.modelPoints), error)) return false;

    if (Has(value, "channelMap")) {
      if (!ForEachElement(value["channelMap"], "channelMap", false, readInts(read.channelMap, 0), error)) return false;
    } else {
      for (size_t j = 0; j < read.modelPoints.size(); ++j) read.channelMap.push_back(static_cast<int32_t>(j));
    }

    if (!ForEachElement(value["modelNormals"], "modelNormals", false, readTriple(read.modelNormals), error)) {
      return false;
    }
    for (auto& normal : read.modelNormals) {
      const double s = static_cast<double>(normal[0]) * normal[0] + static_cast<double>(normal[1]) * normal[1] +
                       static_cast<double>(normal[2]) * normal[2];
      // A zero normal has no direction to keep; it stays zero rather than becoming NaN.
      if (!(s > 0.998001 && s < 1.002001) && s > 0.0) {
        const double scale = 1.0 / std::sqrt(s);
        for (float& component : normal) component = static_cast<float>(component * scale);
      }
    }

    if (Has(value, "channelOrder")) {
      std::vector<int32_t> order;
      if (!ForEachElement(value["channelOrder"], "channelOrder", false, readInts(order, -1), error)) return false;
      for (int32_t entry : order) {
        if (entry >= 0) read.channelOrder.push_back(entry);
      }
    }
    read.valid = true;
  }
  config = std::move(read);
  return true;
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
bool ReadCameras(const Json::Value& root, HmdConfiguration& config, std::string* error) {
  auto readDriver = [&](const Json::Value& element, int) {
    std::string driver;
    if (!IsObjectOrNull(element)) {
      if (error) *error = "is not an object";
      return false;
    }
    if (!GetStringMember(element, "driver", "", &driver, error)) return false;
    config.ispDrivers.push_back(driver);
    return true;
  };
  if (!ForEachElement(Member(root, "isps"), "isps", true, readDriver, error)) return false;

  // An old layout splits the first camera: "tracked_camera1" with the intrinsics of
  // "tracked_camera".
  Json::Value first = Member(root, "tracked_camera1");
  const Json::Value& plain = Member(root, "tracked_camera");
  if (!IsObjectOrNull(first)) {
    SetJsonError(error, "tracked_camera1", "is not an object");
    return false;
  }
  if (!IsObjectOrNull(plain)) {
    SetJsonError(error, "tracked_camera", "is not an object");
    return false;
  }
  if (!first.isNull() && !plain.isNull()) first["intrinsics"] = Member(plain, "intrinsics");

  auto readCamera = [&](const Json::Value& value, const std::string& path, TrackedCamera* camera) {
    if (ReadTrackedCamera(*camera, value, error)) return true;
    PrefixJsonError(error, path);
    return false;
  };

  if (!first.isNull() || Has(root, "tracked_camera")) {
    TrackedCamera camera;
    if (!first.isNull()) {
      if (!readCamera(first, JsonMemberPath("tracked_camera1"), &camera)) return false;
    } else if (!readCamera(plain, JsonMemberPath("tracked_camera"), &camera)) {
      return false;
    }
    if (camera.name.empty()) camera.name = "center";
    config.trackedCameras.push_back(std::move(camera));
  }

  if (Has(root, "second_tracked_camera")) {
    config.documentStyle = 2;
    TrackedCamera camera;
    if (!readCamera(root["second_tracked_camera"], JsonMemberPath("second_tracked_camera"), &camera)) return false;
    if (camera.name.empty()) camera.name = "right";
    if (!config.trackedCameras.empty()) {
      TrackedCamera& left = config.trackedCameras.front();
      if (left.name.empty() || left.name == "center") left.name = "left";
      if (Has(root, "dual_extrinsics")) {
        // The second camera's pose relative to the first: rotation (x, y, z, w), translation
        // in millimetres.
        const Json::Value& dual = root["dual_extrinsics"];
        if (!IsObjectOrNull(dual)) {
          SetJsonError(error, "dual_extrinsics", "is not an object");
          return false;
        }
        double rotation[4], translation[3];
        if (!GetNumberArray(Member(dual, "rotation"), "rotation", 4, 0.0, rotation, error) ||
            !GetNumberArray(Member(dual, "translation"), "translation", 3, 0.0, translation, error)) {
          PrefixJsonError(error, JsonMemberPath("dual_extrinsics"));
          return false;
        }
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
    auto readListed = [&](const Json::Value& element, int index) {
      config.documentStyle = 2;
      TrackedCamera camera;
      if (!ReadTrackedCamera(camera, element, error)) return false;
      if (camera.name.empty()) camera.name = "Camera" + std::to_string(index);
      config.trackedCameras.push_back(std::move(camera));
      return true;
    };
    if (!ForEachElement(Member(root, "tracked_cameras"), "tracked_cameras", true, readListed, error)) return false;
  }
  return true;
}

}  // namespace

bool ReadTrackingMembers(HmdConfiguration& config, const Json::Value& root, std::string* error) {
  if (!IsObjectOrNull(root)) {
    if (error) *error = "is not an object";
    return false;
  }
  // Read into a scratch record so that a refused document leaves `config` as it was.
  HmdConfiguration read;
  read.documentStyle = 0;

  if (Has(root, "imu")) {
    read.documentStyle = 1;
    const Json::Value& imu = root["imu"];
    if (!ReadImuCalibration(read.imuCalibration, imu, error)) {
      PrefixJsonError(error, JsonMemberPath("imu"));
      return false;
    }
    if (HasAxes(imu) && !ReadAxesPose(imu, &read.trackref_from_imu, error)) {
      PrefixJsonError(error, JsonMemberPath("imu"));
      return false;
    }
  } else if (Has(root, "trackref_from_imu") &&
             !ReadPoseArray(root["trackref_from_imu"], &read.trackref_from_imu, error)) {
    PrefixJsonError(error, JsonMemberPath("trackref_from_imu"));
    return false;
  }

  if (Has(root, "head")) {
    read.documentStyle = 1;
    const Json::Value& head = root["head"];
    if (!IsObjectOrNull(head)) {
      SetJsonError(error, "head", "is not an object");
      return false;
    }
    if (!ReadAxesPose(head, &read.trackref_from_head, error)) {
      PrefixJsonError(error, JsonMemberPath("head"));
      return false;
    }
  } else if (Has(root, "trackref_from_head") &&
             !ReadPoseArray(root["trackref_from_head"], &read.trackref_from_head, error)) {
    PrefixJsonError(error, JsonMemberPath("trackref_from_head"));
    return false;
  }

  if (read.documentStyle == 0 && Has(root, "gyro_bias") && !ReadImuCalibration(read.imuCalibration, root, error)) {
    return false;
  }

  if (Has(root, "farolt_config") && !ReadFaroltConfig(read.faroltConfig, root["farolt_config"], error)) {
    PrefixJsonError(error, JsonMemberPath("farolt_config"));
    return false;
  }

  if (!ReadCameras(root, read, error)) return false;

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
    if (!imu.empty()) root["imu"] = imu;
    if (!IsIdentity(config.trackref_from_head)) {
      Json::Value head(Json::objectValue);
      AddAxes(config.trackref_from_head, head);
      root["head"] = head;
    }
  } else {
    if (!IsIdentity(config.trackref_from_imu)) root["trackref_from_imu"] = PoseArray(config.trackref_from_imu);
    const Json::Value imu = WriteImuCalibration(config.imuCalibration, true);
    for (const std::string& key : imu.getMemberNames()) root[key] = imu[key];
    if (!IsIdentity(config.trackref_from_head)) root["trackref_from_head"] = PoseArray(config.trackref_from_head);
  }

  if (config.faroltConfig.valid) root["farolt_config"] = WriteFaroltConfig(config.faroltConfig);

  if (config.trackedCameras.size() == 1) {
    root["tracked_camera"] = WriteTrackedCamera(config.trackedCameras.front(), 1);
  } else if (config.trackedCameras.size() > 1) {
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
