#include "calibration/validation/validation_grid.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "distortion/display_frame.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {


constexpr int kNewtonSteps = 40;
// A dot's deviation is the spacing at the axis over this, within these limits (display pixels):
// the marker then lies 10 deviations from node (0, 0), far enough for the two to stay apart in
// the photograph after the threshold, and a dot is wide enough in the camera for its centroid.
constexpr double kStepsPerSigma = 25.0;
constexpr double kMinDotSigma = 1.5;
constexpr double kMaxDotSigma = 3.0;
constexpr double kNewtonTolerance = 1e-6;  // display pixels
constexpr double kJacobianStep = 0.25;     // display pixels

// The share of a unit-area Gaussian (centre c, deviation sigma) that falls on pixels
// first .. first + count - 1, pixel i covering [i - 0.5, i + 0.5].
void PixelShares(double c, double sigma, int first, int count, double* shares) {
  const double scale = 1.0 / (sigma * std::sqrt(2.0));
  double below = std::erf((first - 0.5 - c) * scale);
  for (int i = 0; i < count; ++i) {
    const double above = std::erf((first + i + 0.5 - c) * scale);
    shares[i] = 0.5 * (above - below);
    below = above;
  }
}

void AddGaussianDot(cv::Mat& plane, const cv::Point2d& centre, double sigma, double peak) {
  const int reach = static_cast<int>(std::ceil(4.0 * sigma));
  const int cx = static_cast<int>(std::lround(centre.x)), cy = static_cast<int>(std::lround(centre.y));
  const int x0 = std::max(0, cx - reach), x1 = std::min(plane.cols - 1, cx + reach);
  const int y0 = std::max(0, cy - reach), y1 = std::min(plane.rows - 1, cy + reach);
  if (x0 > x1 || y0 > y1) return;
  std::vector<double> sx(static_cast<size_t>(x1 - x0 + 1)), sy(static_cast<size_t>(y1 - y0 + 1));
  PixelShares(centre.x, sigma, x0, x1 - x0 + 1, sx.data());
  PixelShares(centre.y, sigma, y0, y1 - y0 + 1, sy.data());
  const double volume = peak * 2.0 * M_PI * sigma * sigma;
  for (int y = y0; y <= y1; ++y) {
    float* row = plane.ptr<float>(y);
    for (int x = x0; x <= x1; ++x) row[x] += static_cast<float>(volume * sy[size_t(y - y0)] * sx[size_t(x - x0)]);
  }
}

// The grid for one step: its dots, or none when the marker or node (0, 0) cannot be shown.
struct GridAttempt {
  double sigma = 0.0;
  std::vector<ValidationDot> dots;
  bool centreShown = false;
  bool tooMany = false;
};

class GridBuilder {
 public:
  GridBuilder(const EyeDirections* directions, cv::Point2d centre, double radius, double focus)
      : directions_(directions), centre_(centre), radius_(radius), focus_(focus) {
    // The largest tangent radius the area reaches: no node beyond it can be in the area.
    axis_ = directions_[kGreenChannel].DirectionOf(centre_);
    const cv::Point2d axis = axis_;
    for (int k = 0; k < 64; ++k) {
      const double a = 2.0 * M_PI * k / 64.0;
      cv::Point2d p = centre_ + radius_ * cv::Point2d(std::cos(a), std::sin(a));
      p.x = std::clamp(p.x, 0.0, double(directions_[0].W() - 1));
      p.y = std::clamp(p.y, 0.0, double(directions_[0].H() - 1));
      const cv::Point2d t = directions_[kGreenChannel].DirectionOf(p);
      if (!std::isfinite(t.x) || !std::isfinite(t.y)) continue;
      reach_ = std::max(reach_, cv::norm(t));
      meanRadius_ += cv::norm(t - axis) / 64.0;
    }
  }

  // About the tangent-plane area the lens shows.
  double TangentArea() const { return M_PI * meanRadius_ * meanRadius_; }

