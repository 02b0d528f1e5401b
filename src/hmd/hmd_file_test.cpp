/*
 * Tests the HMD file functions against files in a per-test temporary directory. They cover refused
 * loads, with their exact messages and what they leave in the record, and the wrapped message and
 * single printed line of the operation reader. They check that a byte-order mark, CRLF and
 * comments load like plain text. On the save side they cover the revision raise, the exact styled
 * output, and refusal of unsaveable records or failed writes without disturbing the previous file.
 * Round-trip tests require that anything that loads saves into text loading to the same record,
 * including drifting layouts and every number of the rich sample set to extreme values. A last
 * test loads the documented example and compares its scan-out scaling with the filled-in defaults.
 */
#include "hmd/hmd_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include <json/writer.h>

#include "base/file_io.h"
#include "base/testing/json_test_helpers.h"
#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "hmd/hmd_document.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

using json_test::JsonIs;
using json_test::Parse;
using json_test::SameJson;

// A minimal document that passes the device check (width, height and window count all above 0),
// with revision 7 and two eye entries that each set one member. Several tests compare a file's
// bytes to it, to show that a failed save left the file alone.
const char kSmallHmd[] =
    "{\n"
    "  \"device_class\": \"hmd\", \"revision\": 7, \"manufacturer\": \"Velmora\",\n"
    "  \"device\": {\"eye_target_width_in_pixels\": 1440, \"eye_target_height_in_pixels\": 1600,\n"
    "             \"num_windows\": 1, \"last_eye\": \"eEYE_RIGHT\"},\n"
    "  \"tracking_to_eye_transform\": [{\"undistort_r2_cutoff\": 2}, {\"grow_for_undistort\": 0.5}]\n"
    "}\n";

// Fixture in which each test gets its own temporary directory. Write creates a file there, Bytes
// reads a file back byte for byte, and Load requires a successful load that also clears the error.
class HmdFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Path(name);
    // Binary mode keeps the bytes as given, so CRLF and non-UTF-8 cases reach the loader
    // unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  HmdConfiguration Load(const std::string& path) {
    HmdConfiguration config;
    std::string error;
    EXPECT_TRUE(LoadHmdConfiguration(config, path, &error)) << error;
    // This checks the clearing, which LoadHmdConfiguration does only after it has found text.
    EXPECT_EQ(error, "");
    return config;
  }

  ScopedTempDir dir_{"tessen_hmd_file_"};
};

