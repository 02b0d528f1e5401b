/*
 * Tests that read HMD documents with HmdConfigurationFromJson and write them back with
 * HmdConfigurationToJson. They cover defaults, the EDID vendor and product encodings, the eye
 * range, device section rules, display and IPD members, what a controller leaves out, carried
 * unmodeled members and the messages for refused input. Most tests run a table of cases in a loop
 * under SCOPED_TRACE, so a failure names the input that caused it. Documents are built as text and
 * parsed by the json_test Parse helper, and written output is compared with JsonIs against
 * expected JSON text.
 */
#include "hmd/hmd_document.h"

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "base/testing/json_test_helpers.h"
#include "hmd/device_section.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {

using json_test::JsonIs;
using json_test::Parse;

// Reads a document that must be accepted: a refusal fails the calling test with the reader's error
// text attached, and the configuration comes back in whatever state the reader left it.
HmdConfiguration Read(const std::string& text) {
  HmdConfiguration config;
  std::string error;
  EXPECT_TRUE(HmdConfigurationFromJson(config, Parse(text), &error)) << error;
  return config;
}

// A minimal complete hmd document with `members` added.
std::string Hmd(const std::string& members) {
  // The device section gives both eye target sizes, one window and last_eye right, so both eye
  // records are read. An empty `members` adds no comma, which would otherwise make the text
  // invalid JSON.
  return R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 1440,
    "eye_target_height_in_pixels": 1600, "num_windows": 1, "last_eye": "eEYE_RIGHT"})" +
         (members.empty() ? "" : ", " + members) + "}";
}

// With no members at all the class reads as unknown, not the hmd that a reset gives (see the
// refusal test at the end), while the other members keep their defaults.
TEST(HmdDocumentTest, EmptyDocumentHasDefaultsAndClassUnknown) {
  const HmdConfiguration config = Read("{}");
  EXPECT_EQ(config.device_class, DeviceClass_Unknown);
  EXPECT_EQ(config.expected_controllers, 2u);
  EXPECT_EQ(config.device.render_target_scale, 1.4f);
  EXPECT_EQ(config.device.last_eye, eEYE_LEFT);
  EXPECT_EQ(config.ipdMinStep, -1.0f);
  EXPECT_FALSE(config.display_frequency_present);
  EXPECT_EQ(config.display_frequency, 90.0f);
  EXPECT_EQ(config.eyes[0].intrinsics.m[4], 1.0f);
  EXPECT_TRUE(config.unmodeledMembers.isNull());
  // Written back in the object layout, only the class remains, and an empty "imu" that keeps
  // the layout.
  HmdConfiguration written = config;
  written.documentStyle = 1;
  EXPECT_TRUE(JsonIs(HmdConfigurationToJson(written), R"({"device_class": "unknown", "imu": {}})"));
}

