#include "calibration/simulation/board_rendering.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "calibration/simulation/capture_rendering.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

cv::Point2d CameraImageCentre(const CameraIntrinsics& camera) {
  return {camera.center_x - (camera.undist_width - camera.width) * 0.5,
          camera.center_y - (camera.undist_height - camera.height) * 0.5};
}

// The normalised undistorted point whose distortion is (xd, yd), by Newton's method from
// (x, y); false where none is found or the model folds there (its Jacobian not positive), which
// the camera cannot see through.
bool Undistort(const DistortionModel& model, double xd, double yd, double& x, double& y) {
  constexpr double h = 1e-7;
  for (int iteration = 0; iteration < 30; ++iteration) {
    double fx = x, fy = y;
    ApplyDistortion(model, fx, fy);
    const double ex = fx - xd, ey = fy - yd;
    double ax = x + h, ay = y, bx = x, by = y + h;
    ApplyDistortion(model, ax, ay);
    ApplyDistortion(model, bx, by);
    const double j00 = (ax - fx) / h, j10 = (ay - fy) / h, j01 = (bx - fx) / h, j11 = (by - fy) / h;
    const double det = j00 * j11 - j01 * j10;
    if (!(det > 0.0)) return false;
    if (std::hypot(ex, ey) < 1e-13) return true;
    x -= (j11 * ex - j01 * ey) / det;
    y -= (-j10 * ex + j00 * ey) / det;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
  }
  double fx = x, fy = y;
  ApplyDistortion(model, fx, fy);
  return std::hypot(fx - xd, fy - yd) < 1e-10;
}

// The normalised undistorted rays of the camera image's pixel corners: (W + 1) x (H + 1) points
// at camera-image positions (i - 0.5, j - 0.5), NaN where the camera cannot see.
cv::Mat PixelCornerRays(const CameraIntrinsics& camera) {
  const cv::Point2d c = CameraImageCentre(camera);
  cv::Mat rays(camera.height + 1, camera.width + 1, CV_64FC2);
  cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& range) {
    for (int j = range.start; j < range.end; ++j) {
      cv::Vec2d* row = rays.ptr<cv::Vec2d>(j);
      const double yd = (j - 0.5 - c.y) / camera.focal_y;
      double x = 0.0, y = yd;
      for (int i = 0; i <= camera.width; ++i) {
        const double xd = (i - 0.5 - c.x) / camera.focal_x;
        // The neighbour's solution is a close start; after a failure, start from the point itself.
        if (!std::isfinite(x)) {
          x = xd;
          y = yd;
        }
        if (Undistort(camera.distort, xd, yd, x, y)) {
          row[i] = cv::Vec2d(x, y);
        } else {
          double x0 = xd, y0 = yd;
          if (Undistort(camera.distort, xd, yd, x0, y0)) {
            row[i] = cv::Vec2d(x0, y0);
            x = x0;
            y = y0;
          } else {
            row[i] = cv::Vec2d(kNaN, kNaN);
            x = kNaN;
          }
        }
      }
    }
  });
  return rays;
}

// What the scene shows at board point b: 0 background, 1 margin, then 2 + cell index so that
// two points of different squares never compare equal.
struct Scene {
  double s;
  int across, down;  // squares
  int Region(double bx, double by) const {
    if (!std::isfinite(bx)) return 0;
    const double u = bx / s + 1.0, v = by / s + 1.0;  // 0 .. squares inside the checker area
    if (u < -1.0 || v < -1.0 || u >= across + 1.0 || v >= down + 1.0) return 0;
    if (u < 0.0 || v < 0.0 || u >= across || v >= down) return 1;
    return 2 + static_cast<int>(v) * across + static_cast<int>(u);
  }
  double Light(int region, const BoardSimulationOptions& o) const {
    if (region == 0) return o.background;
    if (region == 1) return o.white;
    const int cell = region - 2;
    return ((cell / across + cell % across) % 2 == 0) ? o.black : o.white;
  }
};

}  // namespace

bool ProjectToCameraImage(const CameraIntrinsics& camera, const cv::Vec3d& P, cv::Point2d* pixel) {
  if (!(P[2] > 0.0)) return false;
  double x = P[0] / P[2], y = P[1] / P[2];
  ApplyDistortion(camera.distort, x, y);
  const cv::Point2d c = CameraImageCentre(camera);
  *pixel = {x * camera.focal_x + c.x, y * camera.focal_y + c.y};
  return std::isfinite(pixel->x) && std::isfinite(pixel->y);
}

