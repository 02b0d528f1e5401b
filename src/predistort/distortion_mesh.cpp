#include "predistort/distortion_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include <json/writer.h>

#include "base/colour_channel.h"
#include "base/error.h"
#include "base/file_io.h"
#include "hmd/eye_names.h"
#include "predistort/distortion_map.h"

namespace tessen {

namespace {

// The pinhole map of `channel` in the eye's own frame: with the eye rotation taken as the
// identity, a focal length of 1 and a source of size 0, the map's value at a display point is
// (tx, -ty), the tangents of the ray the map computes there.
bool PrepareTangentMap(const HmdConfiguration& config, Channel channel, DistortionMapBuilder& builder,
                       std::string* error) {
  HmdConfiguration eyeFrame = config;
  for (EyeCalibration& eye : eyeFrame.eyes) eye.eye_to_head = Matrix33f{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  MapRequest request;
  request.W = config.device.eye_target_width_in_pixels;
  request.H = config.device.eye_target_height_in_pixels;
  request.flSourceImageFocalLengthInPixels = 1.0f;
  return builder.Prepare(eyeFrame, channel, request, error);
}

cv::Point2d TangentAt(const DistortionMapBuilder& builder, int eye, double x, double y) {
  const cv::Vec2d v = builder.ValueAt(eye, x, y);
  return {v[0], -v[1]};
}

double VertexPixel(int index, int size, int count) { return double(index) * size / (count - 1); }

Json::Value Pair(double a, double b) {
  Json::Value pair(Json::arrayValue);
  pair.append(a);
  pair.append(b);
  return pair;
}

Json::Value MatrixJson(const Matrix33f& m) {
  Json::Value rows(Json::arrayValue);
  for (int r = 0; r < 3; ++r) {
    Json::Value row(Json::arrayValue);
    for (int c = 0; c < 3; ++c) row.append(double(m.m[r * 3 + c]));
    rows.append(row);
  }
  return rows;
}

}  // namespace

bool BuildDistortionMesh(const HmdConfiguration& config, int columns, int rows, DistortionMesh& mesh,
                         std::string* error) {
  const int W = config.device.eye_target_width_in_pixels, H = config.device.eye_target_height_in_pixels;
  if (columns < 2 || rows < 2 || columns > kMaxMeshVertices || rows > kMaxMeshVertices) {
    return Fail(error, "ERROR:  Invalid mesh size ( %d x %d ); columns and rows must be 2 to %d.", columns, rows,
                kMaxMeshVertices);
  }
  if (W <= 0 || H <= 0) return Fail(error, "ERROR:  HMD configuration has no display size.");
  DistortionMapBuilder builders[3];
  for (int c = 0; c < 3; ++c) {
    if (!PrepareTangentMap(config, Channel(c), builders[c], error)) return false;
  }
  mesh.columns = columns;
  mesh.rows = rows;
  mesh.W = W;
  mesh.H = H;
  for (int e = 0; e < 2; ++e) {
    EyeDistortionMesh& eye = mesh.eyes[e];
    eye.eye_to_head = config.eyes[e].eye_to_head;
    eye.display.clear();
    for (auto& list : eye.tangents) list.clear();
    double left = std::numeric_limits<double>::infinity(), right = -left, bottom = left, top = -left;
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        eye.display.emplace_back(-1 + 2.0 * i / (columns - 1), 1 - 2.0 * j / (rows - 1));
        for (int c = 0; c < 3; ++c) {
          const cv::Point2d t = TangentAt(builders[c], e, VertexPixel(i, W, columns), VertexPixel(j, H, rows));
          eye.tangents[c].push_back(t);
          left = std::min(left, t.x);
          right = std::max(right, t.x);
          bottom = std::min(bottom, t.y);
          top = std::max(top, t.y);
        }
      }
    }
    eye.fovLeft = left;
    eye.fovRight = right;
    eye.fovBottom = bottom;
    eye.fovTop = top;
  }
  return true;
}

Json::Value DistortionMeshToJson(const DistortionMesh& mesh) {
  Json::Value root(Json::objectValue);
  root["columns"] = mesh.columns;
  root["rows"] = mesh.rows;
  root["display_width_in_pixels"] = mesh.W;
  root["display_height_in_pixels"] = mesh.H;
  Json::Value eyes(Json::arrayValue);
  for (int e = 0; e < 2; ++e) {
    const EyeDistortionMesh& eye = mesh.eyes[e];
    Json::Value value(Json::objectValue);
    value["eye"] = EyeName(Eye(e));
    value["eye_to_head"] = MatrixJson(eye.eye_to_head);
    Json::Value fov(Json::objectValue);
    fov["left"] = eye.fovLeft;
    fov["right"] = eye.fovRight;
    fov["bottom"] = eye.fovBottom;
    fov["top"] = eye.fovTop;
    value["field_of_view"] = fov;
    Json::Value display(Json::arrayValue);
    for (const cv::Point2d& p : eye.display) display.append(Pair(p.x, p.y));
    value["display"] = display;
    for (int c = 0; c < 3; ++c) {
      Json::Value tangents(Json::arrayValue);
      for (const cv::Point2d& t : eye.tangents[c]) tangents.append(Pair(t.x, t.y));
      value[kChannelNames[c]] = tangents;
    }
    eyes.append(value);
  }
  root["eyes"] = eyes;
  return root;
}