TEST(HmdDocumentTest, EdidVendorLettersAndProductHex) {
  // The EDID header stores the manufacturer "SAM" as the bytes 4C 2D; read little-endian that
  // is 0x2D4C.
  EXPECT_EQ(EdidVendorFromLetters("SAM"), 0x2D4Cu);
  // Each case reads one EDID member, checks the stored number, then writes it in style 2 and style
  // 0. A null writtenStyled marks the cases whose stored value is 0, which the styled writer
  // leaves out.
  struct Case {
    const char* member;  // value of "direct_mode_edid_vid" or "direct_mode_edid_pid"
    bool vendor;
    uint32_t value;
    const char* writtenStyled;  // as written with documentStyle 2
  };
  // Strings follow the letter or hex rules, and plain numbers are stored as given: 17156 is
  // 0x4304, so it writes back as "ABC", and 6699 is 0x1A2B. Lower-case letters come back
  // upper-cased, and hex is padded to four digits ("0x1F" -> "001F"). "ABCD" (wrong length),
  // "12345" (five characters) and "zz" (no hex digit) all give 0.
  const Case cases[] = {
      {R"("ABC")", true, 0x4304, R"("ABC")"},
      {R"("abc")", true, 0x4304, R"("ABC")"},
      {R"("ABCD")", true, 0, nullptr},
      {"17156", true, 17156, R"("ABC")"},
      {R"("1a2b")", false, 6699, R"("1A2B")"},
      {R"("0x1F")", false, 0x1F, R"("001F")"},
      {R"("7")", false, 7, R"("0007")"},
      {R"("12345")", false, 0, nullptr},
      {R"("zz")", false, 0, nullptr},
      {"6699", false, 6699, R"("1A2B")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const char* key = c.vendor ? "direct_mode_edid_vid" : "direct_mode_edid_pid";
    HmdConfiguration config = Read(Hmd(std::string("\"") + key + "\": " + c.member));
    EXPECT_EQ(c.vendor ? config.direct_mode_edid_vid : config.direct_mode_edid_pid, c.value);
    // Style 2 writes the vendor as its three letters and the product as four upper-case hex
    // digits; style 0 writes both as plain decimal numbers, as the last check of the loop shows.
    config.documentStyle = 2;
    const Json::Value styled = HmdConfigurationToJson(config);
    config.documentStyle = 0;
    const Json::Value flat = HmdConfigurationToJson(config);
    // For a zero value only the absence from the styled output is checked; the flat form is not
    // looked at.
    if (!c.writtenStyled) {
      EXPECT_FALSE(styled.isMember(key));
      continue;
    }
    EXPECT_TRUE(JsonIs(styled[key], c.writtenStyled));
    EXPECT_TRUE(JsonIs(flat[key], std::to_string(c.value)));
  }
}

TEST(HmdDocumentTest, EyeRangeSelectsRecordsAndEdidStrings) {
  // The arrays in the document hold three elements, so each case can tell from the serial suffix
  // which element an eye record was taken from.
  struct Case {
    const char* firstLast;
    bool left, right;        // which eyes were read from the document
    int rightElement;        // element that eye 1 came from
    const char* writtenLast;
  };
  // Records are taken in order from element 0 for the eyes first_eye..last_eye. A first_eye of
  // "eEYE_R" reads only the right eye, from element 0; the default left first with a right last
  // puts the right eye at element 1. A null first_eye keeps the default left, and a reversed range
  // reads no eye and writes last_eye as left.
  const Case cases[] = {
      {R"("first_eye": "eEYE_R", "last_eye": "eEYE_RIGHT")", false, true, 0, "eEYE_RIGHT"},
      {R"("first_eye": "eeye_left")", true, false, 0, "eEYE_LEFT"},
      {R"("last_eye": "eEYE_R")", true, true, 1, "eEYE_RIGHT"},
      {R"("last_eye": "eNUM_EYES")", true, true, 1, "eEYE_RIGHT"},  // clipped to the two eyes
      {R"("first_eye": "eNUM_EYES", "last_eye": "eNUM_EYES")", false, true, 0, "eEYE_RIGHT"},
      {R"("first_eye": "eEYE_RIGHT", "last_eye": "eEYE_LEFT")", false, false, 0, "eEYE_LEFT"},
      {R"("first_eye": null, "last_eye": "eEYE_R")", true, true, 1, "eEYE_RIGHT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLast);
    // The two-window section matters for the EDID check below, where a missing right string
    // repeats the left one.
    const HmdConfiguration config = Read(std::string(R"({"device_class": "hmd", "device": {"num_windows": 2, )") +
                                         c.firstLast + R"(},
        "display_edid": ["E0", "E1", "E2"],
        "tracking_to_eye_transform": [{"display_serial_number": "S0"}, {"display_serial_number": "S1"},
                                      {"display_serial_number": "S2"}]})");
    const std::string rightSerial = "S" + std::to_string(c.rightElement);
    EXPECT_EQ(config.eyes[0].display_serial_number, c.left ? "S0" : "");
    EXPECT_EQ(config.eyes[1].display_serial_number, c.right ? rightSerial : "");
    EXPECT_EQ(config.display_edid[0], c.left ? "E0" : "");
    // Two windows: a missing right EDID string repeats the left one.
    EXPECT_EQ(config.display_edid[1], c.right ? "E" + std::to_string(c.rightElement) : config.display_edid[0]);
    // In every case here the writer emits one transform record and one EDID string per eye read,
    // so both arrays have the same length.
    const Json::Value written = HmdConfigurationToJson(config);
    EXPECT_EQ(written["device"]["last_eye"].asString(), c.writtenLast);
    EXPECT_EQ(written["tracking_to_eye_transform"].size(), (c.left ? 1u : 0u) + (c.right ? 1u : 0u));
    EXPECT_EQ(written["display_edid"].size(), written["tracking_to_eye_transform"].size());
  }
}

TEST(HmdDocumentTest, EyeNamesAndUnnamedValue) {
  // LookupEye ignores case and accepts aliases such as EEYE_FIRST and eEYE_R, and the count value
  // eNUM_EYES. A correct name with a trailing space is refused.
  Eye eye = eEYE_RIGHT;
  EXPECT_TRUE(LookupEye("EEYE_FIRST", &eye));
  EXPECT_EQ(eye, eEYE_LEFT);
  EXPECT_TRUE(LookupEye("eEYE_R", &eye));
  EXPECT_EQ(eye, eEYE_RIGHT);
  EXPECT_TRUE(LookupEye("eNUM_EYES", &eye));
  EXPECT_EQ(eye, eNUM_EYES);
  EXPECT_FALSE(LookupEye("eEYE_RIGHT ", &eye));
  EXPECT_EQ(eye, eNUM_EYES) << "left as it was";
  std::string logged;
  // The listener captures the local string by reference, so it is removed right after the one call
  // that should log, before the checks read the string.
  const int handle = AddLogListener([&](int, const std::string& text) { logged += text; });
  // A value outside the named eyes gives "Unknown" and logs a message naming the value and
  // stereo_setup.
  EXPECT_STREQ(EyeName(static_cast<Eye>(7)), "Unknown");
  RemoveLogListener(handle);
  EXPECT_NE(logged.find("Missing String for Eye (7)"), std::string::npos) << logged;
  EXPECT_NE(logged.find("stereo_setup"), std::string::npos) << logged;
}

TEST(HmdDocumentTest, DeviceSectionRules) {
  struct Case {
    const char* device;
    int hiddenAreaMesh;
    const char* written;
  };
  // hidden_area_mesh 9 and -2 both read as 1, while 6 is kept. Members at their defaults, such as
  // render_target_scale 1.4, a zero mesh and an all-zero blue shift, are left out of the written
  // section. first_eye and last_eye appear in each written form, both left here.
  const Case cases[] = {
      {R"({"hidden_area_mesh": 9})", 1, R"({"first_eye": "eEYE_LEFT", "last_eye": "eEYE_LEFT", "hidden_area_mesh": 1})"},
      {R"({"hidden_area_mesh": -2})", 1, nullptr},
      {R"({"hidden_area_mesh": 6, "render_target_scale": 1.4})", 6,
       R"({"first_eye": "eEYE_LEFT", "last_eye": "eEYE_LEFT", "hidden_area_mesh": 6})"},
      {R"({"subpixel_shift_red_in_pixels": [0, -0.5], "subpixel_shift_blue_in_pixels": [0, 0],
           "render_target_scale": 2, "num_windows": 1})",
       0,
       R"({"first_eye": "eEYE_LEFT", "last_eye": "eEYE_LEFT", "num_windows": 1,
           "subpixel_shift_red_in_pixels": [0, -0.5], "render_target_scale": 2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    DeviceSection section;
    std::string error;
    ASSERT_TRUE(ReadDeviceSection(section, Parse(c.device), &error)) << error;
    EXPECT_EQ(section.hidden_area_mesh, c.hiddenAreaMesh);
    if (c.written) {
      EXPECT_TRUE(JsonIs(WriteDeviceSection(section), c.written));
    }
  }
  // Eye target sizes alone do not make a section complete; num_windows must be set too, and a
  // negative height makes it incomplete again.
  DeviceSection section;
  section.eye_target_width_in_pixels = section.eye_target_height_in_pixels = 10;
  EXPECT_FALSE(IsDeviceSectionComplete(section));
  section.num_windows = 1;
  EXPECT_TRUE(IsDeviceSectionComplete(section));
  section.eye_target_height_in_pixels = -10;
  EXPECT_FALSE(IsDeviceSectionComplete(section));
}