  GridAttempt Build(double step) const {
    GridAttempt attempt;
    attempt.sigma = std::clamp(step * focus_ / kStepsPerSigma, kMinDotSigma, kMaxDotSigma);
    const double margin = 3.0 * attempt.sigma + 2.0;
    const int W = directions_[0].W(), H = directions_[0].H();
    auto place = [&](const cv::Point2d& grid, bool marker, cv::Point2d& greenGuess) {
      ValidationDot dot;
      dot.grid = grid;
      dot.direction = grid * step;
      dot.marker = marker;
      for (int c = 0; c < kChannelCount; ++c) {
        cv::Point2d& p = dot.display[c];
        if (!directions_[c].PixelOf(dot.direction, greenGuess, p)) return false;
        if (p.x < margin || p.y < margin || p.x > W - 1 - margin || p.y > H - 1 - margin) return false;
        if (cv::norm(p - centre_) > radius_) return false;
        if (c == kGreenChannel) greenGuess = p;
      }
      attempt.dots.push_back(dot);
      return true;
    };
    cv::Point2d guess = centre_;
    const bool markerShown = place({kMarkerOffset, 0.0}, true, guess);
    const int n = static_cast<int>(std::ceil(reach_ / step)) + 1;
    if (double(n) * n > kMaxGridDots) {
      attempt.tooMany = true;
      return attempt;
    }
    bool originShown = false;
    for (int j = -n; j <= n; ++j) {
      for (int i = -n; i <= n; ++i) {
        if (std::hypot(i, j) * step > reach_) continue;
        const cv::Point2d t(i * step, j * step);
        // Where a pinhole about the area's centre would show the direction.
        cv::Point2d start = centre_ + focus_ * (t - axis_);
        if (place({double(i), double(j)}, false, start) && i == 0 && j == 0) originShown = true;
      }
    }
    attempt.centreShown = markerShown && originShown;
    return attempt;
  }

 private:
  const EyeDirections* directions_;
  cv::Point2d centre_;
  double radius_;
  double focus_;
  cv::Point2d axis_;
  double reach_ = 0.0;
  double meanRadius_ = 0.0;
};

double DegreesOfStep(double step) { return std::atan(step) * 180.0 / M_PI; }
double StepOfDegrees(double degrees) { return std::tan(degrees * M_PI / 180.0); }

}  // namespace

bool EyeDirections::Prepare(const HmdConfiguration& config, Eye eye, Channel channel, std::string* error) {
  W_ = config.device.eye_target_width_in_pixels;
  H_ = config.device.eye_target_height_in_pixels;
  eye_ = eye;
  MapRequest request;
  request.W = request.srcW = W_;
  request.H = request.srcH = H_;
  request.flSourceImageFocalLengthInPixels = 0.5f * float(W_);
  request.bUseEyeToHeadRotation = false;
  return builder_.Prepare(config, channel, request, error);
}

cv::Point2d EyeDirections::DirectionOf(const cv::Point2d& pixel) const {
  const cv::Vec2d s = builder_.ValueAt(eye_, pixel.x, pixel.y);
  // The map without the eye's rotation sees the picture turned half round (a source pixel right
  // of the centre is shown left of it): turned back, the grid stands as the eye sees it.
  const double half = 0.5 * W_;
  return {-(s[0] - half) / half, -(s[1] - 0.5 * H_) / half};
}

bool EyeDirections::PixelOf(const cv::Point2d& direction, const cv::Point2d& guess, cv::Point2d& pixel) const {
  cv::Point2d p = guess;
  cv::Point2d miss = DirectionOf(p) - direction;
  for (int step = 0; step < kNewtonSteps; ++step) {
    if (!std::isfinite(miss.x) || !std::isfinite(miss.y)) return false;
    const double h = kJacobianStep;
    const cv::Point2d dx = (DirectionOf(p + cv::Point2d(h, 0)) - DirectionOf(p - cv::Point2d(h, 0))) / (2 * h);
    const cv::Point2d dy = (DirectionOf(p + cv::Point2d(0, h)) - DirectionOf(p - cv::Point2d(0, h))) / (2 * h);
    const double det = dx.x * dy.y - dy.x * dx.y;
    if (!std::isfinite(det) || det == 0.0) return false;
    const cv::Point2d move(-(dy.y * miss.x - dy.x * miss.y) / det, -(-dx.y * miss.x + dx.x * miss.y) / det);
    // Halve a step that would leave the direction further off: far from the answer the model
    // need not be near its tangent.
    double scale = 1.0;
    cv::Point2d next = p + move, nextMiss = DirectionOf(next) - direction;
    while (!(cv::norm(nextMiss) < cv::norm(miss)) && scale > 1e-3) {
      scale *= 0.5;
      next = p + scale * move;
      nextMiss = DirectionOf(next) - direction;
    }
    if (!(cv::norm(nextMiss) <= cv::norm(miss))) return false;
    p = next;
    miss = nextMiss;
    if (cv::norm(scale * move) < kNewtonTolerance) break;
  }
  // A thousandth of a pixel: the direction's size in pixels.
  if (!(cv::norm(miss) * 0.5 * W_ < 1e-3)) return false;
  if (p.x < -1.0 || p.y < -1.0 || p.x > W_ || p.y > H_) return false;
  pixel = p;
  return true;
}

