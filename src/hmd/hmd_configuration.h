// The HMD file in memory. A default-constructed configuration holds the values of a reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "hmd/eye_calibration.h"
#include "hmd/tracking_members.h"

namespace tessen {

enum Eye : int32_t { eEYE_LEFT = 0, eEYE_RIGHT = 1, eNUM_EYES = 2 };

enum DeviceClass : int32_t {
  DeviceClass_Unknown = 0,
  DeviceClass_Hmd = 1,
  DeviceClass_Controller = 2,
  DeviceClass_GenericTracker = 3,
  DeviceClass_TrackingReference = 4,
};

struct DeviceSection {
  int32_t eye_target_width_in_pixels = 0;
  int32_t eye_target_height_in_pixels = 0;
  int32_t num_windows = 0;
  Eye first_eye = eEYE_LEFT;
  Eye last_eye = eEYE_LEFT;
  float subpixel_shift_red_in_pixels[2] = {0, 0};
  float subpixel_shift_blue_in_pixels[2] = {0, 0};
  int32_t hidden_area_mesh = 0;
  float render_target_scale = 1.4f;
};

struct DisplayMc {
  int32_t type = 0;
  float offset = 0.0f;
  float scale = 0.0f;
  std::string left;
  std::string right;
};

struct DisplayGc {
  float black_clamp = 0.0f;
  int32_t type = 0;
  float offset = 0.0f;
  float scale = 0.0f;
  float prescale = 1.0f;
  std::string image;
};

struct HmdConfiguration {
  uint32_t revision = 0;
  DeviceClass device_class = DeviceClass_Hmd;
  int32_t documentStyle = 2;
  uint32_t device_vid = 0;
  uint32_t device_pid = 0;
  std::string device_serial_number;
  std::string device_serial_number_quorin;
  std::string render_model;
  std::string manufacturer;
  std::string model_number;
  std::string attached_device_id;
  std::string required_peer_driver;

  DeviceSection device;
  EyeCalibration eyes[2];  // eye 0 left, eye 1 right
  std::string display_edid[2];

  uint32_t direct_mode_edid_vid = 0;
  uint32_t direct_mode_edid_pid = 0;
  float display_color_mult[2][3] = {{1, 1, 1}, {1, 1, 1}};
  bool display_color_mult_present = false;
  float seconds_from_vsync_to_photons = 0.0f;
  float seconds_from_photons_to_vblank = 0.0f;
  float display_frequency = 90.0f;
  bool display_frequency_present = false;
  bool display_hdr10 = false;
  bool display_multiframerate = false;
  DisplayMc display_mc;
  DisplayGc display_gc;
  uint32_t dsc_version = 0;
  uint32_t dsc_slices = 0;
  uint32_t dsc_bppx16 = 0;
  std::string tracking_camera_intrinsics;
  uint32_t tracking_camera_unique_id = 0;
  bool parallel_render_cameras = false;
  bool parallel_render_cameras_present = false;
  std::string tracked_controller_role;
  std::string resource_root;
  std::string input_profile;
  std::string registered_device_type_prefix;
  std::string display_usb_protocol;
  Json::Value firmware_config;  // held as read; null when absent
  Json::Value mfg_build_info;
  uint32_t expected_controllers = 2;
  uint32_t expected_bases = 2;
  uint16_t display_usb_vid = 0;
  uint16_t display_usb_pid = 0;
  float ipdLow = 0.0f;
  float ipdHigh = 0.0f;
  float ipdMinStep = -1.0f;
  float ipdDefault = 0.0f;
  bool ipdEnable = false;
  bool proximityEnable = false;
  bool proximity_present = false;
  uint16_t audio_playback_device_vid = 0;
  uint16_t audio_playback_device_pid = 0;
  uint16_t audio_recording_device_vid = 0;
  uint16_t audio_recording_device_pid = 0;
  std::string audio_playback_device_name;
  std::string audio_recording_device_name;
  bool eyeTrackingSupported = false;

  // Tracking members.
  TrackingPose trackref_from_imu;
  TrackingPose trackref_from_head;
  ImuCalibration imuCalibration;
  std::vector<TrackedCamera> trackedCameras;
  std::vector<std::string> ispDrivers;
  FaroltConfig faroltConfig;

  // Top-level members of the document that this record does not model, carried through a
  // load and save unchanged so that a calibration never drops data from a headset's file.
  Json::Value unmodeledMembers;
};

// Reads, parses and checks the HMD file. False on failure, with `error` holding the reason
// (one or more lines) that LoadHmdConfigurationSayingWhy quotes, such as
// "file is empty or does not exist". `warnings`, when given, receives a line per member that
// looks like a misspelt known one (MemberTypoWarnings, hmd/member_typos.h); such members are
// otherwise ignored.
bool LoadHmdConfiguration(HmdConfiguration& config, const std::string& path, std::string* error,
                          std::vector<std::string>* warnings = nullptr);

// The opening of every operation that reads an HMD file: prints "Reading HMD configuration
// from:  <path>", loads the file (LoadHmdConfigurationSayingWhy) and, when asked, applies
// ApplyVelmoraScanoutDefaults. Operations call this rather than LoadHmdConfiguration so that
// users are always told why a file was refused.
bool ReadHmdConfigurationForOperation(HmdConfiguration& config, const std::string& path, bool addVelmoraDefaults,
                                      std::string* error);

// The load without the "Reading HMD configuration" line, for an operation that announces its
// inputs in its own words (the calibration solve). Prints the loader's typo warnings, one line
// each, before anything else. On failure `error` (base/error.h) is
// "ERROR:  Could not read HMD JSON file ( <path> )." followed by the loader's reason, each line
// on a line of its own indented by four spaces, for example
//     "device"."eye_target_width_in_pixels" is not an integer
bool LoadHmdConfigurationSayingWhy(HmdConfiguration& config, const std::string& path, std::string* error);

// True when both eyes' scan-out scaling is present (any component of `base` non-zero).
bool HasScanoutScaling(const HmdConfiguration& config);

// Fills in the Velmora headset's default scan-out scaling unless HasScanoutScaling.
void ApplyVelmoraScanoutDefaults(HmdConfiguration& config);

}  // namespace tessen
