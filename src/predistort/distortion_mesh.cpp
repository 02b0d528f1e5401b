/*
 * Samples the per-channel pinhole tangent maps of both eyes on a grid of display vertices, keeps
 * each eye's rotation and tangent bounds beside them, and writes the result as JSON.
 * BuildDistortionMesh prepares one DistortionMapBuilder per colour channel in the eye's own frame,
 * places the vertices with PlaceMeshVertices, and records each vertex's normalized display
 * position and its tangents for every channel. MeshLocator runs that mapping backwards, turning
 * the stored display positions into pixels and finding the cell and bilinear coordinates that hold
 * any given pixel. MeasureMeshInterpolationError uses the locator to compare bilinear
 * interpolation of the stored tangents with the exact maps, measured in display pixels.
 * ExportDistortionMesh chains reading, building, writing and measuring.
 */
#include "predistort/distortion_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

#include <json/writer.h>

#include "base/colour_channel.h"
#include "base/console.h"
#include "base/error.h"
#include "base/file_io.h"
#include "hmd/eye_names.h"
#include "predistort/distortion_map.h"
#include "predistort/mesh_vertex_placement.h"

namespace tessen {

namespace {

// The pinhole map of `channel` in the eye's own frame: with the eye rotation taken as the
// identity, a focal length of 1 and a source of size 0, the map's value at a display point is
// (tx, -ty), the tangents of the ray the map computes there.
bool PrepareTangentMap(const HmdConfiguration& config, Channel channel, DistortionMapBuilder& builder,
                       std::string* error) {
  // Setting every eye rotation to the identity on a copy keeps the tangents in the eye's frame;
  // the real rotation is stored beside the mesh instead.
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

// Pixel of the index-th of count evenly spaced vertices, the first at 0 and the last at size
// itself: index 2 of count 5 over size 1000 gives 500. count must be at least 2.
double VertexPixel(int index, int size, int count) { return double(index) * size / (count - 1); }

Json::Value Pair(double a, double b) {
  Json::Value pair(Json::arrayValue);
  pair.append(a);
  pair.append(b);
  return pair;
}

// Writes m as three rows of three, reading m.m in row-major order.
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

// Vertices are stored row by row at index j * columns + i. Returns false with error set, leaving
// mesh untouched, when the size is out of range, the display has no size or a channel map cannot
// be prepared.
bool BuildDistortionMesh(const HmdConfiguration& config, int columns, int rows, DistortionMesh& mesh,
                         std::string* error) {
  const int W = config.device.eye_target_width_in_pixels, H = config.device.eye_target_height_in_pixels;
  if (columns < 2 || rows < 2 || columns > kMaxMeshVertices || rows > kMaxMeshVertices) {
    return Fail(error, "ERROR:  Invalid mesh size ( %d x %d ); columns and rows must be 2 to %d.", columns, rows,
                kMaxMeshVertices);
  }
  if (W <= 0 || H <= 0) return Fail(error, "ERROR:  HMD configuration has no display size.");
  // One builder per channel, shared by both eyes; each query passes the eye index.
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
    // Only channels whose model yields a clamp curve constrain vertex placement, so curves holds
    // between 0 and 3 entries.
    std::vector<ClampCurve> curves;
    for (int c = 0; c < 3; ++c) {
      ClampCurve curve;
      if (ClampCurveOf(config.eyes[e].model(Channel(c)), W, H, curve)) curves.push_back(curve);
    }
    const std::vector<cv::Point2d> pixels = PlaceMeshVertices(columns, rows, W, H, curves);
    // Bounds start empty and grow over the tangents of all three channels, so the stored field of
    // view covers the widest channel.
    double left = std::numeric_limits<double>::infinity(), right = -left, bottom = left, top = -left;
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const cv::Point2d p = pixels[size_t(j) * columns + i];
        // A vertex left at its regular spot takes its normalized coordinate straight from its
        // indices, avoiding rounding through p.x / W; with 3 columns, i = 1 gives x = 0.
        if (p == cv::Point2d(VertexPixel(i, W, columns), VertexPixel(j, H, rows))) {
          eye.display.emplace_back(-1 + 2.0 * i / (columns - 1), 1 - 2.0 * j / (rows - 1));
        } else {
          // A moved vertex maps to [-1, 1] with y up: p = (250, 0) on a 1000-wide display gives
          // (-0.5, 1).
          eye.display.emplace_back(2 * p.x / W - 1, 1 - 2 * p.y / H);
        }
        for (int c = 0; c < 3; ++c) {
          // Tangents are sampled at the placed pixel p, not at the regular grid position.
          const cv::Point2d t = TangentAt(builders[c], e, p.x, p.y);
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

// Every point is written as an [x, y] pair in vertex order; each channel's tangents go under its
// channel name.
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

namespace {

// Finds display pixels in one eye's mesh: the cell that holds the pixel and its bilinear
// coordinates there, read from the mesh's own display positions.
class MeshLocator {
 public:
  MeshLocator(const DistortionMesh& mesh, int eye) : mesh_(mesh) {
    const std::vector<cv::Point2d>& display = mesh.eyes[eye].display;
    pixels_.reserve(display.size());
    // Inverts the display formula of BuildDistortionMesh to recover vertex pixels.
    for (const cv::Point2d& d : display) pixels_.emplace_back((d.x + 1) * mesh.W / 2, (1 - d.y) * mesh.H / 2);
    std::vector<uint8_t> moved(display.size());
    for (int j = 0; j < mesh.rows; ++j) {
      for (int i = 0; i < mesh.columns; ++i) {
        const cv::Point2d regular(VertexPixel(i, mesh.W, mesh.columns), VertexPixel(j, mesh.H, mesh.rows));
        // A vertex counts as moved when it lies more than 1e-6 pixels from its regular spot.
        moved[size_t(j) * mesh.columns + i] = cv::norm(pixels_[size_t(j) * mesh.columns + i] - regular) > 1e-6;
      }
    }
    // A cell is irregular when any of its four corners moved; only those cells need the inverse
    // search.
    irregular_.assign(size_t(mesh.columns - 1) * (mesh.rows - 1), 0);
    for (int j = 0; j + 1 < mesh.rows; ++j) {
      for (int i = 0; i + 1 < mesh.columns; ++i) {
        const size_t k = size_t(j) * mesh.columns + i;
        irregular_[size_t(j) * (mesh.columns - 1) + i] =
            moved[k] | moved[k + 1] | moved[k + mesh.columns] | moved[k + mesh.columns + 1];
      }
    }
  }

  // Cell (i, j) spans vertices (i, j) to (i + 1, j + 1); (s, t) run from 0 to 1 across it.
  void Locate(double x, double y, int& i, int& j, double& s, double& t) const {
    // Regular-grid guess first: x = W with 3 columns gives gx = 2, clamped to cell 1 with s = 1.
    // Clamping also makes pixels outside the mesh extrapolate from an edge cell with s or t beyond
    // [0, 1].
    const double gx = x * (mesh_.columns - 1) / mesh_.W, gy = y * (mesh_.rows - 1) / mesh_.H;
    const int i0 = std::clamp(int(gx), 0, mesh_.columns - 2), j0 = std::clamp(int(gy), 0, mesh_.rows - 2);
    i = i0;
    j = j0;
    s = gx - i0;
    t = gy - j0;
    if (!irregular_[size_t(j0) * (mesh_.columns - 1) + i0]) return;
    // Vertices move less than a cell, so the pixel's cell is this one or a neighbour.
    double bestOutside = std::numeric_limits<double>::infinity();
    for (int cj = std::max(j0 - 1, 0); cj <= std::min(j0 + 1, mesh_.rows - 2); ++cj) {
      for (int ci = std::max(i0 - 1, 0); ci <= std::min(i0 + 1, mesh_.columns - 2); ++ci) {
        double cs, ct;
        if (!InverseBilinear(ci, cj, cv::Point2d(x, y), cs, ct)) continue;
        const double outside = std::max({0.0, -cs, cs - 1, -ct, ct - 1});
        if (outside < bestOutside) {
          bestOutside = outside;
          i = ci;
          j = cj;
          s = cs;
          t = ct;
        }
      }
    }
  }

 private:
  // (s, t) with bilinear(s, t) = q over cell (i, j): t solves the quadratic that eliminating
  // s leaves; of its two roots the one nearer the cell, each polished by Newton steps.
  bool InverseBilinear(int i, int j, cv::Point2d q, double& s, double& t) const {
    const size_t k = size_t(j) * mesh_.columns + i;
    const cv::Point2d p00 = pixels_[k], p10 = pixels_[k + 1], p01 = pixels_[k + mesh_.columns],
                      p11 = pixels_[k + mesh_.columns + 1];
    // The cell is p00 + b s + c t + d s t, so with h = q - p00 the task is b s + c t + d s t = h.
    const cv::Point2d b = p10 - p00, c = p01 - p00, d = p00 - p10 - p01 + p11, h = q - p00;
    auto cross = [](cv::Point2d u, cv::Point2d v) { return u.x * v.y - u.y * v.x; };
    // Crossing that equation with b + d t removes s and leaves k2 t² + k1 t + k0 = 0.
    const double k2 = cross(d, c), k1 = cross(b, c) + cross(h, d), k0 = cross(h, b);
    double roots[2];
    int count = 0;
    // A k2 near zero relative to k1, as in a parallelogram cell where d = 0, leaves a linear
    // equation.
    if (std::fabs(k2) <= 1e-12 * std::fabs(k1)) {
      roots[count++] = -k0 / k1;
    } else {
      const double discriminant = k1 * k1 - 4 * k0 * k2;
      // No real t means this cell cannot reach q, and Locate skips it.
      if (discriminant < 0) return false;
      const double w = std::sqrt(discriminant);
      roots[count++] = (-k1 - w) / (2 * k2);
      roots[count++] = (-k1 + w) / (2 * k2);
    }
    double bestOutside = std::numeric_limits<double>::infinity();
    for (int r = 0; r < count; ++r) {
      double ct = roots[r];
      const cv::Point2d along = b + d * ct;  // d(bilinear)/ds at this t
      // s comes from whichever component of b + d t is larger, avoiding division by a near-zero
      // component.
      double cs = std::fabs(along.x) >= std::fabs(along.y) ? (h.x - c.x * ct) / along.x : (h.y - c.y * ct) / along.y;
      // Three Newton steps on f(s, t) = bilinear − h, solved by Cramer's rule with Jacobian
      // columns fs and ft, sharpen the closed-form root; a zero or NaN determinant stops early.
      for (int n = 0; n < 3; ++n) {
        const cv::Point2d f = b * cs + c * ct + d * (cs * ct) - h;
        const cv::Point2d fs = b + d * ct, ft = c + d * cs;
        const double det = cross(fs, ft);
        if (!(std::fabs(det) > 0)) break;
        cs -= cross(f, ft) / det;
        ct -= cross(fs, f) / det;
      }
      const cv::Point2d miss = b * cs + c * ct + d * (cs * ct) - h;
      // A root is kept only if finite and within 1e-6 pixels of q.
      if (!std::isfinite(cs) || !std::isfinite(ct) || !(miss.dot(miss) < 1e-12)) continue;
      const double outside = std::max({0.0, -cs, cs - 1, -ct, ct - 1});
      if (outside < bestOutside) {
        bestOutside = outside;
        s = cs;
        t = ct;
      }
    }
    return bestOutside < std::numeric_limits<double>::infinity();
  }

  // Held by reference, so the mesh must outlive the locator.
  const DistortionMesh& mesh_;
  std::vector<cv::Point2d> pixels_;
  std::vector<uint8_t> irregular_;
};

}  // namespace

// Samples every step-th pixel in x and y, for both eyes and all three channels, each counted as
// one sample. Returns a default result when a channel map cannot be prepared.
MeshInterpolationError MeasureMeshInterpolationError(const HmdConfiguration& config, const DistortionMesh& mesh,
                                                     int step) {
  MeshInterpolationError result;
  DistortionMapBuilder builders[3];
  std::string ignored;  // the mesh was built from the same file, whose maps were accepted then
  for (int c = 0; c < 3; ++c) {
    if (!PrepareTangentMap(config, Channel(c), builders[c], &ignored)) return result;
  }
  const MeshLocator locators[2] = {MeshLocator(mesh, 0), MeshLocator(mesh, 1)};
  const int W = mesh.W, H = mesh.H;
  // step below 1 becomes 1; sampleRows rounds up, so H = 1001 with step 4 gives 251 rows, y from 0
  // to 1000.
  step = std::max(step, 1);
  const int sampleRows = (H + step - 1) / step;
  std::mutex mutex;
  double sumSquares = 0;
  // Each chunk of rows accumulates locally and merges once under the mutex, so the lock is taken
  // per chunk, not per sample.
  cv::parallel_for_(cv::Range(0, sampleRows), [&](const cv::Range& range) {
    double localMax = 0, localSum = 0;
    long long localCount = 0;
    for (int r = range.start; r < range.end; ++r) {
      const int y = r * step;
      for (int x = 0; x < W; x += step) {
        for (int e = 0; e < 2; ++e) {
          int i, j;
          double fx, fy;
          locators[e].Locate(x, y, i, j, fx, fy);
          for (int c = 0; c < 3; ++c) {
            const std::vector<cv::Point2d>& t = mesh.eyes[e].tangents[c];
            const size_t k = size_t(j) * mesh.columns + i;
            // Bilinear blend of the cell's four stored tangents, fx along columns and fy along
            // rows, matching Locate's (s, t).
            const cv::Point2d top = t[k] + (t[k + 1] - t[k]) * fx;
            const cv::Point2d bottom = t[k + mesh.columns] + (t[k + mesh.columns + 1] - t[k + mesh.columns]) * fx;
            const cv::Point2d interpolated = top + (bottom - top) * fy;
            const cv::Point2d exact = TangentAt(builders[c], e, x, y);
            // The exact field's change per display pixel, to turn a tangent error into pixels.
            const cv::Point2d ddx = TangentAt(builders[c], e, x + 1, y) - exact;
            const cv::Point2d ddy = TangentAt(builders[c], e, x, y + 1) - exact;
            // ddx and ddy are the columns of the Jacobian; solving J (px, py) = d by the 2×2
            // inverse turns the tangent error into a pixel offset. Samples with a singular
            // Jacobian are skipped and not counted.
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
  // RMS over every counted sample; 0 when none were counted.
  result.rmsPixels = result.samples > 0 ? std::sqrt(sumSquares / double(result.samples)) : 0;
  return result;
}

// Returns 1 when reading, building or writing fails, otherwise 0.
int ExportDistortionMesh(const std::string& hmdFilename, const std::string& outputFilename, int columns, int rows) {
  HmdConfiguration config;
  DistortionMesh mesh;
  std::string error;
  if (!ReadHmdConfigurationForOperation(config, hmdFilename, false, &error) ||
      !BuildDistortionMesh(config, columns, rows, mesh, &error)) {
    PrintError(error);
    return 1;
  }
  // The fold warning is only printed; it does not stop the export.
  const std::string warning = DisplayFoldWarning(config, mesh.W, mesh.H, /*allChannels=*/true);
  if (!warning.empty()) std::printf("%s\n", warning.c_str());
  const std::string text = Json::StyledWriter().write(DistortionMeshToJson(mesh));
  if (!WriteTextFileAtomically(outputFilename, text)) {
    PrintKept("ERROR:  Could not write distortion mesh ( %s ).\n", outputFilename.c_str());
    return 1;
  }
  std::printf("Wrote distortion mesh of %d x %d vertices per eye ( %s ).\n", columns, rows, outputFilename.c_str());
  // Measured after the file is written and only reported, so it never changes the return value.
  const MeshInterpolationError interpolation = MeasureMeshInterpolationError(config, mesh, 4);
  std::printf("Bilinear interpolation of the mesh vs the per-pixel map (every 4th pixel): max %.3f px, RMS %.3f px.\n",
              interpolation.maxPixels, interpolation.rmsPixels);
  return 0;
}

}  // namespace tessen