void MakeBoardPoses(const CameraIntrinsics& camera, const BoardSimulationOptions& options,
                    std::vector<cv::Vec3d>* rotations, std::vector<cv::Vec3d>* translations) {
  rotations->clear();
  translations->clear();
  // Centre, corners, edges: where the lens model is fixed.
  static const double kAnchors[][2] = {{0.5, 0.5},   {0.05, 0.05}, {0.95, 0.05}, {0.05, 0.95}, {0.95, 0.95},
                                       {0.5, 0.05},  {0.5, 0.95},  {0.05, 0.5},  {0.95, 0.5},  {0.05, 0.28},
                                       {0.95, 0.72}, {0.05, 0.72}, {0.95, 0.28}, {0.5, 0.5}};
  constexpr int kAnchorCount = sizeof(kAnchors) / sizeof(kAnchors[0]);
  cv::RNG rng(options.seed * 0x9E3779B97F4A7C15ull + 17);
  const double s = options.squareSize;
  const cv::Point2d boardCentre((options.innerCorners.width - 1) * s / 2, (options.innerCorners.height - 1) * s / 2);
  const double boardWidth = (options.innerCorners.width + 3) * s;  // squares and margin
  const cv::Point2d c = CameraImageCentre(camera);
  const double margin = 0.005 * std::min(camera.width, camera.height);

  for (int view = 0; view < options.views; ++view) {
    const double* anchor = kAnchors[view % kAnchorCount];
    double ax = anchor[0] + rng.uniform(-0.05, 0.05), ay = anchor[1] + rng.uniform(-0.05, 0.05);
    if (view >= kAnchorCount) {
      ax = rng.uniform(0.15, 0.85);
      ay = rng.uniform(0.15, 0.85);
    }
    double span = rng.uniform(0.35, 0.55);
    const double tilt = rng.uniform(25.0, 45.0) * CV_PI / 180.0;
    const double tiltDirection = rng.uniform(0.0, 2.0 * CV_PI);
    const double roll = rng.uniform(-30.0, 30.0) * CV_PI / 180.0;
    cv::Matx33d Rz, Rt;
    cv::Rodrigues(cv::Vec3d(0, 0, roll), Rz);
    cv::Rodrigues(cv::Vec3d(std::cos(tiltDirection), std::sin(tiltDirection), 0) * tilt, Rt);

    for (int attempt = 0; attempt < 150; ++attempt) {
      // Aim the board's centre along the ray of the anchor pixel, its face turned to the camera
      // before the tilt: a board off to the side is seen no more obliquely than one in the middle.
      const double xd = (ax * camera.width - c.x) / camera.focal_x, yd = (ay * camera.height - c.y) / camera.focal_y;
      double x = xd, y = yd;
      bool fits = Undistort(camera.distort, xd, yd, x, y);
      const cv::Vec3d ray = cv::normalize(cv::Vec3d(x, y, 1.0));
      const cv::Vec3d aimAxis = cv::Vec3d(0, 0, 1).cross(ray);
      cv::Matx33d aim = cv::Matx33d::eye();
      if (cv::norm(aimAxis) > 1e-12) cv::Rodrigues(aimAxis / cv::norm(aimAxis) * std::acos(std::min(1.0, ray[2])), aim);
      const cv::Matx33d R = aim * Rt * Rz;
      const double distance = camera.focal_x * boardWidth / (span * camera.width);
      const cv::Vec3d t = cv::Vec3d(x, y, 1.0) * distance - R * cv::Vec3d(boardCentre.x, boardCentre.y, 0.0);
      // Every inner corner with half a square around it on the image, where the lens is one-to-one.
      for (int j = -1; fits && j <= 2 * options.innerCorners.height - 1; ++j) {
        for (int i = -1; fits && i <= 2 * options.innerCorners.width - 1; ++i) {
          const cv::Vec3d P = R * cv::Vec3d(i * s / 2, j * s / 2, 0.0) + t;
          cv::Point2d p;
          fits = ProjectToCameraImage(camera, P, &p) && p.x >= margin && p.y >= margin &&
                 p.x <= camera.width - 1 - margin && p.y <= camera.height - 1 - margin;
          double ux = 0, uy = 0;
          if (fits) {
            ux = P[0] / P[2];
            uy = P[1] / P[2];
            double back = (p.x - c.x) / camera.focal_x, backY = (p.y - c.y) / camera.focal_y;
            double sx = back, sy = backY;
            fits = Undistort(camera.distort, back, backY, sx, sy) && std::hypot(sx - ux, sy - uy) < 1e-6;
          }
        }
      }
      if (fits) {
        cv::Vec3d r;
        cv::Rodrigues(R, r);
        rotations->push_back(r);
        translations->push_back(t);
        break;
      }
      ax = 0.5 + (ax - 0.5) * 0.97;
      ay = 0.5 + (ay - 0.5) * 0.97;
      span *= 0.98;
    }
  }
}

