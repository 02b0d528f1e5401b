#include "calibration/capture/stacked_dot_centroids.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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

  // Told bright (the cap's centroid) and faint (the Gaussian peak) by the noise sigma given.
  for (const double noiseSigma : {0.01, 10.0}) {
    LitCaptureStack clean(start, kSpot, 5.0, noiseSigma);
    for (const cv::Point2d& shift : shifts) clean.Add(Capture(truth, shift, 15.0, 5.0, 0.0, rng), each(shift), lit, lit);
    // An unlit capture, wrongly with light elsewhere: not stacked.
    clean.Add(Capture({{60, 30}, {120, 90}}, {}, 30.0, 5.0, 0.0, rng), {}, dark, lit);
    EXPECT_LT(Rms(clean.Centroids(unlit), truth), 0.02) << noiseSigma;
  }

  double single = 0, stacked = 0;
  for (int trial = 0; trial < 10; ++trial) {
    LitCaptureStack one(truth, kSpot, 5.0, 1.0), all(truth, kSpot, 5.0, 1.0);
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

}  // namespace tessen
