/*
 * Converts the HMD JSON document to and from HmdConfiguration. HmdConfigurationFromJson resets the
 * record and screens the document in turn: member names holding NUL, text that is not well-formed
 * UTF-8, then a document with no member an HMD document has. It then reads through a JsonCursor
 * that records failures in one shared JsonReadErrors. Last, it writes the loaded record back with
 * HmdConfigurationToJson and refuses it if any number there is not finite. HmdConfigurationToJson
 * mostly writes a member only when it differs from its reset value, then appends the unmodeled
 * members kept at load. ModeledMembers decides both which keys are kept as unmodeled and whether a
 * document is foreign.
 */
#include "hmd/hmd_document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

#include "base/name_table.h"
#include "hmd/device_section.h"
#include "base/json_cursor.h"
#include "hmd/tracking_members.h"

namespace tessen {

namespace {

// The same value as HmdConfiguration's default. It is the reader's fallback and the writer's test,
// so a record at 90 without display_frequency_present writes nothing.
constexpr float kDefaultDisplayFrequency = 90.0f;
// Fallback for expected_controllers and expected_bases when the member is absent.
constexpr uint32_t kDefaultExpectedDevices = 2;

// Serves both directions. Any name not listed, the empty one included, reads as
// DeviceClass_Unknown, which writes as "unknown" and reads back as Unknown again.
const NameTableEntry<DeviceClass> kReadableClasses[] = {
    {"hmd", DeviceClass_Hmd},
    {"controller", DeviceClass_Controller},
    {"generic_tracker", DeviceClass_GenericTracker},
    {"tracking_reference", DeviceClass_TrackingReference},
};

// Keys read by this file, and those of the tracking members with every layout they have had.
const std::set<std::string>& ModeledMembers() {
  // Built once, on the first call. A key read by this file but missing here would also be copied
  // into unmodeledMembers. On save the writer's own value wins when it writes that key, but the
  // copy is written whenever the writer leaves the key out.
  static const std::set<std::string> keys = {
      // identity and display
      "revision", "device_class", "device_vid", "device_pid", "device_serial_number",
      "device_serial_number_quorin", "render_model", "manufacturer", "model_number", "attached_device_id",
      "required_peer_driver", "direct_mode_edid_vid", "direct_mode_edid_pid",
      "seconds_from_vsync_to_photons", "seconds_from_photons_to_vblank", "display_frequency",
      "display_hdr10", "display_multiframerate", "device", "display_edid", "display_color_mult",
      "display_mc", "display_gc", "dsc_version", "dsc_slices", "dsc_bppx16", "tracking_camera_intrinsics",
      "tracking_camera_unique_id", "tracking_to_eye_transform", "parallel_render_cameras",
      "tracked_controller_role", "resource_root", "firmware_config", "expected_controllers",
      "expected_bases", "input_profile", "registered_device_type_prefix", "display_usb_protocol",
      "display_usb_vid", "display_usb_pid", "ipd", "minimum_ipd_step", "proximity", "mfg_build_info",
      "audio_playback_device_vid", "audio_playback_device_pid", "audio_recording_device_vid",
      "audio_recording_device_pid", "audio_playback_device_name", "audio_recording_device_name",
      "eye_tracking",
      // tracking
      "imu", "head", "trackref_from_imu", "trackref_from_head", "gyro_bias", "gyro_scale", "acc_bias",
      "acc_scale", "farolt_config", "isps", "tracked_camera", "tracked_camera1", "second_tracked_camera",
      "dual_extrinsics", "tracked_cameras",
  };
  return keys;
}

// Swaps the two low bytes and drops the bits above them, e.g. 0x1234 gives 0x3412.
uint32_t Swap16(uint32_t v) { return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu); }

// Gives -1 for a non-hexadecimal character, which ends EdidProductFromHex's digit loop.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast to unsigned char keeps bytes above 0x7F out of the negative range that std::tolower
// does not accept.
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Writes `count` floats widened to double, as one JSON array. It is used for each row of
// display_color_mult.
Json::Value Floats(const float* values, int count) {
  Json::Value array(Json::arrayValue);
  for (int i = 0; i < count; ++i) array.append(static_cast<double>(values[i]));
  return array;
}

// Eyes first_eye..last_eye of the device section (already clipped to 0 and 1 by its reader).
template <typename Visit>
void ForEachDocumentEye(const DeviceSection& device, Visit visit) {
  // Clamping keeps `e` a valid index into eyes[2] and display_edid[2]. `k` is the position in the
  // document's arrays. For example, first_eye = last_eye = 1 gives one visit, (1, 0): the
  // document's element 0 belongs to the right eye. When last is below first, nothing is visited.
  const int first = std::max<int>(device.first_eye, 0);
  const int last = std::min<int>(device.last_eye, 1);
  for (int e = first; e <= last; ++e) visit(e, static_cast<Json::ArrayIndex>(e - device.first_eye));
}

void ReadDisplayMembers(HmdConfiguration& config, const JsonCursor& root) {
  const JsonCursor vid = root.Member("direct_mode_edid_vid");
  // A string is three vendor letters; anything else is read as an unsigned number with fallback 0.
  config.direct_mode_edid_vid = vid.value().isString() ? EdidVendorFromLetters(vid.value().asString()) : vid.UInt(0);
  const JsonCursor pid = root.Member("direct_mode_edid_pid");
  config.direct_mode_edid_pid = pid.value().isString() ? EdidProductFromHex(pid.value().asString()) : pid.UInt(0);

  config.seconds_from_vsync_to_photons = root.Member("seconds_from_vsync_to_photons").Float(0.0f);
  config.seconds_from_photons_to_vblank = root.Member("seconds_from_photons_to_vblank").Float(0.0f);
  config.display_frequency_present = root.Has("display_frequency");
  config.display_frequency = root.Member("display_frequency").Float(kDefaultDisplayFrequency);
  config.display_hdr10 = root.Member("display_hdr10").Bool(false);
  config.display_multiframerate = root.Member("display_multiframerate").Bool(false);

  // Must come before the EDID and eye loops below, which take their eye range from the section
  // read here.
  ReadDeviceSection(config.device, root.Member("device"));

  const JsonCursor edid = root.Member("display_edid");
  if (edid.ArrayOrNull()) {
    ForEachDocumentEye(config.device, [&](int e, Json::ArrayIndex k) { config.display_edid[e] = edid.Element(k).String(); });
  }
  // With two windows and no EDID for eye 1, it reuses eye 0's. For example, first_eye = last_eye =
  // 0 with num_windows 2 copies display_edid[0] into [1]. Any other window count keeps only eye
  // 0's EDID.
  if (config.device.num_windows == 2) {
    if (config.display_edid[1].empty()) config.display_edid[1] = config.display_edid[0];
  } else {
    config.display_edid[1].clear();
  }

  const JsonCursor mult = root.Member("display_color_mult");
  // Presence is kept apart from the values so the writer puts the member back even when both rows
  // are 1, 1, 1.
  config.display_color_mult_present = root.Has("display_color_mult");
  if (config.display_color_mult_present) {
    for (Json::ArrayIndex k = 0; k < 2; ++k) {
      const JsonCursor triple = mult.Element(k);
      // A row for which ArrayOrNull is false ends the loop, so that row and the one after it keep
      // the reset 1, 1, 1.
      if (!triple.ArrayOrNull()) break;
      float* rgb = config.display_color_mult[k];
      for (Json::ArrayIndex i = 0; i < 3; ++i) rgb[i] = triple.Element(i).Float(0.0f);
      // An all-zero triple would black out the eye; it means "not set".
      if (rgb[0] == 0.0f && rgb[1] == 0.0f && rgb[2] == 0.0f) rgb[0] = rgb[1] = rgb[2] = 1.0f;
    }
  }

  const JsonCursor mc = root.Member("display_mc");
  // Without the object, display_mc keeps its reset values. The writer saves it only when type is
  // non-zero, so a member with type 0 is dropped on save.
  if (mc.ObjectOrNull()) {
    config.display_mc.type = mc.Member("type").Int(0);
    config.display_mc.offset = mc.Member("offset").Float(0.0f);
    config.display_mc.scale = mc.Member("scale").Float(0.0f);
    config.display_mc.left = mc.Member("left").String();
    config.display_mc.right = mc.Member("right").String();
  }
  const JsonCursor gc = root.Member("display_gc");
  if (gc.ObjectOrNull()) {
    // The writer saves offset, scale, prescale and image only when type is non-zero, and
    // black_clamp only when it is non-zero.
    config.display_gc.black_clamp = gc.Member("black_clamp").Float(0.0f);
    config.display_gc.offset = gc.Member("offset").Float(0.0f);
    config.display_gc.scale = gc.Member("scale").Float(0.0f);
    config.display_gc.type = gc.Member("type").Int(0);
    config.display_gc.prescale = gc.Member("prescale").Float(1.0f);
    config.display_gc.image = gc.Member("image").String();
  }
  config.dsc_version = root.Member("dsc_version").UInt(0);
  config.dsc_slices = root.Member("dsc_slices").UInt(0);
  config.dsc_bppx16 = root.Member("dsc_bppx16").UInt(0);
  config.tracking_camera_intrinsics = root.Member("tracking_camera_intrinsics").String();
  config.tracking_camera_unique_id = root.Member("tracking_camera_unique_id").UInt(0);

  const JsonCursor eyes = root.Member("tracking_to_eye_transform");
  if (eyes.ArrayOrNull()) {
    // Each document element goes through ReadEyeCalibration into the eye it belongs to, using the
    // same index mapping as display_edid.
    ForEachDocumentEye(config.device, [&](int e, Json::ArrayIndex k) { ReadEyeCalibration(config.eyes[e], eyes.Element(k)); });
  }
  // Presence is recorded so that an explicit false is written back.
  config.parallel_render_cameras_present = root.Has("parallel_render_cameras");
  config.parallel_render_cameras = root.Member("parallel_render_cameras").Bool(false);
}

// A length in millimetres as metres in a float; one beyond the float range is refused.
float ReadMillimetresAsMetres(const JsonCursor& at, double fallback) {
  // For example, 65 mm gives 0.065 m. The fallback is in millimetres as well, so -1.0 becomes
  // -0.001.
  const double metres = at.Number(fallback) * 0.001;
  if (std::fabs(metres) > std::numeric_limits<float>::max()) {
    at.Fail("is too large for a 32-bit float");
    // Once the failure is recorded, the value is 0 and HmdConfigurationFromJson refuses the whole
    // document.
    return 0.0f;
  }
  return static_cast<float>(metres);
}

// Two layouts: an "ipd" object in millimetres, or, when "ipd" is absent, the older top-level
// "minimum_ipd_step". When "ipd" exists but ObjectOrNull is false, the function returns and leaves
// the reset values.
void ReadIpd(HmdConfiguration& config, const JsonCursor& root) {
  const JsonCursor ipd = root.Member("ipd");
  if (root.Has("ipd")) {
    if (!ipd.ObjectOrNull()) return;
    config.ipdHigh = ReadMillimetresAsMetres(ipd.Member("high_mm"), 0.0);
    config.ipdLow = ReadMillimetresAsMetres(ipd.Member("low_mm"), 0.0);
    config.ipdMinStep = ReadMillimetresAsMetres(ipd.Member("minstep_mm"), -1.0);
    config.ipdEnable = ipd.Member("enable").Bool(false);
    config.ipdDefault = ReadMillimetresAsMetres(ipd.Member("default_mm"), 0.0);
  } else {
    config.ipdLow = config.ipdHigh = config.ipdDefault = 0.0f;
    config.ipdEnable = false;
    // This member is in metres already, so it is read without the 0.001 scaling. When absent it is
    // -1, meaning no step.
    config.ipdMinStep = root.Member("minimum_ipd_step").Float(-1.0f);
  }
}

void ReadDocument(HmdConfiguration& config, const Json::Value& rootValue, const JsonCursor& root) {
  // IsForeignDocument lets a non-object root pass, so this is where such a root is refused.
  if (!rootValue.isObject()) {
    root.Fail("is not an object");
    return;
  }
  config.revision = root.Member("revision").UInt(0);
  // An unknown class name is not an error; it becomes DeviceClass_Unknown.
  config.device_class = DeviceClassFromName(root.Member("device_class").String());
  config.device_vid = root.Member("device_vid").UInt(0);
  config.device_pid = root.Member("device_pid").UInt(0);
  config.device_serial_number = root.Member("device_serial_number").String();
  config.device_serial_number_quorin = root.Member("device_serial_number_quorin").String();
  config.render_model = root.Member("render_model").String();
  config.manufacturer = root.Member("manufacturer").String();
  config.model_number = root.Member("model_number").String();
  config.attached_device_id = root.Member("attached_device_id").String();
  config.required_peer_driver = root.Member("required_peer_driver").String();

  ReadDisplayMembers(config, root);
  // Stops at a display failure so nothing more is read. The caller resets the record in any case.
  if (root.failed()) return;

  std::string trackingError;
  // ReadTrackingMembers works on the raw value with its own error string. An empty string gets a
  // generic message.
  if (!ReadTrackingMembers(config, rootValue, &trackingError)) {
    root.FailInside(trackingError.empty() ? "a tracking member has the wrong type" : trackingError);
    return;
  }

  config.tracked_controller_role = root.Member("tracked_controller_role").String();
  // Lower-cased on read, so a saved document always holds the lower-case form.
  config.resource_root = ToLower(root.Member("resource_root").String());
  // Held as the raw JSON value, whatever its type. The writer saves it only when it is not null.
  config.firmware_config = root.Member("firmware_config").value();
  config.expected_controllers = root.Member("expected_controllers").UInt(kDefaultExpectedDevices);
  config.expected_bases = root.Member("expected_bases").UInt(kDefaultExpectedDevices);
  config.input_profile = root.Member("input_profile").String();
  config.registered_device_type_prefix = root.Member("registered_device_type_prefix").String();
  config.display_usb_protocol = root.Member("display_usb_protocol").String();
  // The cast keeps the low 16 bits, e.g. 0x12345 becomes 0x2345. The audio ids below are cut the
  // same way.
  config.display_usb_vid = static_cast<uint16_t>(root.Member("display_usb_vid").UInt(0));
  config.display_usb_pid = static_cast<uint16_t>(root.Member("display_usb_pid").UInt(0));

  ReadIpd(config, root);

  // Presence is kept so a member with enable false is written back.
  config.proximity_present = root.Has("proximity");
  config.proximityEnable = root.Member("proximity").Member("enable").Bool(false);
  config.mfg_build_info = root.Member("mfg_build_info").value();

  config.audio_playback_device_vid = static_cast<uint16_t>(root.Member("audio_playback_device_vid").UInt(0));
  config.audio_playback_device_pid = static_cast<uint16_t>(root.Member("audio_playback_device_pid").UInt(0));
  config.audio_recording_device_vid = static_cast<uint16_t>(root.Member("audio_recording_device_vid").UInt(0));
  config.audio_recording_device_pid = static_cast<uint16_t>(root.Member("audio_recording_device_pid").UInt(0));
  config.audio_playback_device_name = root.Member("audio_playback_device_name").String();
  config.audio_recording_device_name = root.Member("audio_recording_device_name").String();
  config.eyeTrackingSupported = root.Member("eye_tracking").Member("supported").Bool(false);

  // Each top-level key not in ModeledMembers is kept verbatim and put back by
  // HmdConfigurationToJson.
  for (const std::string& key : rootValue.getMemberNames()) {
    if (!IsModeledHmdMember(key)) config.unmodeledMembers[key] = rootValue[key];
  }
}

// Millimetres in single precision, as stored: 0.065f m is written as 65, not 64.99999762;
// but when that would read back to a neighbouring float (about one length in fifty), the
// product in double precision, which reads back to the length itself.
double Millimetres(float metres) {
  const double rounded = static_cast<double>(metres * 1000.0f);
  // This test makes ReadMillimetresAsMetres recover exactly the float that was written. The float
  // product is kept only when multiplying by 0.001 and narrowing gives `metres` back.
  if (static_cast<float>(rounded * 0.001) == metres) return rounded;
  return static_cast<double>(metres) * 1000.0;
}

void WriteIpd(const HmdConfiguration& config, Json::Value& root) {
  const bool range = config.ipdHigh != config.ipdLow;
  // Style 0 with no range uses the old layout: only minimum_ipd_step, in metres. ipdEnable and
  // ipdDefault are not written in that case.
  if (config.documentStyle == 0 && !range) {
    root["minimum_ipd_step"] = static_cast<double>(config.ipdMinStep);
    return;
  }
  Json::Value ipd(Json::objectValue);
  // The -1 meaning no step is left out; the reader's fallback restores it.
  if (config.ipdMinStep >= 0.0f) ipd["minstep_mm"] = Millimetres(config.ipdMinStep);
  // Without a range or enable, high, low and enable are left out, and the reader's defaults of 0
  // and false restore them.
  if (range || config.ipdEnable) {
    ipd["high_mm"] = Millimetres(config.ipdHigh);
    ipd["low_mm"] = Millimetres(config.ipdLow);
    ipd["enable"] = config.ipdEnable;
  }
  if (config.ipdDefault != 0.0f) ipd["default_mm"] = Millimetres(config.ipdDefault);
  // An empty object is not written; the reader then gives zeros and reads minimum_ipd_step, absent
  // here, as -1.
  if (!ipd.empty()) root["ipd"] = ipd;
}

void WriteDisplayMembers(const HmdConfiguration& config, Json::Value& root) {
  // The device section decides first_eye and last_eye, which the loop below shares with the reader
  // so positions line up.
  root["device"] = WriteDeviceSection(config.device);

  Json::Value edid(Json::arrayValue);
  Json::Value eyes(Json::arrayValue);
  // Appending from first_eye upward puts eye e at position e - first_eye, the index the reader
  // uses.
  ForEachDocumentEye(config.device, [&](int e, Json::ArrayIndex) {
    edid.append(config.display_edid[e]);
    eyes.append(WriteEyeCalibration(config.eyes[e]));
  });
  root["display_edid"] = edid;
  root["tracking_to_eye_transform"] = eyes;

  if (config.display_mc.type != 0) {
    Json::Value mc(Json::objectValue);
    mc["type"] = config.display_mc.type;
    mc["offset"] = static_cast<double>(config.display_mc.offset);
    mc["scale"] = static_cast<double>(config.display_mc.scale);
    mc["left"] = config.display_mc.left;
    mc["right"] = config.display_mc.right;
    root["display_mc"] = mc;
  }
  Json::Value gc(Json::objectValue);
  if (config.display_gc.black_clamp != 0.0f) gc["black_clamp"] = static_cast<double>(config.display_gc.black_clamp);
  if (config.display_gc.type != 0) {
    gc["type"] = config.display_gc.type;
    gc["offset"] = static_cast<double>(config.display_gc.offset);
    gc["scale"] = static_cast<double>(config.display_gc.scale);
    gc["prescale"] = static_cast<double>(config.display_gc.prescale);
    gc["image"] = config.display_gc.image;
  }
  if (!gc.empty()) root["display_gc"] = gc;
  // slices and bppx16 are written only with a non-zero version, so without one they are dropped on
  // save.
  if (config.dsc_version != 0) {
    root["dsc_version"] = Json::UInt(config.dsc_version);
    root["dsc_slices"] = Json::UInt(config.dsc_slices);
    root["dsc_bppx16"] = Json::UInt(config.dsc_bppx16);
  }

  // The letter and hexadecimal forms only where they read back to the value: letters hold 15
  // bits, and more than four hexadecimal digits read as 0.
  const uint32_t vid = config.direct_mode_edid_vid;
  if (vid != 0) {
    // Style 0 always writes the number.
    const bool letters = config.documentStyle != 0 && EdidVendorFromLetters(EdidVendorLetters(vid)) == vid;
    root["direct_mode_edid_vid"] = letters ? Json::Value(EdidVendorLetters(vid)) : Json::Value(Json::UInt(vid));
  }
  if (config.direct_mode_edid_pid != 0) {
    // A value up to 0xFFFF becomes four upper-case digits, e.g. 0x1234 gives "1234", which
    // EdidProductFromHex reads back to 0x1234.
    if (config.documentStyle != 0 && config.direct_mode_edid_pid <= 0xFFFFu) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", config.direct_mode_edid_pid);
      root["direct_mode_edid_pid"] = hex;
    } else {
      root["direct_mode_edid_pid"] = Json::UInt(config.direct_mode_edid_pid);
    }
  }
  if (config.display_color_mult_present) {
    Json::Value mult(Json::arrayValue);
    mult.append(Floats(config.display_color_mult[0], 3));
    mult.append(Floats(config.display_color_mult[1], 3));
    root["display_color_mult"] = mult;
  }
  if (config.seconds_from_vsync_to_photons != 0.0f) {
    root["seconds_from_vsync_to_photons"] = static_cast<double>(config.seconds_from_vsync_to_photons);
  }
  if (config.seconds_from_photons_to_vblank != 0.0f) {
    root["seconds_from_photons_to_vblank"] = static_cast<double>(config.seconds_from_photons_to_vblank);
  }
  // Written when the file had it or when the value differs from the 90 the reader would supply.
  if (config.display_frequency_present || config.display_frequency != kDefaultDisplayFrequency) {
    root["display_frequency"] = static_cast<double>(config.display_frequency);
  }
  if (config.display_hdr10) root["display_hdr10"] = true;
  if (config.display_multiframerate) root["display_multiframerate"] = true;
  // Always written: a 0 left out would read back as the default 2.
  root["expected_controllers"] = Json::UInt(config.expected_controllers);
  root["expected_bases"] = Json::UInt(config.expected_bases);
  WriteIpd(config, root);
  // Written when the file had it or when enable is true.
  if (config.proximity_present || config.proximityEnable) {
    Json::Value proximity(Json::objectValue);
    proximity["enable"] = config.proximityEnable;
    root["proximity"] = proximity;
  }
  if (config.parallel_render_cameras_present) root["parallel_render_cameras"] = config.parallel_render_cameras;
}

