#include "calibration/capture/stacked_dot_centroids.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessen {

namespace {

constexpr double kSpot = 3.0;  // the smoothed spot's deviation is sqrt(2) of the filter's

// A smoothed capture: Gaussian spots of height `height` at `centres` + `shift` over background
// `level`, with smoothed noise of sigma `noise`.
cv::Mat Capture(const DotList& centres, const cv::Point2d& shift, double height, double level, double noise,
                cv::RNG& rng) {
  cv::Mat image(120, 200, CV_32F, cv::Scalar(level));
  const double s = std::sqrt(2.0) * kSpot;
  for (const cv::Point2d& c : centres) {
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        const double dx = x - c.x - shift.x, dy = y - c.y - shift.y;
        image.at<float>(y, x) += static_cast<float>(height * std::exp(-(dx * dx + dy * dy) / (2 * s * s)));
      }
    }
  }
  if (noise == 0) return image;
  cv::Mat n(image.size(), CV_32F);
  rng.fill(n, cv::RNG::NORMAL, 0.0, noise);
  cv::GaussianBlur(n, n, cv::Size(), kSpot);
  cv::Mat scaled;
  cv::meanStdDev(n, cv::noArray(), scaled);
  return image + n * (noise / scaled.at<double>(0));
}

double Rms(const DotList& a, const DotList& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::pow(cv::norm(a[i] - b[i]), 2);
  return std::sqrt(sum / a.size());
}


// A spot as a camera records it, drawn on a grid eight times finer and averaged into pixels: a
// disc of `discRadius` at `centre` spread by a Gaussian of 1 pixel, `tailShare` of its light in a
// wider Gaussian (1.6 pixels) displaced by `tail` (a comatic tail); on a Bayer mosaic each
// pixel's light is scaled by its filter's response to the dot's colour.
struct SpotShape {
  const char* name;
  double discRadius;
  double tailShare;
  cv::Point2d tail;
  bool bayer;
};

cv::Mat RecordedSpot(const SpotShape& shape, const cv::Point2d& centre) {
  constexpr int k = 8;
  const cv::Size size(41, 41);
  cv::Mat fine(size.height * k, size.width * k, CV_32F, cv::Scalar(0));
  for (int y = 0; y < fine.rows; ++y) {
    for (int x = 0; x < fine.cols; ++x) {
      const double px = (x + 0.5) / k - 0.5, py = (y + 0.5) / k - 0.5;
      if (std::hypot(px - centre.x, py - centre.y) <= shape.discRadius) fine.at<float>(y, x) = 1.0f;
    }
  }
  const int half = 6 * k;
  cv::Mat kernel(2 * half + 1, 2 * half + 1, CV_32F);
  for (int y = -half; y <= half; ++y) {
    for (int x = -half; x <= half; ++x) {
      const double u = static_cast<double>(x) / k, v = static_cast<double>(y) / k;
      const double tu = u - shape.tail.x, tv = v - shape.tail.y;
      const double core = std::exp(-(u * u + v * v) / 2.0);
      const double tail = std::exp(-(tu * tu + tv * tv) / (2 * 1.6 * 1.6)) / (1.6 * 1.6);
      kernel.at<float>(y + half, x + half) = static_cast<float>((1 - shape.tailShare) * core + shape.tailShare * tail);
    }
  }
  kernel /= cv::sum(kernel)[0];
  cv::Mat blurred, pixels;
  cv::filter2D(fine, blurred, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  cv::resize(blurred, pixels, size, 0, 0, cv::INTER_AREA);
  if (shape.bayer) {  // green's filter on the G sites, red's and blue's letting less through
    for (int y = 0; y < pixels.rows; ++y) {
      for (int x = 0; x < pixels.cols; ++x) pixels.at<float>(y, x) *= (x + y) % 2 == 0 ? 1.0f : y % 2 == 0 ? 0.55f : 0.25f;
    }
  }
  return pixels;
}

// The matched filter's view of a recorded spot (smoothed by f = 1.5 px), scaled so that its peak
// stands `snr` noise sigmas above the background, with smoothed noise of sigma 1 when `rng` is
// given.
cv::Mat SmoothedSpot(const cv::Mat& spot, double snr, cv::RNG* rng) {
  constexpr double f = 1.5;
  cv::Mat s;
  cv::GaussianBlur(spot, s, cv::Size(), f, f, cv::BORDER_REFLECT);
  s *= snr / *std::max_element(s.begin<float>(), s.end<float>());
  if (!rng) return s;
  cv::Mat noise(s.size(), CV_32F);
  rng->fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
  cv::GaussianBlur(noise, noise, cv::Size(), f);
  cv::Scalar mean, deviation;
  cv::meanStdDev(noise, mean, deviation);
  return s + noise * (1.0 / deviation[0]);
}

// The stacked position of one capture's spot, the search started `start` off the spot's centre.
cv::Point2d StackedPosition(const cv::Mat& smoothed, const cv::Point2d& centre, const cv::Point2d& start) {
  LitCaptureStack stack({centre + start}, 1.5, 0.0);
  const std::vector<float> lit = {100.0f};
  stack.Add(smoothed, {}, lit, lit);
  return stack.Centroids({0.0})[0];
}
}  // namespace

