/*
 * Photographs one eye's display image through a simulated headset and eyeball camera, one colour
 * plane at a time. For each channel, CameraToDisplayMap runs DisplayPointToCameraImage over a mesh
 * of display points and inverts each mesh triangle linearly, so every camera pixel centre gets the
 * display point it sees, or NaN. PlaneLight then averages 3 x 3 bilinear samples of the display
 * plane through that map. RenderDisplayPhoto adds the optics, dark level, read noise, hot pixels
 * and JPEG per plane, with random streams keyed from the setup's seed, and merges the planes back
 * in BGR order. LoadDisplayPhotoSetup fills the camera, eye, display size, eye index and realism,
 * and leaves render and seed as they were.
 */
#include "calibration/simulation/display_photo.h"

#include <json/json.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/file_io.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/simulation/photo_realism_json.h"
#include "distortion/poly_distorter.h"
#include "distortion/radial_profile_check.h"
#include "hmd/hmd_configuration.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {

// Keys that keep the photograph's random streams apart from each other (and from a capture set's).
constexpr uint64_t kPhotoDarkStream = 0xD15DA7;
constexpr uint64_t kPhotoNoiseStream = 0xD15E0;
constexpr uint64_t kPhotoHotPixelStream = 0xD1507;
// Display pixels between the mesh's points, and how far the mesh reaches beyond the display so
// that camera pixels at its edge still find their point.
constexpr double kMeshStep = 2.0;
constexpr double kMeshMargin = 4.0;
// Each camera pixel is the mean of kSubsamples x kSubsamples samples, here 3 x 3.
constexpr int kSubsamples = 3;

// Where the camera's model stops growing outward along the radius, a real lens shows nothing.
bool CameraModelFolds(const DistortionModel& model, double x, double y) {
  const double dx = x - model.center_x, dy = y - model.center_y;
  // At the model's centre there is no radial direction, so the centre counts as unfolded.
  if (dx == 0.0 && dy == 0.0) return false;
  // A second point 0.01% further out along the same radius: if its distorted radius is not larger
  // than the near point's, the model has stopped growing outward there.
  double nearX = x, nearY = y, farX = model.center_x + dx * 1.0001, farY = model.center_y + dy * 1.0001;
  ApplyDistortion(model, nearX, nearY);
  ApplyDistortion(model, farX, farY);
  return !(std::hypot(farX - model.center_x, farY - model.center_y) >
           std::hypot(nearX - model.center_x, nearY - model.center_y));
}