std::vector<SimulatedBoardView> SimulateBoardViews(const CameraIntrinsics& camera,
                                                   const BoardSimulationOptions& options) {
  std::vector<cv::Vec3d> rotations, translations;
  MakeBoardPoses(camera, options, &rotations, &translations);
  const cv::Mat rays = PixelCornerRays(camera);
  const Scene scene{options.squareSize, options.innerCorners.width + 1, options.innerCorners.height + 1};
  const int n = std::max(1, options.samples);

  std::vector<SimulatedBoardView> views(rotations.size());
  for (size_t v = 0; v < views.size(); ++v) {
    SimulatedBoardView& view = views[v];
    view.rotation = rotations[v];
    view.translation = translations[v];
    cv::Matx33d R;
    cv::Rodrigues(rotations[v], R);
    for (int j = 0; j < options.innerCorners.height; ++j) {
      for (int i = 0; i < options.innerCorners.width; ++i) {
        cv::Point2d p;
        ProjectToCameraImage(camera, R * cv::Vec3d(i * options.squareSize, j * options.squareSize, 0) + translations[v], &p);
        view.corners.push_back(p);
      }
    }

    // Board point of each pixel corner: (x, y, 1) ~ [r1 r2 t] (bx, by, 1), so b ~ H^-1 (x, y, 1);
    // a negative scale is a point behind the camera.
    const cv::Matx33d H(R(0, 0), R(0, 1), translations[v][0], R(1, 0), R(1, 1), translations[v][1], R(2, 0), R(2, 1),
                        translations[v][2]);
    const cv::Matx33d Hinv = H.inv();
    cv::Mat board(rays.size(), CV_64FC2);
    cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& range) {
      for (int j = range.start; j < range.end; ++j) {
        const cv::Vec2d* in = rays.ptr<cv::Vec2d>(j);
        cv::Vec2d* out = board.ptr<cv::Vec2d>(j);
        for (int i = 0; i < rays.cols; ++i) {
          const cv::Vec3d b = Hinv * cv::Vec3d(in[i][0], in[i][1], 1.0);
          // The camera point's depth is 1 / b.z along the ray (x, y, 1).
          out[i] = b[2] > 0.0 ? cv::Vec2d(b[0] / b[2], b[1] / b[2]) : cv::Vec2d(kNaN, kNaN);
        }
      }
    });

    cv::Mat light(camera.height, camera.width, CV_32FC1);
    cv::parallel_for_(cv::Range(0, camera.height), [&](const cv::Range& range) {
      for (int j = range.start; j < range.end; ++j) {
        const cv::Vec2d* top = board.ptr<cv::Vec2d>(j);
        const cv::Vec2d* bottom = board.ptr<cv::Vec2d>(j + 1);
        float* out = light.ptr<float>(j);
        for (int i = 0; i < camera.width; ++i) {
          const std::array<cv::Vec2d, 4> b = {top[i], top[i + 1], bottom[i], bottom[i + 1]};
          const int region = scene.Region(b[0][0], b[0][1]);
          bool uniform = true;
          for (int k = 1; k < 4; ++k) uniform = uniform && scene.Region(b[k][0], b[k][1]) == region;
          bool finite = true;
          for (const cv::Vec2d& p : b) finite = finite && std::isfinite(p[0]);
          if (uniform || !finite) {
            out[i] = static_cast<float>(scene.Light(region, options));
            continue;
          }
          // An edge crosses the pixel: the average over an n x n grid of sample centres, the
          // board point of each interpolated bilinearly between the pixel's corners (the map is
          // smooth across one pixel).
          double sum = 0.0;
          for (int sy = 0; sy < n; ++sy) {
            const double fy = (sy + 0.5) / n;
            const cv::Vec2d left = b[0] * (1 - fy) + b[2] * fy, right = b[1] * (1 - fy) + b[3] * fy;
            for (int sx = 0; sx < n; ++sx) {
              const double fx = (sx + 0.5) / n;
              const cv::Vec2d p = left * (1 - fx) + right * fx;
              sum += scene.Light(scene.Region(p[0], p[1]), options);
            }
          }
          out[i] = static_cast<float>(sum / (n * n));
        }
      }
    });
    if (options.blurSigma > 0.0) cv::GaussianBlur(light, light, cv::Size(0, 0), options.blurSigma);
    view.image = ReadOutSensor(light, options.noiseSigma, MixSeed(options.seed, 0x626F617264ull + v));
  }
  return views;
}

}  // namespace tessen