// An empty string is left out of the document.
void WriteString(Json::Value& root, const char* key, const std::string& value) {
  if (!value.empty()) root[key] = value;
}

// Both ids are written only when both are non-zero; a lone non-zero id is dropped.
void WriteAudioIds(Json::Value& root, const char* vidKey, uint16_t vid, const char* pidKey, uint16_t pid) {
  if (vid != 0 && pid != 0) {
    root[vidKey] = Json::UInt(vid);
    root[pidKey] = Json::UInt(pid);
  }
}

}  // namespace

// Assigns a default-constructed record, so every field, the JSON values and unmodeledMembers
// included, returns to its declared default.
void ResetHmdConfiguration(HmdConfiguration& config) { config = HmdConfiguration(); }

bool IsModeledHmdMember(const std::string& key) { return ModeledMembers().count(key) != 0; }

// The names come out sorted, as std::set keeps them.
std::vector<std::string> ModeledHmdMemberNames() { return {ModeledMembers().begin(), ModeledMembers().end()}; }

DeviceClass DeviceClassFromName(const std::string& name) {
  return LookupValue(kReadableClasses, name.c_str(), DeviceClass_Unknown);
}

// Scans the table; DeviceClass_Unknown and any value not listed give "unknown".
const char* DeviceClassName(DeviceClass deviceClass) {
  for (const auto& entry : kReadableClasses) {
    if (entry.value == deviceClass) return entry.name;
  }
  return "unknown";
}