// For every camera pixel centre, the display point channel `channel` shows there (NaN where none):
// the forward chain over a mesh of display points, each triangle inverted linearly.
cv::Mat CameraToDisplayMap(const DisplayPhotoSetup& setup, int channel) {
  // For W = 400: ceil((400 + 8) / 2) + 1 = 205 points, from -4.5 to 403.5, which is four pixels
  // beyond the display's pixel edges at -0.5 and 399.5.
  const int cols = int(std::ceil((setup.W + 2 * kMeshMargin) / kMeshStep)) + 1;
  const int rows = int(std::ceil((setup.H + 2 * kMeshMargin) / kMeshStep)) + 1;
  const double x0 = -0.5 - kMeshMargin, y0 = -0.5 - kMeshMargin;
  cv::Mat forward(rows, cols, CV_64FC2);
  // Each row range writes only its own rows of `forward`, so the workers share nothing they write.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      cv::Vec2d* out = forward.ptr<cv::Vec2d>(r);
      for (int c = 0; c < cols; ++c) {
        cv::Point2d p;
        if (DisplayPointToCameraImage(setup, channel, x0 + c * kMeshStep, y0 + r * kMeshStep, p)) {
          out[c] = {p.x, p.y};
        } else {
          // NaN marks a display point the camera cannot see; `fill` drops every triangle that
          // touches one.
          out[c] = {NAN, NAN};
        }
      }
    }
  });

  const int w = setup.camera.width, h = setup.camera.height;
  // Camera pixels that no triangle covers stay NaN, meaning no display point.
  cv::Mat map(h, w, CV_32FC2, cv::Scalar(NAN, NAN));
  // The chain keeps the picture's handedness; a triangle turned over lies where the camera's
  // model folds, and one far larger than the rest wraps round the view.
  const double largest = 64.0 * kMeshStep + 64.0;
  auto fill = [&](const cv::Vec2d& a, const cv::Vec2d& b, const cv::Vec2d& c, cv::Point2d da, cv::Point2d db,
                  cv::Point2d dc) {
    for (const cv::Vec2d* v : {&a, &b, &c})
      if (!std::isfinite((*v)[0]) || !std::isfinite((*v)[1])) return;
    const double e1x = b[0] - a[0], e1y = b[1] - a[1], e2x = c[0] - a[0], e2y = c[1] - a[1];
    const double area = e1x * e2y - e2x * e1y;
    // Written as !(area > 0) so that turned-over, degenerate and NaN areas are all rejected.
    if (!(area > 0.0)) return;
    const double minX = std::min({a[0], b[0], c[0]}), maxX = std::max({a[0], b[0], c[0]});
    const double minY = std::min({a[1], b[1], c[1]}), maxY = std::max({a[1], b[1], c[1]});
    if (maxX - minX > largest || maxY - minY > largest) return;
    // Camera pixel centres sit at integer coordinates; the box is clipped to the camera image.
    const int u0 = std::max(0, int(std::ceil(minX))), u1 = std::min(w - 1, int(std::floor(maxX)));
    const int v0 = std::max(0, int(std::ceil(minY))), v1 = std::min(h - 1, int(std::floor(maxY)));
    for (int v = v0; v <= v1; ++v) {
      cv::Vec2f* row = map.ptr<cv::Vec2f>(v);
      for (int u = u0; u <= u1; ++u) {
        const double px = u - a[0], py = v - a[1];
        // Barycentric weights of pixel (u, v) along the edges a→b and a→c; the 1e-9 slack fills
        // pixels on a shared edge from both triangles, and the later one wins.
        const double l1 = (px * e2y - e2x * py) / area, l2 = (e1x * py - px * e1y) / area;
        if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1.0 + 1e-9) continue;
        // The same weights applied to the display corners give the linear inverse of the forward
        // chain.
        const cv::Point2d d = da + l1 * (db - da) + l2 * (dc - da);
        row[u] = cv::Vec2f(float(d.x), float(d.y));
      }
    }
  };
  for (int r = 0; r + 1 < rows; ++r) {
    const cv::Vec2d* top = forward.ptr<cv::Vec2d>(r);
    const cv::Vec2d* bottom = forward.ptr<cv::Vec2d>(r + 1);
    for (int c = 0; c + 1 < cols; ++c) {
      const cv::Point2d d00(x0 + c * kMeshStep, y0 + r * kMeshStep);
      const cv::Point2d d10 = d00 + cv::Point2d(kMeshStep, 0), d01 = d00 + cv::Point2d(0, kMeshStep);
      const cv::Point2d d11 = d00 + cv::Point2d(kMeshStep, kMeshStep);
      // Each mesh cell is cut along its d00–d11 diagonal into two triangles that share one winding
      // order, so the area sign test treats both alike.
      fill(top[c], top[c + 1], bottom[c + 1], d00, d10, d11);
      fill(top[c], bottom[c + 1], bottom[c], d00, d11, d01);
    }
  }
  return map;
}

// Samples outside the plane read 0, so the display is black beyond its edge: at x = -0.5, ix = -1
// and fx = 0.5, giving half of pixel 0's value.
float Bilinear(const cv::Mat& plane, double x, double y) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y));
  const double fx = x - ix, fy = y - iy;
  auto at = [&](int px, int py) -> double {
    return px < 0 || py < 0 || px >= plane.cols || py >= plane.rows ? 0.0 : plane.at<float>(py, px);
  };
  return float((1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
               fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1)));
}