MeshInterpolationError MeasureMeshInterpolationError(const HmdConfiguration& config, const DistortionMesh& mesh,
                                                     int step) {
  MeshInterpolationError result;
  DistortionMapBuilder builders[3];
  std::string ignored;  // the mesh was built from the same file, whose maps were accepted then
  for (int c = 0; c < 3; ++c) {
    if (!PrepareTangentMap(config, Channel(c), builders[c], &ignored)) return result;
  }
  const int W = mesh.W, H = mesh.H;
  step = std::max(step, 1);
  const int sampleRows = (H + step - 1) / step;
  std::mutex mutex;
  double sumSquares = 0;
  cv::parallel_for_(cv::Range(0, sampleRows), [&](const cv::Range& range) {
    double localMax = 0, localSum = 0;
    long long localCount = 0;
    for (int r = range.start; r < range.end; ++r) {
      const int y = r * step;
      // The vertex row above y and the fraction towards the next one.
      const double gy = double(y) * (mesh.rows - 1) / H;
      const int j = std::min(int(gy), mesh.rows - 2);
      const double fy = gy - j;
      for (int x = 0; x < W; x += step) {
        const double gx = double(x) * (mesh.columns - 1) / W;
        const int i = std::min(int(gx), mesh.columns - 2);
        const double fx = gx - i;
        for (int e = 0; e < 2; ++e) {
          for (int c = 0; c < 3; ++c) {
            const std::vector<cv::Point2d>& t = mesh.eyes[e].tangents[c];
            const size_t k = size_t(j) * mesh.columns + i;
            const cv::Point2d top = t[k] + (t[k + 1] - t[k]) * fx;
            const cv::Point2d bottom = t[k + mesh.columns] + (t[k + mesh.columns + 1] - t[k + mesh.columns]) * fx;
            const cv::Point2d interpolated = top + (bottom - top) * fy;
            const cv::Point2d exact = TangentAt(builders[c], e, x, y);
            // The exact field's change per display pixel, to turn a tangent error into pixels.
            const cv::Point2d ddx = TangentAt(builders[c], e, x + 1, y) - exact;
            const cv::Point2d ddy = TangentAt(builders[c], e, x, y + 1) - exact;
            const double det = ddx.x * ddy.y - ddy.x * ddx.y;
            if (!(std::fabs(det) > 0)) continue;
            const cv::Point2d d = interpolated - exact;
            const double px = (ddy.y * d.x - ddy.x * d.y) / det;
            const double py = (ddx.x * d.y - ddx.y * d.x) / det;
            const double err2 = px * px + py * py;
            localMax = std::max(localMax, std::sqrt(err2));
            localSum += err2;
            ++localCount;
          }
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    result.maxPixels = std::max(result.maxPixels, localMax);
    sumSquares += localSum;
    result.samples += localCount;
  });
  result.rmsPixels = result.samples > 0 ? std::sqrt(sumSquares / double(result.samples)) : 0;
  return result;
}

int ExportDistortionMesh(const std::string& hmdFilename, const std::string& outputFilename, int columns, int rows) {
  HmdConfiguration config;
  DistortionMesh mesh;
  std::string error;
  if (!ReadHmdConfigurationForOperation(config, hmdFilename, false, &error) ||
      !BuildDistortionMesh(config, columns, rows, mesh, &error)) {
    PrintError(error);
    return 1;
  }
  const std::string warning = DisplayFoldWarning(config, mesh.W, mesh.H, /*allChannels=*/true);
  if (!warning.empty()) std::printf("%s\n", warning.c_str());
  const std::string text = Json::StyledWriter().write(DistortionMeshToJson(mesh));
  if (!WriteTextFileAtomically(outputFilename, text)) {
    std::printf("ERROR:  Could not write distortion mesh ( %s ).\n", outputFilename.c_str());
    return 1;
  }
  std::printf("Wrote distortion mesh of %d x %d vertices per eye ( %s ).\n", columns, rows, outputFilename.c_str());
  const MeshInterpolationError interpolation = MeasureMeshInterpolationError(config, mesh, 4);
  std::printf("Bilinear interpolation of the mesh vs the per-pixel map (every 4th pixel): max %.3f px, RMS %.3f px.\n",
              interpolation.maxPixels, interpolation.rmsPixels);
  return 0;
}

}  // namespace tessen