uint32_t EdidVendorFromLetters(const std::string& letters) {
  // Only exactly three characters are read; any other length gives 0.
  if (letters.size() != 3) return 0;
  uint32_t packed = 0;
  for (char c : letters) {
    // Each character is upper-cased and keeps its low five bits, so 'A' is 1. "AAA" packs to
    // (1<<10)|(1<<5)|1 = 0x0421, and Swap16 gives 0x2104.
    packed = (packed << 5) | (static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c))) & 31u);
  }
  return Swap16(packed);
}

// Unpacks the three 5-bit fields and adds 64 to each. 0x2104 gives fields 1, 1, 1, so "AAA", as
// packed above.
std::string EdidVendorLetters(uint32_t vendor) {
  std::string letters(3, ' ');
  letters[0] = static_cast<char>(((vendor >> 2) & 31u) + 64);
  letters[1] = static_cast<char>(((Swap16(vendor) >> 5) & 31u) + 64);
  letters[2] = static_cast<char>(((vendor >> 8) & 31u) + 64);
  return letters;
}

uint32_t EdidProductFromHex(const std::string& text) {
  // The limit counts the "0x" prefix too, so "0x12" gives 0x12 but "0x1234" gives 0.
  if (text.size() > 4) return 0;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  uint32_t value = 0;
  // Reading stops at the first character that is not a hexadecimal digit, so "12G4" gives 0x12.
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) value = value * 16 + static_cast<uint32_t>(HexDigit(text[i]));
  return value;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  // Bytes past the end read as 0, which fails every range check below, so a truncated sequence
  // gives 0.
  const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  // Narrowed for four leads. E0 needs A0..BF, ruling out overlong forms. ED needs 80..9F, ruling
  // out the surrogates, e.g. ED A0 80. F0 needs 90..BF, and F4 needs 80..8F, capping at U+10FFFF.
  unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // This branch covers the continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF.
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