TEST_F(HmdFileTest, FailedLoadsSayWhy) {
  struct Case {
    const char* bytes;  // nullptr: no file at all
    const char* error;  // the whole message, or its start when it ends in '*'
    bool configReset;   // false: left as it was before the call
  };
  // Nesting this deep makes the JSON reader throw instead of returning an error, so the case
  // expects the exception message.
  const std::string deep(3000, '[');
  const Case cases[] = {
      {nullptr, "file is empty or does not exist", false},
      {"", "file is empty or does not exist", false},
      {"\xEF\xBB\xBF", "file is empty or does not exist", false},
      {R"({"device_class": "hmd", "revision": 5})",
       "missing values from \"device\" section: \"eye_target_width_in_pixels\", \"eye_target_height_in_pixels\", \"num_windows\" (each must "
       "be above 0)",
       true},
      {R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 1, "eye_target_height_in_pixels": 1,
           "num_windows": 0}})",
       "missing values from \"device\" section: \"num_windows\" (each must be above 0)", true},
      {R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 1, "eye_target_height_in_pixels": -1,
           "num_windows": 1}})",
       "missing values from \"device\" section: \"eye_target_height_in_pixels\" (each must be above 0)", true},
      {"{\"revision\": 5,\n \"manufacturer\" \"x\"}", "* Line 2, Column 17*", false},
      {deep.c_str(), "exception thrown in JSON library", false},
      {R"({"revision": 5, "manufacturer": 12})", "\"manufacturer\" is not a string", true},
      {R"({"revision": 5, "device": []})", "\"device\" is not an object", true},
      // Bytes the writer would not give back as they were read.
      {"{\"manufacturer\": \"M\", \"x_note\": \"con\xF0roll\"}", "\"x_note\" is not valid UTF-8", true},
      {"{\"manufacturer\": \"M\", \"x_\xFF\xFEss\": 3}", "the member name \"x_\\xFF\\xFEss\" is not valid UTF-8", true},
      {"{\"firmware_config\": {\"v\": [\"ok\", \"\xED\xA0\x80\"]}}",
       "\"firmware_config\".\"v\"[1] is not valid UTF-8", true},
      {"{\"manufacturer\": \"\xC0\xAF\"}", "\"manufacturer\" is not valid UTF-8", true},
      // Other documents of the project are not HMD documents.
      {R"({"resolution": [64, 64], "dots": [[1, 2]]})",
       "not an HMD document: no \"device\" member, nor any other an HMD document has (it has \"dots\", "
       "\"resolution\")",
       true},
      {R"({"columns": 2, "rows": 2, "display_width_in_pixels": 8, "display_height_in_pixels": 8, "eyes": []})",
       "not an HMD document: no \"device\" member, nor any other an HMD document has (it has \"columns\", "
       "\"display_height_in_pixels\", \"display_width_in_pixels\", ...)",
       true},
  };
  // i counts only cases that have bytes, so each written case gets its own file name.
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The nullptr case uses a name that is never written, so the file is absent.
    const std::string path = c.bytes ? Write("case" + std::to_string(i++) + ".json", c.bytes) : dir_.Path("none.json");
    HmdConfiguration config;
    // The record and the error are both seeded, so the checks below can tell whether the call
    // reset the record and whether it replaced the message.
    config.manufacturer = "before";
    std::string error = "stale";
    EXPECT_FALSE(LoadHmdConfiguration(config, path, &error));
    const std::string expected = c.error;
    if (expected.back() == '*') {
      EXPECT_EQ(error.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << error;
    } else {
      EXPECT_EQ(error, expected);
    }
    // Syntax errors, exceptions and missing files leave "before". Wrong member types, bad UTF-8,
    // foreign documents and an incomplete device section reset the record.
    EXPECT_EQ(config.manufacturer, c.configReset ? "" : "before");
    // The revision is 0 even for documents holding "revision": 5, because either nothing was
    // filled or the record was reset.
    EXPECT_EQ(config.revision, 0u);
  }
}