// The light of one colour plane on the sensor: each camera pixel the mean of its subsamples.
cv::Mat PlaneLight(const cv::Mat& map, const cv::Mat& displayPlane) {
  // Camera pixels with no display point stay at zero light.
  cv::Mat light(map.size(), CV_32F, cv::Scalar(0));
  cv::parallel_for_(cv::Range(0, map.rows), [&](const cv::Range& range) {
    for (int v = range.start; v < range.end; ++v) {
      float* out = light.ptr<float>(v);
      for (int u = 0; u < map.cols; ++u) {
        const cv::Vec2f centre = map.at<cv::Vec2f>(v, u);
        if (!std::isfinite(centre[0])) continue;
        double sum = 0.0;
        for (int b = 0; b < kSubsamples; ++b) {
          for (int a = 0; a < kSubsamples; ++a) {
            // The subsample's point, interpolated between the map's pixel centres about it.
            const double x = u + (a + 0.5) / kSubsamples - 0.5, y = v + (b + 0.5) / kSubsamples - 0.5;
            // Clamping to cols - 2 keeps ix + 1 inside the map, so at the border fx leaves [0, 1]
            // and the map is extrapolated; the map must be at least 2 x 2.
            const int ix = std::clamp(int(std::floor(x)), 0, map.cols - 2), iy = std::clamp(int(std::floor(y)), 0, map.rows - 2);
            const double fx = x - ix, fy = y - iy;
            const cv::Vec2f m00 = map.at<cv::Vec2f>(iy, ix), m10 = map.at<cv::Vec2f>(iy, ix + 1);
            const cv::Vec2f m01 = map.at<cv::Vec2f>(iy + 1, ix), m11 = map.at<cv::Vec2f>(iy + 1, ix + 1);
            double dx = centre[0], dy = centre[1];
            // If any of the four map neighbours is NaN, the subsample falls back to this pixel's
            // own display point.
            if (std::isfinite(m00[0]) && std::isfinite(m10[0]) && std::isfinite(m01[0]) && std::isfinite(m11[0])) {
              dx = (1 - fy) * ((1 - fx) * m00[0] + fx * m10[0]) + fy * ((1 - fx) * m01[0] + fx * m11[0]);
              dy = (1 - fy) * ((1 - fx) * m00[1] + fx * m10[1]) + fy * ((1 - fx) * m01[1] + fx * m11[1]);
            }
            sum += Bilinear(displayPlane, dx, dy);
          }
        }
        out[u] = float(sum / (kSubsamples * kSubsamples));
      }
    }
  });
  return light;
}

}  // namespace

bool DisplayPointToCameraImage(const DisplayPhotoSetup& setup, int channel, double x, double y, cv::Point2d& camera) {
  double xc, yc;
  // The simulator's pattern points run upward: display row y is pattern y = H - y.
  if (!PatternDotToCamera(setup.eye, channel, cv::Point2d(x, setup.H - y), setup.W, setup.H, xc, yc)) return false;
  const CameraIntrinsics& cam = setup.camera;
  // Points where the camera's model folds are rejected before distortion.
  if (CameraModelFolds(cam.distort, xc, yc)) return false;
  double xd = xc, yd = yc;
  ApplyDistortion(cam.distort, xd, yd);
  double cxc = 0, cyc = 0;
  CameraImagePrincipalPoint(cam, cxc, cyc);
  // Distorted normalised coordinates scaled by the focal lengths and shifted to the image
  // principal point give camera pixels.
  camera = {xd * cam.focal_x + cxc, yd * cam.focal_y + cyc};
  return std::isfinite(camera.x) && std::isfinite(camera.y);
}