bool IsValidUtf8(const std::string& text) {
  // Walks whole sequences; the empty string is valid.
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// `key` quoted for a message: a NUL written as \u0000, a byte that is not part of well-formed
// UTF-8 as \xNN, so that the message itself is clean text.
std::string QuotedKey(const std::string& key) {
  std::string quoted = "\"";
  for (size_t i = 0; i < key.size();) {
    const size_t length = Utf8SequenceLength(key, i);
    char escaped[8];
    // A NUL byte is a valid one-byte sequence, so it is tested first to keep it out of the message
    // as a raw byte.
    if (key[i] == '\0') {
      quoted += "\\u0000";
    } else if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(key[i]));
      quoted += escaped;
    } else {
      quoted.append(key, i, length);
    }
    // An invalid byte advances by one, so each byte of a bad run is escaped on its own.
    i += length == 0 ? 1 : length;
  }
  return quoted + "\"";
}

// The path of the first member name or string, at any depth, that is not well-formed UTF-8.
// The JSON writer escapes such bytes as it sees fit, so the text would not be saved as it was
// read; the document is refused instead.
bool FindInvalidUtf8(const Json::Value& value, const std::string& path, std::string* found) {
  if (value.isString()) {
    if (IsValidUtf8(value.asString())) return false;
    *found = (path.empty() ? std::string("the document") : path) + " is not valid UTF-8";
    return true;
  }
  if (value.isObject()) {
    for (Json::ValueConstIterator it = value.begin(); it != value.end(); ++it) {
      const std::string name = it.name();
      // Paths join quoted names with dots and indices in brackets, e.g. "device"."x" or "isps"[0].
      const std::string inner = path + (path.empty() ? "" : ".") + QuotedKey(name);
      // The name is checked before descending into its value.
      if (!IsValidUtf8(name)) {
        *found = "the member name " + inner + " is not valid UTF-8";
        return true;
      }
      if (FindInvalidUtf8(*it, inner, found)) return true;
    }
  } else if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i)
      if (FindInvalidUtf8(value[i], path + "[" + std::to_string(i) + "]", found)) return true;
  }
  return false;
}