// An operation's reading gives the whole message, the loader's reason indented line by line
// under the error line; only the progress line is printed, and the printing form adds the rest.
TEST_F(HmdFileTest, ReadingForAnOperationGivesTheWholeMessage) {
  const std::string path = Write("broken.json", "{\"revision\": 5,\n \"manufacturer\" \"x\"}");
  HmdConfiguration config;
  std::string reason;
  // The expected message is built from the loader's own reason, indented as IndentedReason does,
  // so the test does not depend on the parser's wording.
  ASSERT_FALSE(LoadHmdConfiguration(config, path, &reason));
  std::string expected = "ERROR:  Could not read HMD JSON file ( " + path + " ).";
  std::istringstream reasonLines(reason);
  int lines = 0;
  for (std::string line; std::getline(reasonLines, line);) {
    if (line.empty()) continue;
    expected += "\n    " + line;
    ++lines;
  }
  // The parser message needs at least two lines, so the indentation of more than the first line is
  // exercised.
  ASSERT_GE(lines, 2) << "a parser message of several lines: " << reason;

  std::string error;
  testing::internal::CaptureStdout();
  // Defaults are off, and the load fails anyway, so nothing after the progress line is printed.
  EXPECT_FALSE(ReadHmdConfigurationForOperation(config, path, false, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading HMD configuration from:  " + path + "\n");
  EXPECT_EQ(error, expected);
}

TEST_F(HmdFileTest, ByteOrderMarkCrLfAndCommentsLoadLikePlainText) {
  const HmdConfiguration plain = Load(Write("plain.json", kSmallHmd));
  EXPECT_EQ(plain.revision, 7u);
  EXPECT_EQ(plain.eyes[0].undistort_r2_cutoff, 2.0f);
  EXPECT_EQ(plain.eyes[1].grow_for_undistort, 0.5f);

  std::string crlf;
  // Every "\n" becomes "\r\n", so the whole document uses CRLF line ends.
  for (char ch : std::string(kSmallHmd)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string commented = kSmallHmd;
  // Comments are placed inside the object, before the "device" member, as well as before and after
  // the whole document.
  commented.insert(commented.find("\"device\""), "// per-eye display size\n  /* and the window count */ ");
  commented = "/* Velmora One */\n" + commented + "// end\n";
  // The CRLF variant also begins with the byte-order mark. Both variants must give the same record
  // as the plain text.
  for (const std::string& text : {"\xEF\xBB\xBF" + crlf, commented}) {
    SCOPED_TRACE(text);
    // The records are compared as the writer's JSON, so every member they hold takes part in the
    // comparison.
    EXPECT_TRUE(SameJson(HmdConfigurationToJson(Load(Write("variant.json", text))), HmdConfigurationToJson(plain)));
  }
}

TEST_F(HmdFileTest, SaveRaisesTheRevisionOfTheFileNotOfTheRecord) {
  struct Case {
    const char* revisionMember;
    unsigned saved;
  };
  // 7 saves as 8 and 0 as 1. An absent revision reads as 0 and so also saves as 1.
  const Case cases[] = {{R"("revision": 7,)", 8}, {R"("revision": 0,)", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revisionMember);
    const HmdConfiguration config = Load(Write("in.json", std::string("{") + c.revisionMember + R"("manufacturer": "M"})"));
    const std::string out = dir_.Path("out.json");
    // Saving the same record twice shows that the raise comes from the record, not from the file
    // already on disk.
    for (int time = 0; time < 2; ++time) {
      ASSERT_TRUE(SaveHmdConfiguration(config, out));
      EXPECT_EQ(Parse(ReadWholeFile(out))["revision"].asUInt(), c.saved) << "save " << time;
    }
    // Loading the output gives the raised revision back as the record's revision.
    EXPECT_EQ(Load(out).revision, c.saved);
  }
}

TEST_F(HmdFileTest, SavedTextIsStyledWithWidenedFloats) {
  HmdConfiguration config;
  // With documentStyle 1 the expected output holds an "imu" object, unlike the flat IMU members of
  // style 0 checked further on.
  config.documentStyle = 1;
  // Device values above 0, so the reload check inside the save passes.
  config.device.eye_target_width_in_pixels = 1;
  config.device.eye_target_height_in_pixels = 2;
  config.device.num_windows = 1;
  // 0.1f is not exact in binary. Widened to double it prints as 0.10000000149011612, which is the
  // float's exact value.
  config.eyes[0].undistort_r2_cutoff = 0.1f;
  config.eyes[0].scanout_scaling.base = {0, 0, 2160, 2160};
  const std::string path = dir_.Path("styled.json");
  ASSERT_TRUE(SaveHmdConfiguration(config, path));
  // Members appear in key order with three-space indentation, and short arrays stay on one line.
  // Defaults such as first_eye, expected_bases and display_edid appear although the test never set
  // them.
  EXPECT_EQ(Bytes(path),
            "{\n"
            "   \"device\" : {\n"
            "      \"eye_target_height_in_pixels\" : 2,\n"
            "      \"eye_target_width_in_pixels\" : 1,\n"
            "      \"first_eye\" : \"eEYE_LEFT\",\n"
            "      \"last_eye\" : \"eEYE_LEFT\",\n"
            "      \"num_windows\" : 1\n"
            "   },\n"
            "   \"device_class\" : \"hmd\",\n"
            "   \"display_edid\" : [ \"\" ],\n"
            "   \"expected_bases\" : 2,\n"
            "   \"expected_controllers\" : 2,\n"
            "   \"imu\" : {},\n"
            "   \"revision\" : 1,\n"
            "   \"tracking_to_eye_transform\" : [\n"
            "      {\n"
            "         \"display_serial_number\" : \"\",\n"
            "         \"scanout_scaling\" : {\n"
            "            \"base\" : [ 0, 0, 2160, 2160 ]\n"
            "         },\n"
            "         \"undistort_r2_cutoff\" : 0.10000000149011612\n"
            "      }\n"
            "   ]\n"
            "}\n");
}

// A document the loader would refuse is not saved, and the previous file stays.
TEST_F(HmdFileTest, SaveRefusesWhatTheLoaderWouldRefuse) {
  // Starts from a file on disk, so each refused save can be shown to leave its bytes as they were.
  const std::string path = Write("hmd.json", kSmallHmd);
  const HmdConfiguration loaded = Load(path);
  struct Case {
    std::function<void(HmdConfiguration&)> change;
    const char* error;
  };
  const Case cases[] = {
      {[](HmdConfiguration& c) { c.eyes[0].distortion.type = DISTORT_POLY3;
                                 c.eyes[0].distortion_red = c.eyes[0].distortion;
                                 c.eyes[0].distortion_red.r2max = HUGE_VAL; },
       "\"tracking_to_eye_transform\"[0].\"distortion_red\".\"r2max\" is not a finite number"},
      {[](HmdConfiguration& c) { c.eyes[1].undistort_r2_cutoff = std::nanf(""); },
       "\"tracking_to_eye_transform\"[1].\"undistort_r2_cutoff\" is not a finite number"},
      {[](HmdConfiguration& c) { c.device.num_windows = 0; },
       "the saved document would not load again: missing values from \"device\" section: \"num_windows\" (each must be above 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case changes one value of a fresh copy of the loaded record, so exactly one reason is
    // expected.
    HmdConfiguration config = loaded;
    c.change(config);
    std::string error;
    EXPECT_FALSE(SaveHmdConfiguration(config, path, &error));
    // The first two reasons come from the non-finite check and name the member path. The third
    // passes that check and is refused by the reload, with its reason after the "would not load
    // again" prefix.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Bytes(path), kSmallHmd);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(HmdFileTest, FailedSaveLeavesThePreviousFileIntact) {
  const std::string path = Write("hmd.json", kSmallHmd);
  HmdConfiguration config = Load(path);
  config.manufacturer = std::string(4000, 'x');  // a document well over the limit below

  // The parent directory does not exist, so the write fails even though the record passes the
  // reload check.
  EXPECT_FALSE(SaveHmdConfiguration(config, dir_.Path("missing/hmd.json")));

  // A file-size limit cuts the write short, for root too.
  {
    const ScopedFileSizeLimit limit(1024);
    // The limit ends with this scope, so writes made later in the test are not capped.
    EXPECT_FALSE(SaveHmdConfiguration(config, path));
  }
  // Neither failure changed hmd.json, and the directory holds only that one entry.
  EXPECT_EQ(Bytes(path), kSmallHmd);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);  // no temporary left
}

}  // namespace

namespace {

// Test data is found through TESSEN_SOURCE_DIR in the source tree, not through the working
// directory.
std::string TestData(const std::string& name) { return std::string(TESSEN_SOURCE_DIR) + "/src/hmd/testdata/" + name; }

// The record as the writer sees it, with the revision left out.
Json::Value RecordJson(HmdConfiguration config) {
  // The revision is zeroed because a save raises it every time, so a saved copy never matches on
  // it.
  config.revision = 0;
  return HmdConfigurationToJson(config);
}

TEST_F(HmdFileTest, RichDocumentSavesToItsDocumentedFormAndReadsBackTheSame) {
  const HmdConfiguration loaded = Load(TestData("rich_hmd.json"));
  // The rich sample uses the object layout, style 1.
  EXPECT_EQ(loaded.documentStyle, 1);
  const std::string saved = dir_.Path("saved.json");
  ASSERT_TRUE(SaveHmdConfiguration(loaded, saved));
  // The saved document is compared with the reference file rich_hmd_saved.json.
  EXPECT_TRUE(JsonIs(Parse(ReadWholeFile(saved)), ReadWholeFile(TestData("rich_hmd_saved.json"))));

  const HmdConfiguration reloaded = Load(saved);
  // 8 means the sample holds revision 7, raised once by the save.
  EXPECT_EQ(reloaded.revision, 8u);
  EXPECT_EQ(reloaded.documentStyle, loaded.documentStyle);
  EXPECT_TRUE(SameJson(RecordJson(reloaded), RecordJson(loaded)));
}

// The flat layout (style 0) and the multi-camera layout (style 2) are written back in their own form.
TEST_F(HmdFileTest, TrackingLayoutsAreWrittenBackInTheirOwnForm) {
  struct Case {
    const char* members;
    int style;
    const char* expectedMembers;  // the tracking and style-dependent members of the saved document
  };
  // Style 0: a flat trackref_from_imu. The save adds the flat IMU defaults and minimum_ipd_step
  // -1, and keeps the EDID IDs as numbers.
  const Case cases[] = {
      {R"("trackref_from_imu": [0, 0, 0, 1, 0, 0, 0.25], "direct_mode_edid_vid": 17156, "direct_mode_edid_pid": 6699)",
       0,
       R"({"trackref_from_imu": [0, 0, 0, 1, 0, 0, 0.25], "gyro_bias": [0, 0, 0], "gyro_scale": [1, 1, 1],
           "acc_bias": [0, 0, 0], "acc_scale": [1, 1, 1], "minimum_ipd_step": -1,
           "direct_mode_edid_vid": 17156, "direct_mode_edid_pid": 6699})"},
      {R"("tracked_camera": {"head_from_camera": [0, 0, 0, 1, 0, 0, 0]},
          "second_tracked_camera": {"extrinsics": {"position": [0.5, 0, 0], "plus_x": [1, 0, 0], "plus_z": [0, 0, 1]}},
          "direct_mode_edid_vid": "ABC", "direct_mode_edid_pid": "1a2b")",
       2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string text = std::string(R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": 4,
        "eye_target_height_in_pixels": 4, "num_windows": 1}, )") + c.members + "}";
    const HmdConfiguration loaded = Load(Write("in.json", text));
    EXPECT_EQ(loaded.documentStyle, c.style);
    const std::string saved = dir_.Path("saved.json");
    ASSERT_TRUE(SaveHmdConfiguration(loaded, saved));
    const Json::Value written = Parse(ReadWholeFile(saved));
    // Only the listed members are checked, so the rest of the saved document may differ without
    // failing this case.
    if (c.expectedMembers) {
      const Json::Value expected = Parse(c.expectedMembers);
      for (const std::string& key : expected.getMemberNames()) {
        // toStyledString turns the expected value back into text for JsonIs.
        EXPECT_TRUE(JsonIs(written[key], expected[key].toStyledString())) << key;
      }
    } else {
      ASSERT_EQ(written["tracked_cameras"].size(), 2u);
      EXPECT_EQ(written["tracked_cameras"][0]["name"].asString(), "left");
      EXPECT_EQ(written["tracked_cameras"][1]["name"].asString(), "right");
      EXPECT_TRUE(JsonIs(written["tracked_cameras"][1]["extrinsics"]["position"], "[0.5, 0, 0]"));
      // An identity "head_from_camera" without angles places the camera at its default offset.
      EXPECT_TRUE(JsonIs(written["tracked_cameras"][0]["extrinsics"]["position"],
                         "[0.032522380352020264, 0, -0.05000000074505806]"));
      EXPECT_EQ(written["direct_mode_edid_vid"].asString(), "ABC");
      EXPECT_EQ(written["direct_mode_edid_pid"].asString(), "1A2B");
      // The old single-camera members are not written next to the array.
      EXPECT_FALSE(written.isMember("tracked_camera") || written.isMember("second_tracked_camera"));
    }
    const HmdConfiguration reloaded = Load(saved);
    EXPECT_EQ(reloaded.documentStyle, c.style);
    // A pose given by axes is kept as a single-precision quaternion and written back as axes, so
    // axes that were not orthonormal come back differing in their last bits.
    EXPECT_TRUE(SameJson(RecordJson(reloaded), RecordJson(loaded), 1e-6));
  }
}

// Invalid UTF-8 in a member the record does not model was escaped on save, so the saved
// document read back differently: it is refused at load, naming the member.
TEST_F(HmdFileTest, InvalidUtf8InAnUnknownMemberIsRefused) {
  HmdConfiguration config;
  std::string error;
  EXPECT_FALSE(LoadHmdConfiguration(config, TestData("hmd_invalid_utf8_member.json"), &error));
  // The message lacks the "the member name" form, so the bytes are in the value, as in the value
  // cases of FailedLoadsSayWhy.
  EXPECT_EQ(error, "\"device_clace_class\" is not valid UTF-8");
}

// Every document that loads must, once saved, load again to the same record. Besides the
// project's own documents, each number of the rich document in turn takes values at and beyond
// the limits of the types the record holds.
TEST_F(HmdFileTest, WhateverLoadsSavesIntoADocumentThatLoadsToTheSameRecord) {
  // Returns false only when the input itself is refused, which the sweep below counts. Any input
  // that parses must parse again after saving, keep its style, give the same record apart from the
  // revision, and save to identical text a second time.
  auto roundTrip = [](const std::string& text, const std::string& what) {
    HmdConfiguration loaded;
    std::string error;
    if (!ParseHmdDocument(loaded, text, &error)) return false;
    const std::string saved = HmdConfigurationToText(loaded);
    HmdConfiguration reloaded;
    EXPECT_TRUE(ParseHmdDocument(reloaded, saved, &error)) << what << ": " << error << "\n" << saved;
    EXPECT_EQ(reloaded.documentStyle, loaded.documentStyle) << what;
    EXPECT_TRUE(SameJson(RecordJson(reloaded), RecordJson(loaded)))
        << what << "\nsaved:\n" << saved << "\nsaved again:\n" << HmdConfigurationToText(reloaded);
    // The first save raised the revision. Copying the loaded one back makes the second save raise
    // from the same base, so the two texts can be compared.
    reloaded.revision = loaded.revision;
    EXPECT_EQ(HmdConfigurationToText(reloaded), saved) << what << ": the second save differs from the first";
    return true;
  };
  const std::string rich = ReadWholeFile(TestData("rich_hmd.json"));
  // The samples, the reference save, the shipped example, the small document and an empty object.
  // The empty object must parse because ParseHmdDocument does not run the device check.
  for (const std::string& text : {rich, ReadWholeFile(TestData("rich_hmd_saved.json")),
                                  ReadWholeFile(std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json"),
                                  std::string(kSmallHmd), std::string("{}")}) {
    // The first 60 characters label a failure.
    EXPECT_TRUE(roundTrip(text, text.substr(0, 60)));
  }

  // Documents whose saves drifted: the layout lost through "imu" and "head" holding only
  // defaults (EDID IDs then saved as numbers, the flat IMU members and "minimum_ipd_step"
  // added), rotations re-read in their last bits save after save, IDs whose letter or
  // hexadecimal form does not read back, one camera of the multi-camera layout.
  const std::string device = R"("device_class": "hmd", "device": {"eye_target_width_in_pixels": 4,
      "eye_target_height_in_pixels": 4, "num_windows": 1}, )";
  const char* const drifting[] = {
      R"("imu": {}, "direct_mode_edid_vid": "VLM", "direct_mode_edid_pid": "A2B1")",
      R"("head": {"plus_x": [1, 0, 0], "plus_z": [0, 0, 1]}, "direct_mode_edid_vid": "VLM")",
      R"("imu": {"unknown": 1}, "head": {"position": [0, 0, 0]}, "ipd": {"minstep_mm": 0.5})",
      R"("imu": {"position": [0.01, 0.02, 0.03], "plus_x": [0.36, 0.48, -0.8], "plus_z": [0.8, -0.6, 0]})",
      R"("imu": {"plus_x": [0.3, 0.2, 0.1], "plus_z": [-0.1, 0.2, -0.1]},
         "head": {"position": [1, 2, 3], "plus_x": [0.6, 0, 0.8], "plus_z": [-0.8, 0.0005, 0.6]})",
      R"("trackref_from_imu": [0.1, 0.2, 0.3, 0.9, 0, 0, 0.25], "head": {"position": [0, 0, 1]})",
      R"("trackref_from_head": [0.5, 0.5, 0.5, 0.5, 1, 1, 1], "imu": {"gyro_bias": [0, 0, 1]})",
      R"("imu": {}, "direct_mode_edid_vid": 65535, "direct_mode_edid_pid": 1193046)",
      R"("head": {}, "direct_mode_edid_vid": 32769)",
      R"("tracked_cameras": [{"name": "only", "extrinsics": {"position": [0, 0, 1], "plus_x": [0, 1, 0.001],
         "plus_z": [0.3, 0, 0.95]}}])",
      R"("second_tracked_camera": {"head_from_camera": [0.1, 0.2, 0.3, 0.4, 0, 0, 0]})",
      R"("tracked_camera": {"head_from_camera": [1, 0, 0, 1, 0.01, 0.02, 0.03]},
         "second_tracked_camera": {"yaw": 0.3}, "dual_extrinsics": {"rotation": [0.1, 0, 0, 0.99],
         "translation": [60, 1, 2]}, "imu": {"plus_x": [0, 1, 0], "plus_z": [1, 0, 0]})",
      R"("tracked_cameras": [{}, {"head_from_camera": [0, 0, 0, 2, 0, 0, 0]}, {"extrinsics": {"plus_z": [0, 0, 1]}}])",
  };
  for (const char* members : drifting) {
    // Each set of members is wrapped with a complete device section, so only the drifting members
    // vary.
    EXPECT_TRUE(roundTrip("{" + device + members + "}", members));
  }

  // The fuzzing finding behind the first of them: "imu" and "head" with only unknown members.
  // It also holds bytes that are not UTF-8, refused on their own; with those made plain it
  // keeps the object layout through a save.
  std::string finding = ReadWholeFile(TestData("hmd_style_lost_on_save.json"));
  HmdConfiguration notLoaded;
  std::string error;
  EXPECT_FALSE(ParseHmdDocument(notLoaded, finding, &error));
  // The member name is reported with its non-UTF-8 bytes escaped, so the message stays printable.
  EXPECT_EQ(error,
            "the member name \"device\".\"subpixel_shift_blue_in_p\\x97\\x87\\x9A\\x9Bs\" is not valid UTF-8");
  // Every byte at or above 0x80 becomes '?', removing all non-ASCII bytes and leaving the rest of
  // the document as it was.
  for (char& c : finding) c = static_cast<unsigned char>(c) >= 0x80 ? '?' : c;
  EXPECT_TRUE(roundTrip(finding, "hmd_style_lost_on_save.json made plain"));

  // The paths of every number in the document.
  const Json::Value document = Parse(rich);
  std::vector<std::vector<Json::Value>> paths;  // member names (strings) and indices (unsigned)
  std::function<void(const Json::Value&, std::vector<Json::Value>&)> collect = [&](const Json::Value& v,
                                                                                   std::vector<Json::Value>& at) {
    // Bools are left out, so only numbers are changed. Objects and arrays are never numeric, so
    // they add no path of their own.
    if (v.isNumeric() && !v.isBool()) paths.push_back(at);
    if (v.isObject()) {
      for (const std::string& key : v.getMemberNames()) {
        // Keys are stored as string values and indices as unsigned values, so the walk below tells
        // them apart by type.
        at.push_back(Json::Value(key));
        collect(v[key], at);
        at.pop_back();
      }
    } else if (v.isArray()) {
      for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        at.push_back(Json::Value(i));
        collect(v[i], at);
        at.pop_back();
      }
    }
  };
  std::vector<Json::Value> at;
  collect(document, at);
  // More than 100 numbers, so the sweep covers the document broadly.
  ASSERT_GT(paths.size(), 100u);

  // 1e39 is beyond the float range, -3.4e38 and 3.4028235e38 lie at its edge, and 1e-46 is below
  // the smallest float. 4294967296 is one past the uint32 range and -2147483649 one below the
  // int32 range. The int32 and uint32 maxima, a fraction, -1 and 0 follow.
  const Json::Value extremes[] = {Json::Value(1e39),        Json::Value(-3.4e38),          Json::Value(3.4028235e38),
                                  Json::Value(1e-46),       Json::Value(4294967296.0),     Json::Value(-2147483649.0),
                                  Json::Value(2147483647),  Json::Value(Json::UInt(4294967295u)), Json::Value(0.5),
                                  Json::Value(-1),          Json::Value(0)};
  int loaded = 0, refused = 0;
  for (const std::vector<Json::Value>& path : paths) {
    for (const Json::Value& extreme : extremes) {
      Json::Value mutated = document;
      Json::Value* leaf = &mutated;
      std::string name;
      for (const Json::Value& step : path) {
        // Each step exists in the copy, because the paths were collected from the same document,
        // so indexing creates no new members.
        leaf = step.isString() ? &(*leaf)[step.asString()] : &(*leaf)[step.asUInt()];
        name += step.isString() ? "." + step.asString() : "[" + std::to_string(step.asUInt()) + "]";
      }
      *leaf = extreme;
      (roundTrip(Json::StyledWriter().write(mutated), name + " = " + extreme.toStyledString()) ? loaded : refused)++;
    }
  }
  // Most variants are accepted; the refused ones are the values out of their member's range.
  EXPECT_GT(loaded, refused);
  // At least one refusal shows that the extremes reach ranges the reader enforces.
  EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// The commented example users copy from docs/hmd-file.md must load and mean what it says.
