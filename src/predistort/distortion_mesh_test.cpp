#include "predistort/distortion_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "predistort/distortion_map.h"
#include "predistort/mesh_vertex_placement.h"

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

// A calibrated file clamps r² at the largest radius its dots reached (r2max), and the map bends
// there. Each sampled display pixel is found in the mesh's cells (by Newton steps on the cell's
// bilinear map), the channel's tangents interpolated bilinearly there and compared with the
// per-pixel map, the error carried back to display pixels through the map's own slope there.
struct RenderedError {
  double maxPixels = 0;
  long long samples = 0;
};

RenderedError RenderMeshAgainstTheMap(const HmdConfiguration& config, const DistortionMesh& mesh, int step) {
  const int W = mesh.W, H = mesh.H;
  RenderedError result;
  HmdConfiguration eyeFrame = config;
  for (EyeCalibration& eye : eyeFrame.eyes) eye.eye_to_head = Matrix33f{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    cv::Mat map;
    MapRequest request;
    request.W = W;
    request.H = H;
    request.flSourceImageFocalLengthInPixels = 1.0f;
    std::string error;
    EXPECT_TRUE(CreateChannelDistortionMap(map, eyeFrame, Channel(c), request, &error)) << error;
    for (int e = 0; e < 2; ++e) {
      const EyeDistortionMesh& eye = mesh.eyes[e];
      auto pixel = [&](int v) { return cv::Point2d((eye.display[v].x + 1) * W / 2, (1 - eye.display[v].y) * H / 2); };
      auto tangent = [&](int x, int y) {
        const cv::Vec2f m = map.at<cv::Vec2f>(y, e * W + x);
        return cv::Point2d(m[0], -m[1]);
      };
      for (int y = 0; y + 1 < H; y += step) {
        for (int x = 0; x + 1 < W; x += step) {
          const cv::Point2d q(x, y);
          const int ci = x * (mesh.columns - 1) / W, cj = y * (mesh.rows - 1) / H;
          bool found = false;
          // The pixel's own cell first: vertices move less than a cell, so it is this one or a neighbour.
          int order[9][2] = {{ci, cj}};
          for (int k = 1, dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di)
              if (di || dj) order[k][0] = ci + di, order[k++][1] = cj + dj;
          for (const auto& cell : order) {
            const int i = cell[0], j = cell[1];
            if (found || i < 0 || j < 0 || i > mesh.columns - 2 || j > mesh.rows - 2) continue;
            const int v00 = j * mesh.columns + i, v10 = v00 + 1, v01 = v00 + mesh.columns, v11 = v01 + 1;
            const cv::Point2d p00 = pixel(v00), p10 = pixel(v10), p01 = pixel(v01), p11 = pixel(v11);
            double s = 0.5, t = 0.5;
            for (int n = 0; n < 50; ++n) {
              const cv::Point2d f =
                  p00 * ((1 - s) * (1 - t)) + p10 * (s * (1 - t)) + p01 * ((1 - s) * t) + p11 * (s * t) - q;
              const cv::Point2d fs = (p10 - p00) * (1 - t) + (p11 - p01) * t;
              const cv::Point2d ft = (p01 - p00) * (1 - s) + (p11 - p10) * s;
              const double det = fs.cross(ft);
              const double ds = f.cross(ft) / det, dt = fs.cross(f) / det;
              s -= ds;
              t -= dt;
              if (!(ds * ds + dt * dt > 1e-20)) break;
            }
            const cv::Point2d miss =
                p00 * ((1 - s) * (1 - t)) + p10 * (s * (1 - t)) + p01 * ((1 - s) * t) + p11 * (s * t) - q;
            if (!(miss.dot(miss) < 1e-12) || s < -1e-6 || s > 1 + 1e-6 || t < -1e-6 || t > 1 + 1e-6) continue;
            const std::vector<cv::Point2d>& tan = eye.tangents[c];
            const cv::Point2d interpolated = tan[v00] * ((1 - s) * (1 - t)) + tan[v10] * (s * (1 - t)) +
                                             tan[v01] * ((1 - s) * t) + tan[v11] * (s * t);
            const cv::Point2d exact = tangent(x, y);
            const cv::Point2d ddx = tangent(x + 1, y) - exact, ddy = tangent(x, y + 1) - exact;
            const cv::Point2d error = interpolated - exact;
            const double det = ddx.cross(ddy);
            const cv::Point2d pixels(error.cross(ddy) / det, ddx.cross(error) / det);
            result.maxPixels = std::max(result.maxPixels, cv::norm(pixels));
            ++result.samples;
            found = true;
          }
          EXPECT_TRUE(found) << "display pixel " << x << "," << y << " of eye " << e << " lies in no cell";
        }
      }
    }
  }
  return result;
}