// A JSON document of another kind (a dot pattern, a mesh export, camera intrinsics) is not
// read as an HMD document with every member at its default: one with members none of which an
// HMD document has is refused. The empty document "{}" is a valid HMD document.
bool IsForeignDocument(const Json::Value& root, std::string* reason) {
  // An empty object is allowed. A non-object is left for ReadDocument to refuse.
  if (!root.isObject() || root.empty()) return false;
  const std::vector<std::string> names = root.getMemberNames();
  for (const std::string& name : names) {
    // A single known top-level member is enough to treat the document as an HMD document.
    if (IsModeledHmdMember(name)) return false;
  }
  *reason = "not an HMD document: no \"device\" member, nor any other an HMD document has (it has ";
  // Quotes at most the first three names getMemberNames gives, with ", ..." when there are more.
  for (size_t i = 0; i < names.size() && i < 3; ++i) *reason += (i ? ", " : "") + QuotedKey(names[i]);
  *reason += names.size() > 3 ? ", ...)" : ")";
  return true;
}

// The path of the first member, at any depth, whose name holds a NUL character. The JSON writer
// cuts such a name at the NUL, where it can collide with a real member, so a document holding
// one could not be saved and read back as it was.
bool FindNameWithNul(const Json::Value& value, const std::string& path, std::string* found) {
  if (value.isObject()) {
    for (Json::ValueConstIterator it = value.begin(); it != value.end(); ++it) {
      const std::string name = it.name();
      const std::string inner = path + (path.empty() ? "" : ".") + QuotedKey(name);
      if (name.find('\0') != std::string::npos) {
        *found = inner;
        return true;
      }
      if (FindNameWithNul(*it, inner, found)) return true;
    }
  } else if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i)
      if (FindNameWithNul(value[i], path + "[" + std::to_string(i) + "]", found)) return true;
  }
  return false;
}

}  // namespace