// Without noise the stack finds each spot's centre from a start two pixels off, the captures'
// shifts taken out, bright or faint; with noise, more lit captures come closer, and the captures that do not
// light a dot are left out of its stack.
TEST(LitCaptureStack, CentresTheSpotsAndAveragesTheNoise) {
  const DotList truth = {{40.3, 40.7}, {100.5, 60.2}, {160.8, 80.4}};
  DotList start;
  for (const cv::Point2d& t : truth) start.push_back(t + cv::Point2d(1.5, -1.3));
  const std::vector<double> unlit(truth.size(), 5.0);
  const cv::Point2d shifts[] = {{0, 0}, {0.8, -0.6}, {-0.9, 0.4}, {0.3, 0.9}, {-0.5, -0.7}, {0.6, 0.2}, {-0.2, 0.5}};
  cv::RNG rng(11);
  const std::vector<float> lit(truth.size(), 20.0f), dark(truth.size(), 5.0f);
  const auto each = [&](const cv::Point2d& shift) { return std::vector<cv::Point2d>(truth.size(), shift); };

  for (const double height : {15.0, 0.5}) {
    LitCaptureStack clean(start, kSpot, 5.0);
    for (const cv::Point2d& shift : shifts) {
      clean.Add(Capture(truth, shift, height, 5.0, 0.0, rng), each(shift), lit, lit);
    }
    // An unlit capture, wrongly with light elsewhere: not stacked.
    clean.Add(Capture({{60, 30}, {120, 90}}, {}, 30.0, 5.0, 0.0, rng), {}, dark, lit);
    EXPECT_LT(Rms(clean.Centroids(unlit), truth), 0.02) << height;
  }

  double single = 0, stacked = 0;
  for (int trial = 0; trial < 10; ++trial) {
    LitCaptureStack one(truth, kSpot, 5.0), all(truth, kSpot, 5.0);
    for (size_t k = 0; k < std::size(shifts); ++k) {
      const cv::Mat capture = Capture(truth, shifts[k], 6.0, 5.0, 1.0, rng);
      if (k == 0) one.Add(capture, each(shifts[k]), lit, lit);
      all.Add(capture, each(shifts[k]), lit, lit);
    }
    single += Rms(one.Centroids(unlit), truth);
    stacked += Rms(all.Centroids(unlit), truth);
  }
  EXPECT_LT(stacked, 0.6 * single) << single / 10 << " " << stacked / 10;
}

// Vignetting dims the dots towards the edge of the view, so a position that changed with a
// dot's brightness would bend the fitted lens. Spots of real lenses are not Gaussian: on a disc
// with a comatic tail the peak and the centroid of the upper half are 0.04 to 0.1 px apart, and
// an estimator chosen by brightness jumped by that much at its switch. The same spot, faint or
// bright, must be found at the same place: without noise exactly, over noise on average; and
// wherever it lies on the pixel grid, at the same place relative to its light.
TEST(LitCaptureStack, PositionDoesNotFollowBrightnessOnSpotsThatAreNotGaussian) {
  const SpotShape shapes[] = {
      {"disc with a comatic tail", 2.0, 0.35, {1.5, 0.8}, false},
      {"disc with a long comatic tail", 2.0, 0.5, {2.5, 0.0}, false},
      {"disc with a comatic tail on a Bayer mosaic", 1.5, 0.35, {1.5, 0.8}, true},
      {"disc on a Bayer mosaic", 2.0, 0.0, {0.0, 0.0}, true},
  };
  for (const SpotShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<cv::Mat> spots;
    std::vector<cv::Point2d> centres, light;
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (int phase = 0; phase < 16; ++phase) {
      centres.emplace_back(20 + 0.25 * (phase % 4), 20 + 0.25 * (phase / 4));
      spots.push_back(RecordedSpot(shape, centres.back()));
      const cv::Moments m = cv::moments(spots.back());
      light.emplace_back(m.m10 / m.m00 - centres.back().x, m.m01 / m.m00 - centres.back().y);
      const cv::Point2d bright = StackedPosition(SmoothedSpot(spots.back(), 300, nullptr), centres.back(), {0.6, -0.4});
      for (const double snr : {5.0, 12.0, 29.0, 31.0, 80.0}) {
        const cv::Point2d at = StackedPosition(SmoothedSpot(spots.back(), snr, nullptr), centres.back(), {0.6, -0.4});
        EXPECT_LT(cv::norm(at - bright), 1e-3) << "phase " << phase << ", signal to noise " << snr;
      }
      // Over the pixel grid: the offset from the spot's light stays put.
      const double offset = (bright - centres.back() - light.back()).x;
      lowest = std::min(lowest, offset);
      highest = std::max(highest, offset);
    }
    EXPECT_LT(highest - lowest, 0.03);

    // Over noise, faint dots (12 sigmas) and bright ones (100) agree on average.
    cv::RNG rng(3);
    cv::Point2d faint(0, 0), bright(0, 0);
    constexpr int kTrials = 600;
    for (int t = 0; t < kTrials; ++t) {
      const size_t phase = static_cast<size_t>(t) % spots.size();
      const cv::Point2d start(rng.uniform(-0.7, 0.7), rng.uniform(-0.7, 0.7));
      faint += StackedPosition(SmoothedSpot(spots[phase], 12, &rng), centres[phase], start) - centres[phase];
      bright += StackedPosition(SmoothedSpot(spots[phase], 100, &rng), centres[phase], start) - centres[phase];
    }
    EXPECT_LT(cv::norm(faint - bright) / kTrials, 0.02) << faint / kTrials << " " << bright / kTrials;
  }
}

}  // namespace tessen