bool MakeValidationGrid(const HmdConfiguration& config, Eye eye, double spacingDegrees, ValidationGrid& grid,
                        EyeDirections directions[kChannelCount], std::string* error) {
  if (spacingDegrees != 0.0 &&
      !(spacingDegrees >= kMinGridSpacingDegrees && spacingDegrees <= kMaxGridSpacingDegrees)) {
    return Fail(error, "ERROR:  The grid spacing must be %g to %g degrees ( %g ).", kMinGridSpacingDegrees,
                kMaxGridSpacingDegrees, spacingDegrees);
  }
  for (int c = 0; c < kChannelCount; ++c) {
    if (!directions[c].Prepare(config, eye, Channel(c), error)) return false;
  }
  const int W = directions[0].W(), H = directions[0].H();
  const EyeCalibration& record = config.eyes[eye];
  const DistortionModel& green = record.model(kGreenChannel);
  const DisplayFrame frame{W, H};
  ValidationGrid made;
  made.eye = eye;
  made.W = W;
  made.H = H;
  frame.ToPixels(green.center_x, green.center_y, made.areaCentre.x, made.areaCentre.y);
  made.areaRadius = frame.ToPixelLength(ShownDisplayRadius(green, W, H, record.undistort_r2_cutoff).radius);
  const DisplayPinhole pinhole = frame.PinholeOfIntrinsics(record.intrinsics);
  const double focus = 0.5 * (std::abs(pinhole.focus[0]) + std::abs(pinhole.focus[1]));
  const GridBuilder builder(directions, made.areaCentre, made.areaRadius, focus);

  double degrees = spacingDegrees;
  if (degrees == 0.0) {
    double step = std::sqrt(builder.TangentArea() / kDefaultGridDots);
    // The area is a guess: two corrections by the count a step gives.
    for (int round = 0; round < 2 && std::isfinite(step) && step > 0.0; ++round) {
      const GridAttempt trial = builder.Build(step);
      const size_t count = trial.dots.size();
      if (trial.tooMany || count < 4) break;
      step *= std::sqrt(double(count) / kDefaultGridDots);
    }
    degrees = std::round(DegreesOfStep(step) * 10.0) / 10.0;
    degrees = std::clamp(degrees, kMinGridSpacingDegrees, kMaxGridSpacingDegrees);
  }
  made.spacingDegrees = degrees;
  made.step = StepOfDegrees(degrees);
  if (made.step * focus < kStepsPerSigma * kMinDotSigma)
    return Fail(error, "ERROR:  Dots %g degrees apart are %.1f display pixels apart on the %s eye's axis; they must be at "
                "least %g apart to be told apart in the photograph.", degrees, made.step * focus, EyeSideName(eye),
                kStepsPerSigma * kMinDotSigma);
  GridAttempt attempt = builder.Build(made.step);
  if (attempt.tooMany || attempt.dots.size() > size_t(kMaxGridDots))
    return Fail(error, "ERROR:  A grid %g degrees apart has more than %d dots; choose a larger spacing.", degrees,
                kMaxGridDots);
  if (!attempt.centreShown)
    return Fail(error,
                "ERROR:  The %s eye's display cannot show the grid's centre and marker (the direction of its "
                "pinhole's axis) inside the area its lens shows.",
                EyeSideName(eye));
  if (attempt.dots.size() < 10)
    return Fail(error, "ERROR:  A grid %g degrees apart has only %zu dots in the area the %s eye's lens shows; "
                "choose a smaller spacing.", degrees, attempt.dots.size() - 1, EyeSideName(eye));
  made.dotSigma = attempt.sigma;
  made.dots = std::move(attempt.dots);
  grid = std::move(made);
  return true;
}

cv::Mat DrawValidationImage(const ValidationGrid& grid) {
  cv::Mat planes[3];
  for (int c = 0; c < kChannelCount; ++c) {
    cv::Mat light = cv::Mat::zeros(grid.H, grid.W, CV_32F);
    for (const ValidationDot& dot : grid.dots) AddGaussianDot(light, dot.display[c], grid.dotSigma, 255.0);
    light.convertTo(planes[2 - c], CV_8U);  // blue, green, red
  }
  cv::Mat eyeImage, image = cv::Mat::zeros(grid.H, 2 * grid.W, CV_8UC3);
  cv::merge(planes, 3, eyeImage);
  eyeImage.copyTo(image.colRange(grid.eye * grid.W, (grid.eye + 1) * grid.W));
  return image;
}

}  // namespace tessen