TEST(HmdDocumentTest, DisplayMembers) {
  HmdConfiguration config = Read(Hmd(R"(
      "display_color_mult": [[0, 0, 0], [0.5, 0.5, 0.5]],
      "display_frequency": 90, "display_hdr10": true,
      "display_edid": ["X"],
      "display_mc": {"type": 2, "offset": 0.25, "scale": 1.5, "left": "l.png", "right": "r.png"},
      "display_gc": {"black_clamp": 0.125},
      "dsc_version": 1, "dsc_slices": 4, "dsc_bppx16": 128,
      "resource_root": "Velmora_HMD", "expected_bases": 0,
      "proximity": {"enable": false}, "eye_tracking": {"supported": 1},
      "display_usb_protocol": "dp", "display_usb_vid": 65537,
      "audio_playback_device_vid": 1, "audio_playback_device_pid": 0,
      "audio_recording_device_vid": 2, "audio_recording_device_pid": 3)"));
  // An all-zero color-multiplier row reads as the default 1s, while the non-zero row is kept as
  // given.
  EXPECT_EQ(config.display_color_mult[0][1], 1.0f);
  EXPECT_EQ(config.display_color_mult[1][1], 0.5f);
  // resource_root is lower-cased on reading.
  EXPECT_EQ(config.resource_root, "velmora_hmd");
  // 65537 is 0x10001, so keeping its low 16 bits leaves 1.
  EXPECT_EQ(config.display_usb_vid, 1);  // kept in 16 bits
  EXPECT_EQ(config.display_edid[1], "");  // one window: no right EDID string

  const Json::Value written = HmdConfigurationToJson(config);
  EXPECT_TRUE(JsonIs(written["display_color_mult"], "[[1, 1, 1], [0.5, 0.5, 0.5]]"));
  EXPECT_TRUE(JsonIs(written["display_frequency"], "90"));  // present, so written though default
  // With both eyes in range, the EDID array is written with one string per eye, the empty right
  // one included.
  EXPECT_TRUE(JsonIs(written["display_edid"], R"(["X", ""])"));
  EXPECT_TRUE(JsonIs(written["display_gc"], R"({"black_clamp": 0.125})"));
  EXPECT_TRUE(JsonIs(written["display_mc"], R"({"type": 2, "offset": 0.25, "scale": 1.5, "left": "l.png", "right": "r.png"})"));
  EXPECT_TRUE(JsonIs(written["dsc_bppx16"], "128"));
  EXPECT_EQ(written["resource_root"].asString(), "velmora_hmd");
  // 0 is written too: left out, it would read back as the default 2.
  EXPECT_TRUE(JsonIs(written["expected_bases"], "0"));
  EXPECT_TRUE(JsonIs(written["expected_controllers"], "2"));
  EXPECT_TRUE(JsonIs(written["proximity"], R"({"enable": false})"));
  // A supported value of 1 is accepted on reading and written back as the boolean true.
  EXPECT_TRUE(JsonIs(written["eye_tracking"], R"({"supported": true})"));
  EXPECT_TRUE(JsonIs(written["display_usb_vid"], "1"));
  EXPECT_FALSE(written.isMember("audio_playback_device_vid"));  // the pair needs both ids
  EXPECT_TRUE(JsonIs(written["audio_recording_device_pid"], "3"));
  EXPECT_TRUE(JsonIs(written["display_hdr10"], "true"));
  // Absent from the input, display_multiframerate is not written.
  EXPECT_FALSE(written.isMember("display_multiframerate"));
}

TEST(HmdDocumentTest, IpdFormsFollowDocumentStyleAndRange) {
  struct Case {
    const char* members;
    int style;
    const char* ipd;          // written "ipd", or nullptr when left out
    const char* minimumStep;  // written "minimum_ipd_step", or nullptr
  };
  // In style 0, minimum_ipd_step is written even at its default of -1, and a stored 0.0005 comes
  // out as that float's exact double value; style 2 leaves the member out. An ipd object is
  // written back with the members it was read with.
  const Case cases[] = {
      {"", 0, nullptr, "-1"},
      {R"("minimum_ipd_step": 0.0005)", 0, nullptr, "0.0005000000237487257"},
      {"", 2, nullptr, nullptr},
      {R"("ipd": {"low_mm": 58, "high_mm": 72, "enable": true, "minstep_mm": 0.5, "default_mm": 63})", 0,
       R"({"low_mm": 58, "high_mm": 72, "enable": true, "minstep_mm": 0.5, "default_mm": 63})", nullptr},
      {R"("ipd": {"default_mm": 63})", 2, R"({"default_mm": 63})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    HmdConfiguration config = Read(Hmd(c.members));
    config.documentStyle = c.style;
    const Json::Value written = HmdConfigurationToJson(config);
    if (c.ipd) {
      EXPECT_TRUE(JsonIs(written["ipd"], c.ipd));
    } else {
      EXPECT_FALSE(written.isMember("ipd"));
    }
    if (c.minimumStep) {
      EXPECT_TRUE(JsonIs(written["minimum_ipd_step"], c.minimumStep));
    } else {
      EXPECT_FALSE(written.isMember("minimum_ipd_step"));
    }
  }
  // Reading any ipd object sets ipdMinStep to -0.001 even without minstep_mm, unlike the -1 of a
  // document with no ipd.
  EXPECT_FLOAT_EQ(Read(Hmd(R"("ipd": {"high_mm": 70})")).ipdMinStep, -0.001f);
}

TEST(HmdDocumentTest, ControllerOmitsHmdOnlyMembers) {
  // Once the class is switched to controller, the hmd-only members read here are dropped, and so
  // is the device section. What remains is the class, the layout's empty imu object, manufacturer
  // and tracking_camera_unique_id.
  HmdConfiguration config = Read(Hmd(R"("display_frequency": 120, "display_edid": ["X"], "manufacturer": "M",
      "tracking_to_eye_transform": [{"undistort_r2_cutoff": 2}], "display_hdr10": true,
      "tracking_camera_unique_id": 9, "ipd": {"high_mm": 70})"));
  config.device_class = DeviceClass_Controller;
  config.documentStyle = 1;  // no top-level IMU members
  EXPECT_TRUE(JsonIs(HmdConfigurationToJson(config), R"({"device_class": "controller", "imu": {}, "manufacturer": "M",
                                                          "tracking_camera_unique_id": 9})"));
}

TEST(HmdDocumentTest, UnmodeledMembersAreCarriedThroughAndModeledOnesAreNot) {
  // lighthouse_config and x_vendor are not modeled keys, so they are carried verbatim. imu,
  // tracked_camera1, dual_extrinsics and gyro_scale are modeled, so none of them ends up in
  // unmodeledMembers.
  HmdConfiguration config = Read(Hmd(R"("lighthouse_config": {"modelID": 3, "list": [1, 2]}, "x_vendor": "v",
      "imu": {"gyro_bias": [0, 0, 0]}, "tracked_camera1": {}, "dual_extrinsics": {}, "gyro_scale": [1, 1, 1])"));
  EXPECT_TRUE(JsonIs(config.unmodeledMembers, R"({"lighthouse_config": {"modelID": 3, "list": [1, 2]}, "x_vendor": "v"})"));
  const Json::Value written = HmdConfigurationToJson(config);
  EXPECT_TRUE(JsonIs(written["lighthouse_config"], R"({"modelID": 3, "list": [1, 2]})"));
  EXPECT_EQ(written["x_vendor"].asString(), "v");
  // Given empty here, these modeled camera and extrinsics members are not written.
  EXPECT_FALSE(written.isMember("tracked_camera1"));
  EXPECT_FALSE(written.isMember("dual_extrinsics"));

  // Put in by hand, a modeled key or one the writer already wrote is never taken from them.
  config.unmodeledMembers["device_class"] = "controller";
  config.unmodeledMembers["revision"] = 99;
  // At its default of 0 the revision is left out of the output, and the carried 99 does not take
  // its place.
  config.revision = 0;
  const Json::Value again = HmdConfigurationToJson(config);
  EXPECT_EQ(again["device_class"].asString(), "hmd");
  EXPECT_FALSE(again.isMember("revision"));
}

TEST(HmdDocumentTest, WrongTypesAreRefusedAndLeaveTheConfigurationReset) {
  struct Case {
    const char* document;
    const char* error;
  };
  // Each message names the member by its path, with keys quoted and array indices in brackets;
  // some add a range, the expected types or a suggested spelling. 1e39, -4e38 and 1e300 lie
  // outside the 32-bit float range of about ±3.4e38.
  const Case cases[] = {
      {"[1, 2]", "the document is not an object"},
      {"7", "the document is not an object"},
      {R"({"revision": -1})", "\"revision\" is not a whole number from 0 to 4294967295"},
      {R"({"revision": "7"})", "\"revision\" is not an unsigned integer"},
      {R"({"revision": true})", "\"revision\" is not an unsigned integer"},
      {R"({"seconds_from_vsync_to_photons": 1e300})", "\"seconds_from_vsync_to_photons\" is too large for a 32-bit float"},
      {R"({"device_class": 1})", "\"device_class\" is not a string"},
      {R"({"device": []})", "\"device\" is not an object"},
      {R"({"device": {"num_windows": 1.5}})", "\"device\".\"num_windows\" is not a whole number in the 32-bit range"},
      {R"({"device": {"last_eye": 1}})", "\"device\".\"last_eye\" is not a string"},
      // A name that is no eye's: read as the left eye, it would drop the right eye's record.
      {R"({"device": {"last_eye": "eEYE_RIGTH"}})",
       "\"device\".\"last_eye\" is \"eEYE_RIGTH\", which names no eye; did you mean \"eEYE_RIGHT\"?"},
      {R"({"device": {"first_eye": "nonsense"}})",
       "\"device\".\"first_eye\" is \"nonsense\", which names no eye (eEYE_LEFT or eEYE_RIGHT)"},
      {R"({"device": {"first_eye": ""}})", "\"device\".\"first_eye\" is \"\", which names no eye (eEYE_LEFT or eEYE_RIGHT)"},
      {R"({"device": {"subpixel_shift_red_in_pixels": [0, "1"]}})",
       "\"device\".\"subpixel_shift_red_in_pixels\"[1] is not a number"},
      {R"({"device": {"last_eye": "eEYE_RIGHT"}, "tracking_to_eye_transform": {"0": {}}})",
       "\"tracking_to_eye_transform\" is not an array"},
      {R"({"device": {"last_eye": "eEYE_RIGHT"}, "tracking_to_eye_transform": [{}, {"undistort_r2_cutoff": "x"}]})",
       "\"tracking_to_eye_transform\"[1].\"undistort_r2_cutoff\" is not a number"},
      {R"({"tracking_to_eye_transform": [{"scanout_scaling": {"red_src": 0.5}}]})",
       "\"tracking_to_eye_transform\"[0].\"scanout_scaling\".\"red_src\" is neither an array nor a whole number"},
      {R"({"tracking_to_eye_transform": [{"distortion": {"coeffs": {}}}]})",
       "\"tracking_to_eye_transform\"[0].\"distortion\".\"coeffs\" is not an array"},
      {R"({"display_edid": "X"})", "\"display_edid\" is not an array"},
      {R"({"display_color_mult": [[1, 1, 1], 5]})", "\"display_color_mult\"[1] is not an array"},
      {R"({"display_mc": {"left": 5}})", "\"display_mc\".\"left\" is not a string"},
      {R"({"display_frequency": [90]})", "\"display_frequency\" is not a number"},
      {R"({"display_hdr10": "yes"})", "\"display_hdr10\" is not a boolean"},
      {R"({"direct_mode_edid_vid": -3})", "\"direct_mode_edid_vid\" is not a whole number from 0 to 4294967295"},
      {R"({"ipd": {"high_mm": "70"}})", "\"ipd\".\"high_mm\" is not a number"},
      {R"({"ipd": 65})", "\"ipd\" is not an object"},
      {R"({"proximity": true})", "\"proximity\" is not an object"},
      {R"({"eye_tracking": {"supported": []}})", "\"eye_tracking\".\"supported\" is not a boolean"},
      {R"({"audio_playback_device_name": {}})", "\"audio_playback_device_name\" is not a string"},
      // Names and values that would not survive a save and a load.
      {"{\"device_class\\u0000note\": \"x\", \"device_class\": \"hmd\"}",
       "\"device_class\\u0000note\" has a NUL character in its name"},
      {R"({"firmware_config": {"build": [{"a\u0000b": 1}]}})",
       "\"firmware_config\".\"build\"[0].\"a\\u0000b\" has a NUL character in its name"},
      {R"({"gyro_bias": [1e39, 0, 0]})", "\"gyro_bias\"[0] is too large for a 32-bit float"},
      {R"({"trackref_from_imu": [0, 0, 0, 1, 0, -4e38, 0]})",
       "\"trackref_from_imu\"[5] is too large for a 32-bit float"},
      {R"({"ipd": {"high_mm": 1e300}})", "\"ipd\".\"high_mm\" is too large for a 32-bit float"},
      {R"({"farolt_config": {"modelPoints": [[0, 0, 1e39]], "modelNormals": [[0, 0, 1]]}})",
       "\"farolt_config\".\"modelPoints\"[0][2] is too large for a 32-bit float"},
      // The tracking reader's own messages come through unchanged.
      {R"({"revision": 2, "tracked_cameras": [{}, {"intrinsics": {"width": "w"}}]})",
       "\"tracked_cameras\"[1].\"intrinsics\".\"width\" is not an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // Values set before the read show that a refusal resets the configuration: revision back to 0,
    // manufacturer emptied and the class hmd. This holds even for documents refused before any
    // member is read.
    HmdConfiguration config;
    config.revision = 3;
    config.manufacturer = "before";
    std::string error;
    EXPECT_FALSE(HmdConfigurationFromJson(config, Parse(c.document), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(config.revision, 0u);
    EXPECT_EQ(config.manufacturer, "");
    EXPECT_EQ(config.device_class, DeviceClass_Hmd);
  }
}

}  // namespace

}  // namespace tessen