cv::Mat RenderDisplayPhoto(const DisplayPhotoSetup& setup, const cv::Mat& eyeImage) {
  CV_Assert(eyeImage.type() == CV_8UC3 && eyeImage.cols == setup.W && eyeImage.rows == setup.H);
  const cv::Size size(setup.camera.width, setup.camera.height);
  const PhotoRealism& realism = setup.realism;
  // Each effect map is built only when its effect is on; otherwise it stays an empty Mat.
  const cv::Mat vignetting = realism.cornerBrightness != 1.0 ? VignettingMap(size, realism.cornerBrightness) : cv::Mat();
  const cv::Mat ambient = realism.ambientLight > 0.0 ? AmbientLightMap(size, realism) : cv::Mat();
  const std::vector<HotPixel> hotPixels =
      MakeHotPixels(size, realism.hotPixels, MixSeed(setup.seed, kPhotoHotPixelStream));
  // The two noise sources add in quadrature: sigmas 2 and 1.5 give 2.5.
  const double noiseSigma = std::hypot(setup.render.noiseSigma, realism.readNoiseSigma);
  std::vector<cv::Mat> display, planes(3);
  cv::split(eyeImage, display);
  for (int c = 0; c < kChannelCount; ++c) {
    cv::Mat displayPlane;
    // Channel c reads BGR index 2 - c (red is index 2), scaled so that 255 becomes spotPeak[c].
    display[size_t(2 - c)].convertTo(displayPlane, CV_32F, setup.render.spotPeak[c] / 255.0);
    cv::Mat scene = PlaneLight(CameraToDisplayMap(setup, c), displayPlane);
    if (realism.ChangesTheLight()) ApplyOptics(scene, realism, vignetting, ambient);
    // A per-channel key keeps each plane's dark level and noise distinct yet reproducible from the
    // one seed.
    const uint64_t key = MixSeed(setup.seed, uint64_t(c));
    const cv::Mat dark = MakeDarkLevel(size.width, size.height, setup.render, MixSeed(key, kPhotoDarkStream));
    cv::Mat plane = ReadOutSensor(scene + dark, noiseSigma, MixSeed(key, kPhotoNoiseStream));
    AddHotPixels(plane, hotPixels);
    if (realism.jpegQuality > 0) JpegRoundTrip(plane, realism.jpegQuality);
    // Stored back at 2 - c so the merged photo is BGR.
    planes[size_t(2 - c)] = plane;
  }
  cv::Mat photo;
  cv::merge(planes, photo);
  return photo;
}

bool LoadDisplayPhotoSetup(const std::string& paramsPath, const std::string& cameraPath, const std::string& hmdPath,
                           const std::string& eyeName, DisplayPhotoSetup& setup, std::string* error) {
  Eye eyeIndex = eEYE_LEFT;
  std::string reason;
  if (!ParseEyeSide(eyeName, &eyeIndex, &reason)) return Fail(error, "ERROR:  %s.", reason.c_str());
  CalibrationParams params;
  PhotoRealism realism;
  if (!LoadSimulationParams(paramsPath, params, realism, error)) return false;
  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  CameraIntrinsics camera;
  if (!LoadCameraIntrinsics(cameraPath, camera, error)) return false;
  HmdConfiguration hmd;
  if (!ReadHmdConfigurationForOperation(hmd, hmdPath, false, error)) return false;
  const int W = hmd.device.eye_target_width_in_pixels, H = hmd.device.eye_target_height_in_pixels;
  const EyeCalibration& truth = hmd.eyes[eyeIndex];
  // Every channel's model is checked before the simulated eye is built; the first failure ends the
  // load.
  for (const Channel c : {kGreenChannel, kRedChannel, kBlueChannel}) {
    if (!CheckDisplayModel(truth.model(c), DistortionMemberName(c), eyeName.c_str(), W, H, error)) return false;
  }
  SimulatedEye eye;
  if (!MakeSimulatedEye(truth, params, W, H, eye))
    return Fail(error, "ERROR:  The %s eye's intrinsics cannot be inverted ( %s ).", eyeName.c_str(), hmdPath.c_str());
  // `setup` is written only after every load and check has succeeded, so on failure it is left
  // unchanged; render and seed are never set here.
  setup.camera = camera;
  setup.eye = eye;
  setup.W = W;
  setup.H = H;
  setup.eyeIndex = eyeIndex;
  setup.realism = realism;
  return true;
}

}  // namespace tessen
