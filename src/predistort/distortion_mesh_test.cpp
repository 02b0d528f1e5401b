#include "predistort/distortion_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "predistort/distortion_map.h"

namespace tessen {

namespace {

HmdConfiguration BundledHmd() {
  HmdConfiguration config;
  std::string error;
  EXPECT_TRUE(LoadHmdConfiguration(config, std::string(TESSEN_SOURCE_DIR) + "/examples/hmd/example_hmd.json", &error))
      << error;
  return config;
}

// At the display centre a radial model centred there moves nothing, so the centre vertex shows
// the direction of the display projection's centre: tangents (K02 / K00, K12 / K11) of the
// stored intrinsics. (The bundled models are centred on the projection centre; here they are
// moved to the display centre.)
TEST(DistortionMesh, CentreVertexShowsTheProjectionCentre) {
  HmdConfiguration config = BundledHmd();
  for (EyeCalibration& eye : config.eyes) {
    for (DistortionModel* model : {&eye.distortion, &eye.distortion_red, &eye.distortion_blue})
      model->center_x = model->center_y = 0;
  }
  DistortionMesh mesh;
  std::string error;
  ASSERT_TRUE(BuildDistortionMesh(config, 41, 41, mesh, &error));
  const size_t centre = 20 * 41 + 20;
  for (int e = 0; e < 2; ++e) {
    const Matrix33f& K = config.eyes[e].intrinsics;
    EXPECT_EQ(mesh.eyes[e].display[centre], cv::Point2d(0, 0));
    for (int c = 0; c < 3; ++c) {
      const cv::Point2d t = mesh.eyes[e].tangents[c][centre];
      EXPECT_NEAR(t.x, double(K.m[2]) / K.m[0], 1e-6) << "eye " << e << " channel " << c;  // P is formed in float
      EXPECT_NEAR(t.y, double(K.m[5]) / K.m[4], 1e-6) << "eye " << e << " channel " << c;  // P is formed in float
    }
  }
  // Corners: top-left is up and to the left, bottom-right down and to the right.
  EXPECT_EQ(mesh.eyes[0].display.front(), cv::Point2d(-1, 1));
  EXPECT_EQ(mesh.eyes[0].display.back(), cv::Point2d(1, -1));
  EXPECT_LT(mesh.eyes[0].tangents[1].front().x, 0);
  EXPECT_GT(mesh.eyes[0].tangents[1].front().y, 0);
  EXPECT_LE(mesh.eyes[0].fovLeft, mesh.eyes[0].tangents[0].front().x);
  EXPECT_GE(mesh.eyes[0].fovTop, mesh.eyes[0].tangents[2].front().y);
}

// The pinhole map with a focal length of 1 and a source of size 0 holds the tangents (with y
// reversed) once the eye rotation is taken out; at the vertices that fall on whole pixels the
// mesh equals the map exactly, channel by channel.
TEST(DistortionMesh, EqualsTheDenseMapAtTheVertices) {
  HmdConfiguration config = BundledHmd();
  const int W = config.device.eye_target_width_in_pixels, H = config.device.eye_target_height_in_pixels;
  DistortionMesh mesh;
  std::string error;
  ASSERT_TRUE(BuildDistortionMesh(config, 21, 41, mesh, &error));
  for (EyeCalibration& eye : config.eyes) eye.eye_to_head = Matrix33f{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  int compared = 0;
  for (int c = 0; c < 3; ++c) {
    cv::Mat map;
    MapRequest request;
    request.W = W;
    request.H = H;
    request.flSourceImageFocalLengthInPixels = 1.0f;
    ASSERT_TRUE(CreateChannelDistortionMap(map, config, Channel(c), request, &error));
    for (int e = 0; e < 2; ++e) {
      for (int j = 0; j < 41; ++j) {
        for (int i = 0; i < 21; ++i) {
          const int x = i * W / 20, y = j * H / 40;  // 2160 divides evenly
          if (x >= W || y >= H) continue;
          const cv::Point2d t = mesh.eyes[e].tangents[c][j * 21 + i];
          const cv::Vec2f m = map.at<cv::Vec2f>(y, e * W + x);
          ASSERT_EQ(m[0], float(t.x)) << "channel " << c << " eye " << e << " vertex " << i << "," << j;
          ASSERT_EQ(m[1], float(-t.y)) << "channel " << c << " eye " << e << " vertex " << i << "," << j;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 3 * 2 * 20 * 40);
}

// What a runtime does with the file: turn a vertex's tangents into a head-space direction with
// eye_to_head and look it up in a pinhole image. That must land where /predistort's own map
// (with the eye rotation) puts the same display pixel.
TEST(DistortionMesh, HeadDirectionsReproduceThePredistortMap) {
  const HmdConfiguration config = BundledHmd();
  const int W = config.device.eye_target_width_in_pixels, H = config.device.eye_target_height_in_pixels;
  DistortionMesh mesh;
  std::string error;
  ASSERT_TRUE(BuildDistortionMesh(config, 41, 41, mesh, &error));
  const float focal = 900;
  const int srcW = 1920, srcH = 1080;
  cv::Mat map;
  MapRequest request;
  request.W = W;
  request.H = H;
  request.srcW = srcW;
  request.srcH = srcH;
  request.flSourceImageFocalLengthInPixels = focal;
  ASSERT_TRUE(CreateDistortionMaps(map, config, request, &error));
  for (int e = 0; e < 2; ++e) {
    const float* E = mesh.eyes[e].eye_to_head.m;
    for (int j = 0; j < 40; ++j) {
      for (int i = 0; i < 40; ++i) {
        const cv::Point2d t = mesh.eyes[e].tangents[1][j * 41 + i];
        const double v[3] = {t.x, t.y, -1};
        double h[3];
        for (int r = 0; r < 3; ++r) h[r] = E[r * 3] * v[0] + E[r * 3 + 1] * v[1] + E[r * 3 + 2] * v[2];
        // Looking along -z with y up; source rows grow downward.
        const double sx = focal * h[0] / -h[2] + srcW * 0.5, sy = -focal * h[1] / -h[2] + srcH * 0.5;
        const cv::Vec2f m = map.at<cv::Vec2f>(j * H / 40, e * W + i * W / 40);
        ASSERT_NEAR(m[0], sx, 2e-3) << "eye " << e << " vertex " << i << "," << j;
        ASSERT_NEAR(m[1], sy, 2e-3) << "eye " << e << " vertex " << i << "," << j;
      }
    }
  }
}

TEST(DistortionMesh, DefaultGridInterpolatesTheBundledHmdWithinHalfAPixel) {
  const HmdConfiguration config = BundledHmd();
  DistortionMesh coarse, fine;
  std::string error;
  ASSERT_TRUE(BuildDistortionMesh(config, kDefaultMeshColumns, kDefaultMeshRows, fine, &error));
  ASSERT_TRUE(BuildDistortionMesh(config, 5, 5, coarse, &error));
  const MeshInterpolationError fineError = MeasureMeshInterpolationError(config, fine, 9);
  const MeshInterpolationError coarseError = MeasureMeshInterpolationError(config, coarse, 9);
  EXPECT_GT(fineError.samples, 100000);
  EXPECT_LE(fineError.maxPixels, 0.5);
  EXPECT_LE(fineError.rmsPixels, fineError.maxPixels);
  // The measure sees interpolation error where there is some.
  EXPECT_GT(coarseError.maxPixels, 10 * fineError.maxPixels);
}

TEST(DistortionMesh, RefusesGridsItCannotBuild) {
  const HmdConfiguration config = BundledHmd();
  DistortionMesh mesh;
  std::string error;
  const int sizes[][2] = {{1, 41}, {41, 1}, {0, 0}, {kMaxMeshVertices + 1, 2}};
  for (const auto& size : sizes) EXPECT_FALSE(BuildDistortionMesh(config, size[0], size[1], mesh, &error));
  HmdConfiguration noDisplay;
  EXPECT_FALSE(BuildDistortionMesh(noDisplay, 41, 41, mesh, &error));
}

}  // namespace

}  // namespace tessen