// A float member read within range can still give a non-finite number through the arithmetic
// between the file and the record (a pose built from axes, a camera offset); the writer would
// save it as 1e+9999, which no reader accepts.
bool FindNonFiniteNumber(const Json::Value& value, const std::string& path, std::string* found) {
  // Only double values are checked; integer values are always finite.
  if (value.isDouble() && !std::isfinite(value.asDouble())) {
    *found = path;
    return true;
  }
  if (value.isObject()) {
    for (Json::ValueConstIterator it = value.begin(); it != value.end(); ++it)
      if (FindNonFiniteNumber(*it, path + (path.empty() ? "" : ".") + QuotedKey(it.name()), found)) return true;
  } else if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i)
      if (FindNonFiniteNumber(value[i], path + "[" + std::to_string(i) + "]", found)) return true;
  }
  return false;
}

bool HmdConfigurationFromJson(HmdConfiguration& config, const Json::Value& root, std::string* error) {
  ResetHmdConfiguration(config);
  JsonReadErrors errors;
  std::string place;
  // Each check runs only when the earlier ones passed, so the message names the first problem
  // found.
  if (FindNameWithNul(root, "", &place)) errors.Fail(place + " has a NUL character in its name");
  if (!errors.failed && FindInvalidUtf8(root, "", &place)) errors.Fail(place);
  if (!errors.failed && IsForeignDocument(root, &place)) errors.Fail(place);
  try {
    if (!errors.failed) ReadDocument(config, root, JsonCursor(root, errors));
  } catch (const Json::Exception&) {
    // Every access is type-checked first; this only guards against what slipped through.
    errors.Fail("exception thrown in JSON library");
  }
  // What loads must save into a document that loads again.
  if (!errors.failed && FindNonFiniteNumber(HmdConfigurationToJson(config), "", &place))
    errors.Fail(place + " is too large for a 32-bit float");
  // Any failure resets the record again, so a caller never sees a partly read record; `error` is
  // written only when given.
  if (!errors.failed) return true;
  ResetHmdConfiguration(config);
  if (error) *error = errors.message;
  return false;
}