TEST(DocumentedHmdFile, CommentedExampleLoadsWithTheValuesItDescribes) {
  const std::string doc = ReadWholeFile(std::string(TESSEN_SOURCE_DIR) + "/docs/hmd-file.md");
  // begin + 8 skips the eight characters of "```json\n". end is the newline before the closing
  // fence, so the substring is exactly the example.
  const size_t begin = doc.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = doc.find("\n```", begin + 8);
  ASSERT_NE(end, std::string::npos);
  HmdConfiguration config;
  std::string error;
  // Parsed from text rather than loaded from a file, so the device check does not run. The values
  // are checked one by one below.
  ASSERT_TRUE(ParseHmdDocument(config, doc.substr(begin + 8, end - begin - 8), &error)) << error;

  EXPECT_EQ(config.device.eye_target_width_in_pixels, 2160);
  EXPECT_EQ(config.device.eye_target_height_in_pixels, 2160);
  EXPECT_FLOAT_EQ(config.eyes[0].intrinsics.m[2], 0.03f);
  EXPECT_FLOAT_EQ(config.eyes[1].intrinsics.m[2], -0.03f);
  EXPECT_EQ(config.eyes[0].distortion.type, DISTORT_DPOLY3);
  EXPECT_EQ(config.eyes[1].distortion_red.type, DISTORT_DPOLY3);  // copied from "distortion"
  EXPECT_DOUBLE_EQ(config.eyes[0].distortion_red.coeffs[0], -0.17);
  EXPECT_TRUE(config.eyes[1].hasEyeToHead);
  EXPECT_EQ(config.eyes[0].undistort_r2_cutoff, 2.0f);
  // Both eyes have scan-out scaling, equal to what /hmdconfig-velmoradefaults would fill in.
  EXPECT_TRUE(HasScanoutScaling(config));
  // The copy has its scaling cleared, so the defaults function fills all of it. Then each of the
  // five rectangles of both eyes is compared with the example's.
  HmdConfiguration defaults = config;
  for (EyeCalibration& eye : defaults.eyes) eye.scanout_scaling = ScanoutScaling{};
  testing::internal::CaptureStdout();
  ApplyVelmoraScanoutDefaults(defaults);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using Velmora default scanout scaling 3 6\n");
  for (int e = 0; e < 2; ++e) {
    const ScanoutScaling& a = config.eyes[e].scanout_scaling;
    const ScanoutScaling& b = defaults.eyes[e].scanout_scaling;
    for (const auto& [x, y] : {std::pair(a.base, b.base), std::pair(a.red_src, b.red_src),
                               std::pair(a.red_dest, b.red_dest), std::pair(a.blue_src, b.blue_src),
                               std::pair(a.blue_dest, b.blue_dest)}) {
      EXPECT_EQ(x.x, y.x);
      EXPECT_EQ(x.y, y.y);
      EXPECT_EQ(x.width, y.width);
      EXPECT_EQ(x.height, y.height);
    }
  }
}

}  // namespace

}  // namespace tessen