// The bundled headset with every model clamped as a calibration clamps it.
HmdConfiguration ClampedHmd(const double r2max[3]) {
  HmdConfiguration config = BundledHmd();
  for (EyeCalibration& eye : config.eyes) {
    for (int c = 0; c < 3; ++c) eye.model(Channel(c)).r2max = r2max[c];
  }
  return config;
}

TEST(DistortionMesh, DefaultGridHoldsCalibratedClampsWithinHalfAPixel) {
  struct Case {
    const char* what;
    double r2max[3];  // red, green, blue
  } cases[] = {
      {"the clamp radius of the walkthrough's calibration, arcs across the corners", {1.39, 1.39, 1.39}},
      {"arcs that reach far along the edges", {1.1, 1.1, 1.1}},
      {"a whole circle inside the display", {0.8, 0.8, 0.8}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const HmdConfiguration config = ClampedHmd(test.r2max);
    DistortionMesh mesh, regular;
    std::string error;
    ASSERT_TRUE(BuildDistortionMesh(config, kDefaultMeshColumns, kDefaultMeshRows, mesh, &error)) << error;
    const RenderedError rendered = RenderMeshAgainstTheMap(config, mesh, 7);
    const MeshInterpolationError measured = MeasureMeshInterpolationError(config, mesh, 7);
    EXPECT_GT(rendered.samples, 100000);
    // The file's own measure agrees with the map.
    EXPECT_NEAR(measured.maxPixels, rendered.maxPixels, 0.02);
    EXPECT_LE(rendered.maxPixels, 0.5);
    EXPECT_LE(measured.maxPixels, 0.5);
  }
}

// The grid regular, the bend through its cells: what the mesh was before it honoured the clamp,
// and what the measure must see.
TEST(DistortionMesh, MeasureSeesAClampThatCellsStraddle) {
  const double r2max[3] = {1.39, 1.39, 1.39};
  const HmdConfiguration config = ClampedHmd(r2max);
  DistortionMesh mesh;
  std::string error;
  ASSERT_TRUE(BuildDistortionMesh(config, kDefaultMeshColumns, kDefaultMeshRows, mesh, &error)) << error;
  for (int e = 0; e < 2; ++e) {
    EyeDistortionMesh& eye = mesh.eyes[e];
    const HmdConfiguration& c = config;
    DistortionMapBuilder builders[3];
    for (int ch = 0; ch < 3; ++ch) {
      HmdConfiguration eyeFrame = c;
      for (EyeCalibration& frame : eyeFrame.eyes) frame.eye_to_head = Matrix33f{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      MapRequest request;
      request.W = mesh.W;
      request.H = mesh.H;
      request.flSourceImageFocalLengthInPixels = 1.0f;
      ASSERT_TRUE(builders[ch].Prepare(eyeFrame, Channel(ch), request, &error)) << error;
    }
    for (int j = 0; j < mesh.rows; ++j) {
      for (int i = 0; i < mesh.columns; ++i) {
        const size_t v = size_t(j) * mesh.columns + i;
        eye.display[v] = {-1 + 2.0 * i / (mesh.columns - 1), 1 - 2.0 * j / (mesh.rows - 1)};
        for (int ch = 0; ch < 3; ++ch) {
          const cv::Vec2d t =
              builders[ch].ValueAt(e, double(i) * mesh.W / (mesh.columns - 1), double(j) * mesh.H / (mesh.rows - 1));
          eye.tangents[ch][v] = {t[0], -t[1]};
        }
      }
    }
  }
  EXPECT_GT(MeasureMeshInterpolationError(config, mesh, 7).maxPixels, 2.0);
  EXPECT_GT(RenderMeshAgainstTheMap(config, mesh, 7).maxPixels, 2.0);
}

// Moving vertices onto a curve must leave a mesh a runtime can draw: the display's corners where
// they were, border vertices on their border, no vertex gone further than a cell, no cell turned over.
TEST(MeshVertexPlacement, KeepsTheBorderAndFoldsNoCell) {
  const int W = 2160, H = 1200, columns = 61, rows = 41;
  auto circle = [&](double cx, double cy, double radius) {
    DistortionModel model;
    model.type = DISTORT_DPOLY3;
    model.center_x = cx;
    model.center_y = cy;
    model.r2max = radius * radius;
    ClampCurve curve;
    EXPECT_TRUE(ClampCurveOf(model, W, H, curve));
    return curve;
  };
  DistortionModel panel;
  panel.type = DISTORT_DPOLY4_PANELSCALE;
  panel.coeffs[5] = 1.3;
  panel.coeffs[6] = 0.8;
  panel.r2max = 0.7;
  ClampCurve ellipse;
  ASSERT_TRUE(ClampCurveOf(panel, W, H, ellipse));
  const std::vector<std::vector<ClampCurve>> cases = {
      {circle(0, 0, 0.5)},
      {circle(0.1, -0.05, 0.9)},
      {circle(-0.3, 0.2, 1.05)},
      {circle(0, 0, 1.0)},
      {circle(0, 0, 0.03)},
      {circle(0, 0, 1.3)},
      {circle(0, 0, 0.555)},
      {ellipse},
      {circle(0, 0, 0.6), circle(0, 0, 0.61), circle(0, 0, 0.8)},
      {circle(0.2, 0, 1.05), circle(-0.2, 0, 1.05)},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const std::vector<cv::Point2d> p = PlaceMeshVertices(columns, rows, W, H, cases[k]);
    ASSERT_EQ(p.size(), size_t(columns * rows));
    int moved = 0;
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const cv::Point2d v = p[j * columns + i];
        const cv::Point2d regular(i * double(W) / (columns - 1), j * double(H) / (rows - 1));
        if (i == 0 || i == columns - 1) EXPECT_EQ(v.x, regular.x);
        if (j == 0 || j == rows - 1) EXPECT_EQ(v.y, regular.y);
        if (v == regular) continue;
        ++moved;
        EXPECT_LE(std::fabs(v.x - regular.x), double(W) / (columns - 1));
        EXPECT_LE(std::fabs(v.y - regular.y), double(H) / (rows - 1));
      }
    }
    for (int j = 0; j + 1 < rows; ++j) {
      for (int i = 0; i + 1 < columns; ++i) {
        const cv::Point2d q[4] = {p[j * columns + i], p[j * columns + i + 1], p[(j + 1) * columns + i + 1],
                                  p[(j + 1) * columns + i]};
        // Split either way, both triangles keep the grid's orientation (or nearly vanish).
        const double size = double(W) / (columns - 1) * H / (rows - 1);
        for (int split = 0; split < 2; ++split) {
          const cv::Point2d a = q[split], b = q[split + 1], c = q[split + 2], d = q[(split + 3) % 4];
          EXPECT_GT((b - a).cross(c - a), -0.05 * size) << "cell " << i << "," << j;
          EXPECT_GT((c - a).cross(d - a), -0.05 * size) << "cell " << i << "," << j;
        }
      }
    }
    if (k == 5) EXPECT_EQ(moved, 0);  // beyond the corners
    if (k != 4 && k != 5) EXPECT_GT(moved, 0);
  }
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
