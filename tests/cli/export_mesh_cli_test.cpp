// /exportmesh end to end: the file a runtime reads, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/reader.h>
#include <json/value.h>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// The example HMD file in the source tree, which all rows below read.
const std::string kBundledHmd = std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json";

// Parses a JSON file. A parse failure is recorded as a test failure but the function still returns
// whatever root was built, so later checks fail too rather than crash.
Json::Value ReadJson(const std::string& path) {
  std::ifstream in(path);
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
  return root;
}

// Exports a 9-column, 5-row mesh and checks the file's layout for both eyes.
TEST(ExportMeshCli, WritesBothEyesWithEveryChannel) {
  ScopedTempDir dir("tessen_mesh_");
  const TessenRun run = RunTessen({"/exportmesh", kBundledHmd, dir.Path("mesh.json"), "9", "5"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Wrote distortion mesh of 9 x 5 vertices per eye"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Bilinear interpolation of the mesh vs the per-pixel map"), std::string::npos) << run.out;

  const Json::Value mesh = ReadJson(dir.Path("mesh.json"));
  EXPECT_EQ(mesh["columns"].asInt(), 9);
  EXPECT_EQ(mesh["rows"].asInt(), 5);
  EXPECT_EQ(mesh["display_width_in_pixels"].asInt(), 2160);
  ASSERT_EQ(mesh["eyes"].size(), 2u);
  const char* names[] = {"eEYE_LEFT", "eEYE_RIGHT"};
  for (Json::ArrayIndex e = 0; e < 2; ++e) {
    const Json::Value& eye = mesh["eyes"][e];
    EXPECT_EQ(eye["eye"].asString(), names[e]);
    // Each eye holds one entry per vertex for the display position and for each colour channel: 9
    // x 5 = 45.
    for (const char* key : {"display", "red", "green", "blue"}) ASSERT_EQ(eye[key].size(), 45u) << key;
    // Vertex 0 is the top-left corner in normalised display coordinates: x runs from -1 and y from
    // +1 downwards.
    EXPECT_EQ(eye["display"][0][0].asDouble(), -1.0);
    EXPECT_EQ(eye["display"][0][1].asDouble(), 1.0);
    // Index 22 is row 2 times 9 columns plus column 4, the middle row and the middle column, which
    // lands at (0, 0).
    EXPECT_EQ(eye["display"][22][0].asDouble(), 0.0);  // the centre vertex
    EXPECT_EQ(eye["display"][22][1].asDouble(), 0.0);
    EXPECT_EQ(eye["eye_to_head"].size(), 3u);
    const Json::Value& fov = eye["field_of_view"];
    EXPECT_LT(fov["left"].asDouble(), 0);
    EXPECT_GT(fov["right"].asDouble(), 0);
    EXPECT_LT(fov["bottom"].asDouble(), 0);
    EXPECT_GT(fov["top"].asDouble(), 0);
  }
  // The example's left eye has its display centred right of its projection centre (K02 > 0), the
  // right eye left of it: the fields of view are mirror images, each wider towards the nose.
  const Json::Value& left = mesh["eyes"][0]["field_of_view"];
  // Left eye: wider to the right than to the left. Each eye's wider side must equal the other's,
  // to 1e-12.
  const Json::Value& right = mesh["eyes"][1]["field_of_view"];
  EXPECT_GT(left["right"].asDouble(), -left["left"].asDouble());
  EXPECT_NEAR(left["right"].asDouble(), -right["left"].asDouble(), 1e-12);
}

// Each refusal must exit with 1, print its message, and leave the output path unwritten.
TEST(ExportMeshCli, RefusalsExitOneAndWriteNothing) {
  ScopedTempDir dir("tessen_mesh_");
  const std::string out = dir.Path("mesh.json");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Rows: the output name missing; columns without rows; a 1-column mesh; an HMD file that does
  // not exist; an output folder that does not exist.
  const Case cases[] = {
      {{"/exportmesh", kBundledHmd}, "ERROR:  /exportmesh <hmd json> <output json> [columns rows]."},
      {{"/exportmesh", kBundledHmd, out, "9"}, "ERROR:  /exportmesh <hmd json> <output json> [columns rows]."},
      {{"/exportmesh", kBundledHmd, out, "1", "9"}, "ERROR:  Invalid mesh size ( 1 x 9 )"},
      {{"/exportmesh", dir.Path("missing.json"), out}, "ERROR:  Could not read HMD JSON file"},
      {{"/exportmesh", kBundledHmd, dir.Path("no/such/folder/mesh.json")}, "ERROR:  Could not write distortion mesh"},
  };
  for (const Case& c : cases) {
    const TessenRun run = RunTessen(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // Every row names the same output path, so this checks after each run that no refusal created
    // it.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