Json::Value HmdConfigurationToJson(const HmdConfiguration& config) {
  Json::Value root(Json::objectValue);
  if (config.revision != 0) root["revision"] = Json::UInt(config.revision);
  // device_class is always written, even for DeviceClass_Unknown.
  root["device_class"] = DeviceClassName(config.device_class);
  if (config.device_vid != 0) root["device_vid"] = Json::UInt(config.device_vid);
  if (config.device_pid != 0) root["device_pid"] = Json::UInt(config.device_pid);
  WriteString(root, "device_serial_number", config.device_serial_number);
  WriteString(root, "device_serial_number_quorin", config.device_serial_number_quorin);
  WriteString(root, "render_model", config.render_model);
  WriteString(root, "manufacturer", config.manufacturer);
  WriteString(root, "model_number", config.model_number);
  WriteString(root, "attached_device_id", config.attached_device_id);
  WriteString(root, "required_peer_driver", config.required_peer_driver);

  // For any class other than Hmd, the whole display group is left out of the document. That group
  // includes expected_controllers, expected_bases, ipd, proximity and parallel_render_cameras.
  if (config.device_class == DeviceClass_Hmd) WriteDisplayMembers(config, root);

  WriteString(root, "tracking_camera_intrinsics", config.tracking_camera_intrinsics);
  if (config.tracking_camera_unique_id != 0) root["tracking_camera_unique_id"] = Json::UInt(config.tracking_camera_unique_id);
  WriteTrackingMembers(config, root);
  WriteString(root, "tracked_controller_role", config.tracked_controller_role);
  WriteString(root, "resource_root", config.resource_root);
  if (!config.firmware_config.isNull()) root["firmware_config"] = config.firmware_config;
  if (!config.mfg_build_info.isNull()) root["mfg_build_info"] = config.mfg_build_info;
  WriteString(root, "input_profile", config.input_profile);
  WriteString(root, "registered_device_type_prefix", config.registered_device_type_prefix);
  // The USB ids are written only together with a non-empty protocol; without one they are dropped.
  if (!config.display_usb_protocol.empty()) {
    root["display_usb_protocol"] = config.display_usb_protocol;
    root["display_usb_vid"] = Json::UInt(config.display_usb_vid);
    root["display_usb_pid"] = Json::UInt(config.display_usb_pid);
  }
  WriteAudioIds(root, "audio_playback_device_vid", config.audio_playback_device_vid, "audio_playback_device_pid",
                config.audio_playback_device_pid);
  WriteString(root, "audio_playback_device_name", config.audio_playback_device_name);
  WriteAudioIds(root, "audio_recording_device_vid", config.audio_recording_device_vid, "audio_recording_device_pid",
                config.audio_recording_device_pid);
  WriteString(root, "audio_recording_device_name", config.audio_recording_device_name);
  if (config.eyeTrackingSupported) {
    Json::Value eyeTracking(Json::objectValue);
    eyeTracking["supported"] = true;
    root["eye_tracking"] = eyeTracking;
  }

  // The test skips a default null value. Keys already written or now modeled are skipped, so the
  // record's own members win.
  if (config.unmodeledMembers.isObject()) {
    for (const std::string& key : config.unmodeledMembers.getMemberNames()) {
      if (!IsModeledHmdMember(key) && !root.isMember(key)) root[key] = config.unmodeledMembers[key];
    }
  }
  return root;
}

}  // namespace tessen
