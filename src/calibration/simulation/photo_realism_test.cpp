/*
 * Checks each photo-realism effect by simulating a capture set with the effect and the same set
 * without it. The camera sees no pattern dot, so all light comes from specks placed for each
 * measurement. The helpers subtract each channel's black frame (capture 0) in double and measure
 * spots by centroid, mean level over an area, total light and spread along x. kEffects pairs a
 * change to the setup with checks on the two sets. Further tests check that all effects together
 * reproduce byte for byte, and that MakeHotPixels keeps its limits.
 */
#include "calibration/simulation/photo_realism.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calibration/simulation/capture_simulator.h"

namespace tessen {

namespace {

constexpr int kCamW = 320, kCamH = 240;

// A camera without distortion that sees no pattern dot (all are moved off it): its light comes
// from specks only, placed where each measurement wants them.
CaptureSetup SpeckSetup() {
  // The principal point is at the image middle; the roll case moves center_x away from it.
  CaptureSetup setup;
  setup.camera.width = setup.camera.undist_width = kCamW;
  setup.camera.height = setup.camera.undist_height = kCamH;
  setup.camera.focal_x = setup.camera.focal_y = 200.0;
  setup.camera.center_x = 0.5 * (kCamW - 1);
  setup.camera.center_y = 0.5 * (kCamH - 1);
  setup.eye.focus[0] = setup.eye.focus[1] = 600.0;
  setup.eye.pctr[0] = setup.eye.pctr[1] = 500.0;
  setup.pattern.width = setup.pattern.height = 1000;
  setup.pattern.dots = {{400, 400}, {500, 500}, {600, 600}};  // 3 bit captures
  // Each pattern dot is displaced far off the camera, so no dot lights any pixel.
  for (int id = 0; id < 3; ++id) setup.displacements.push_back({-1, id, {1e6, 0}});
  // The run with the effect and the plain run share this seed, and comparisons such as the
  // hot-pixel one rely on that.
  setup.seed = 5;
  return setup;
}

// A speck lit in every capture of every channel but the black frames.
BrightSpeck Everywhere(cv::Point2d at, double peak, double sigma) { return {-1, at, true, 0b111, peak, sigma}; }

cv::Mat AsFloat(const cv::Mat& image) {
  cv::Mat f;
  // Double lets the subtraction of a black frame go below 0 instead of saturating.
  image.convertTo(f, CV_64F);
  return f;
}

// Capture k of a channel minus that channel's black frame, in floating point.
// The value-weighted centroid of the light within 9 pixels of `at`.
cv::Point2d SpeckCentroid(const cv::Mat& lit, cv::Point2d at) {
  // The window is 19 x 19 and centred on the rounded position, so `at` must lie at least 9 pixels
  // inside the image.
  const cv::Rect window(static_cast<int>(std::lround(at.x)) - 9, static_cast<int>(std::lround(at.y)) - 9, 19, 19);
  cv::Mat light;
  // Levels of 5 or less count as 0, so background noise does not pull the centroid.
  cv::threshold(lit(window), light, 5.0, 0.0, cv::THRESH_TOZERO);
  const cv::Moments m = cv::moments(light);
  return cv::Point2d(window.x + m.m10 / m.m00, window.y + m.m01 / m.m00);
}

cv::Mat DarkSubtracted(const CaptureSimulation& sim, int channel, size_t k) {
  // Index 0 is the channel's black frame; subtracting it removes the dark level, the fixed-pattern
  // offsets and the hot pixels.
  return AsFloat(sim.captures[channel][k]) - AsFloat(sim.captures[channel][0]);
}

double MeanOver(const cv::Mat& image, cv::Rect area) { return cv::mean(image(area))[0]; }

// The total light and the second moment (variance along x) of a spot in a dark-subtracted image.
std::pair<double, double> SpotLightAndSpread(const cv::Mat& image, cv::Point centre, int reach) {
  // The sums run over a square of side 2 reach + 1. The variance along x is the light-weighted
  // mean of x squared less the squared mean.
  double sum = 0, sx = 0, sxx = 0;
  for (int y = centre.y - reach; y <= centre.y + reach; ++y) {
    for (int x = centre.x - reach; x <= centre.x + reach; ++x) {
      const double v = image.at<double>(y, x);
      sum += v;
      sx += v * x;
      sxx += v * x * x;
    }
  }
  const double mean = sx / sum;
  return {sum, sxx / sum - mean * mean};
}

struct EffectCase {
  const char* what;
  std::function<void(CaptureSetup&)> make;
  // Checks the set made with the effect against the one made from the same seed without it.
  std::function<void(const CaptureSetup&, const CaptureSimulation&, const CaptureSimulation& plain)> check;
};

// A wash of nearly uniform light over the whole image: a speck so wide that it falls by less
// than 1 % from the centre to a corner.
constexpr double kWashSigma = 2000.0, kWashPeak = 150.0;
// Gives the wash's relative light at p, 1 at the centre. At a corner d squared = 39720.5 gives
// about 0.995, and dividing by this removes the speck's own fall.
double WashAt(cv::Point2d p) {
  const cv::Point2d d = p - cv::Point2d(0.5 * (kCamW - 1), 0.5 * (kCamH - 1));
  return std::exp(-(d.x * d.x + d.y * d.y) / (2 * kWashSigma * kWashSigma));
}

const EffectCase kEffects[] = {
    {"read noise sigma 5: the difference of two black frames has sigma sqrt(2) x hypot(0.7, 5)",
     [](CaptureSetup& s) { s.realism.readNoiseSigma = 5.0; },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       // captures[0][0] and captures[1][0] are the black frames of two channels. Their difference
       // cancels what they share, and with independent noise it has sqrt(2) times one frame's
       // sigma.
       auto sigma = [](const CaptureSimulation& k) {
         cv::Scalar mean, deviation;
         cv::meanStdDev(AsFloat(k.captures[0][0]) - AsFloat(k.captures[1][0]), mean, deviation);
         return deviation[0] / std::sqrt(2.0);
       };
       EXPECT_NEAR(sigma(sim), std::hypot(0.7, 5.0), 0.15);
       // Without read noise, only the renderer's own noise is left.
       EXPECT_LT(sigma(plain), 1.0);
     }},
    {"ambient 20 with a gradient of 30: in the dot captures, not in the black frames",
     [](CaptureSetup& s) {
       s.realism.ambientLight = 20.0;
       s.realism.ambientGradient = 30.0;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       // These are four-column strips, whose mean columns are 1.5, 159.5 and 317.5.
       const cv::Rect left(0, 0, 4, kCamH), right(kCamW - 4, 0, 4, kCamH), middle(kCamW / 2 - 2, 0, 4, kCamH);
       for (size_t k = 1; k < sim.captures[1].size(); ++k) {
         const cv::Mat lit = DarkSubtracted(sim, 1, k);
         // At x = 1.5 the level is 20 + 30 (1.5/319 - 0.5) = 20 - 15 (1 - 3/319), about 5.14.
         EXPECT_NEAR(MeanOver(lit, left), 20.0 - 15.0 * (1 - 3.0 / (kCamW - 1)), 0.3) << k;
         EXPECT_NEAR(MeanOver(lit, middle), 20.0, 0.3) << k;
         EXPECT_NEAR(MeanOver(lit, right), 20.0 + 15.0 * (1 - 3.0 / (kCamW - 1)), 0.3) << k;
       }
       // Ambient light reaches only lit captures, so each black frame must equal the plain one
       // byte for byte.
       for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::norm(sim.captures[c][0], plain.captures[c][0], cv::NORM_INF), 0.0);
     }},
    {"blur sigma 3: the spot spreads to sqrt(1.5^2 + 3^2) and keeps its light",
     [](CaptureSetup& s) {
       s.specks.push_back(Everywhere({160.3, 120.6}, 100.0, 1.5));
       s.render.noiseSigma = 0.0;  // background noise would swamp the second moment
       s.realism.blurSigma = 3.0;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       // {160, 121} is the speck's position rounded. A reach of 18 spans over five sigmas of the
       // blurred spot, whose sigma is sqrt(2.25 + 9), about 3.35.
       const auto [light, spread] = SpotLightAndSpread(DarkSubtracted(sim, 1, 1), {160, 121}, 18);
       const auto [plainLight, plainSpread] = SpotLightAndSpread(DarkSubtracted(plain, 1, 1), {160, 121}, 18);
       // Pixels add 1/12 of a square pixel to the spread.
       EXPECT_NEAR(plainSpread, 1.5 * 1.5 + 1.0 / 12, 0.1);
       // Gaussian variances add: 2.25 + 9 + 1/12.
       EXPECT_NEAR(spread, 1.5 * 1.5 + 3.0 * 3.0 + 1.0 / 12, 0.4);
       // The spot lies far from the edge, so the blur's constant border loses almost none of its
       // light.
       EXPECT_NEAR(light / plainLight, 1.0, 0.02);
     }},
    {"corners at 40 %: a uniform wash is 0.4 times as bright in the corners",
     [](CaptureSetup& s) {
       s.specks.push_back(Everywhere({159.5, 119.5}, kWashPeak, kWashSigma));
       s.realism.cornerBrightness = 0.4;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation&) {
       const cv::Mat lit = DarkSubtracted(sim, 1, 1);
       // This is the gain at the centre, with the wash's own fall divided out.
       const double centre = MeanOver(lit, {158, 118, 4, 4}) / WashAt({159.5, 119.5});
       // The 2 x 2 pixels at each corner: their gain is within 0.004 of the corner's.
       for (cv::Point corner : {cv::Point(0, 0), cv::Point(kCamW - 2, 0), cv::Point(0, kCamH - 2),
                                cv::Point(kCamW - 2, kCamH - 2)}) {
         // Each corner's gain relative to the centre must come out at cornerBrightness.
         EXPECT_NEAR(MeanOver(lit, {corner.x, corner.y, 2, 2}) / WashAt(corner) / centre, 0.4, 0.03) << corner;
       }
     }},
    {"exposure x0.3 dims the light to 0.3",
     [](CaptureSetup& s) {
       s.specks.push_back(Everywhere({159.5, 119.5}, kWashPeak, kWashSigma));
       s.realism.exposureGain = 0.3;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       const cv::Rect area(100, 80, 120, 80);
       // The ratio of dark-subtracted means is the gain, because the dark level is not multiplied
       // by it.
       EXPECT_NEAR(MeanOver(DarkSubtracted(sim, 1, 1), area) / MeanOver(DarkSubtracted(plain, 1, 1), area), 0.3,
                   0.01);
     }},
    {"exposure x3 clips at 255; the black frame stays dark",
     [](CaptureSetup& s) {
       s.specks.push_back(Everywhere({159.5, 119.5}, kWashPeak, kWashSigma));
       s.realism.exposureGain = 3.0;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation&) {
       double low, high;
       // The wash is about 149 even at a corner (150 x 0.995); three times that is far over 255,
       // so every pixel of the lit capture clips.
       cv::minMaxLoc(sim.captures[1][1], &low, &high);
       EXPECT_EQ(low, 255.0);
       cv::minMaxLoc(sim.captures[1][0], &low, &high);
       // The gain multiplies light only, so the black frame keeps just its dark level.
       EXPECT_LT(high, 30.0);
     }},
    {"300 hot pixels: the same 300 pixels brighter in every capture of every channel",
     [](CaptureSetup& s) { s.realism.hotPixels = 300; },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       std::set<std::pair<int, int>> first;
       for (int c = 0; c < 3; ++c) {
         for (size_t k = 0; k < sim.captures[c].size(); ++k) {
           // This is a per-pixel mask of where the effect made the capture brighter.
           cv::Mat brighter = sim.captures[c][k] > plain.captures[c][k];
           std::vector<cv::Point> where;
           cv::findNonZero(brighter, where);
           std::set<std::pair<int, int>> these;
           for (const cv::Point& p : where) these.insert({p.x, p.y});
           // The first capture's set becomes the reference that every other capture must match.
           if (first.empty()) first = these;
           EXPECT_EQ(these, first) << c << " " << k;
           // Hot pixels only add light, so no pixel may get darker.
           EXPECT_EQ(cv::countNonZero(sim.captures[c][k] < plain.captures[c][k]), 0);
         }
       }
       EXPECT_EQ(first.size(), 300u);
     }},
    {"JPEG quality 70: every capture changes a little and stays 8-bit grey",
     [](CaptureSetup& s) {
       s.specks.push_back(Everywhere({100.2, 60.7}, 200.0, 1.5));
       s.realism.jpegQuality = 70;
     },
     [](const CaptureSetup&, const CaptureSimulation& sim, const CaptureSimulation& plain) {
       for (size_t k = 0; k < sim.captures[1].size(); ++k) {
         const cv::Mat& capture = sim.captures[1][k];
         EXPECT_EQ(capture.type(), CV_8UC1);
         EXPECT_EQ(capture.size(), cv::Size(kCamW, kCamH));
         // Quality 70 must change each capture, while a PSNR between 30 and 60 dB keeps the change
         // small.
         EXPECT_GT(cv::norm(capture, plain.captures[1][k], cv::NORM_L1), 0.0) << k;
         const double psnr = cv::PSNR(capture, plain.captures[1][k]);
         EXPECT_GT(psnr, 30.0) << k;
         EXPECT_LT(psnr, 60.0) << k;
       }
     }},
    {"camera shake 2: the specks of each bit capture move together by its own shift",
     [](CaptureSetup& s) {
       // A grid of 7 x 5 specks, each set off the pixel centres by 0.3 and 0.6.
       for (int y = 30; y < kCamH - 20; y += 40) {
         for (int x = 30; x < kCamW - 20; x += 40) s.specks.push_back(Everywhere({x + 0.3, y + 0.6}, 200.0, 1.5));
       }
       s.realism.cameraShake = 2.0;
     },
     [](const CaptureSetup& s, const CaptureSimulation& sim, const CaptureSimulation&) {
       std::set<std::pair<double, double>> distinct;
       for (int c = 0; c < 3; ++c) {
         const std::vector<cv::Point2d>& shakes = sim.truth[c].bitShakes;
         ASSERT_EQ(shakes.size(), 3u);
         // The all-dots capture is unshaken, so it gives every speck's reference position.
         const cv::Mat all = DarkSubtracted(sim, c, 1);
         for (size_t j = 0; j < shakes.size(); ++j) {
           EXPECT_LE(std::fabs(shakes[j].x), 2.0);
           EXPECT_LE(std::fabs(shakes[j].y), 2.0);
           distinct.insert({shakes[j].x, shakes[j].y});
           // Bit capture j is capture 2 + j, after the black frame and the all-dots capture.
           const cv::Mat bit = DarkSubtracted(sim, c, 2 + j);
           for (const BrightSpeck& speck : s.specks) {
             // Comparing two centroids cancels any bias in the centroid itself.
             const cv::Point2d moved = SpeckCentroid(bit, speck.position) - SpeckCentroid(all, speck.position);
             EXPECT_NEAR(moved.x, shakes[j].x, 0.05) << c << " " << j << " " << speck.position;
             EXPECT_NEAR(moved.y, shakes[j].y, 0.05) << c << " " << j << " " << speck.position;
           }
         }
       }
       // There are three channels of three bit captures each, and every one must have drawn its
       // own shift.
       EXPECT_EQ(distinct.size(), 9u);
     }},
    {"camera roll 3 and shake 1: the specks of each bit capture turn together about the principal point, then move",
     [](CaptureSetup& s) {
       for (int y = 30; y < kCamH - 20; y += 40) {
         for (int x = 30; x < kCamW - 20; x += 40) s.specks.push_back(Everywhere({x + 0.3, y + 0.6}, 200.0, 1.5));
       }
       s.camera.center_x += 12.0;  // the axis is the principal point, not the image's middle
       s.realism.cameraRoll = 3.0;
       s.realism.cameraShake = 1.0;
     },
     [](const CaptureSetup& s, const CaptureSimulation& sim, const CaptureSimulation&) {
       const cv::Point2d axis(s.camera.center_x, s.camera.center_y);
       std::set<double> distinct;
       for (int c = 0; c < 3; ++c) {
         const std::vector<double>& rolls = sim.truth[c].bitRolls;
         ASSERT_EQ(rolls.size(), 3u);
         const cv::Mat all = DarkSubtracted(sim, c, 1);
         for (size_t j = 0; j < rolls.size(); ++j) {
           EXPECT_LE(std::fabs(rolls[j]), 3.0);
           distinct.insert(rolls[j]);
           const double a = rolls[j] * CV_PI / 180.0;
           const cv::Mat bit = DarkSubtracted(sim, c, 2 + j);
           for (const BrightSpeck& speck : s.specks) {
             // The speck is turned about the axis first and then shifted, the order the header
             // gives.
             const cv::Point2d from = SpeckCentroid(all, speck.position), r = from - axis;
             const cv::Point2d expected =
                 axis + cv::Point2d(std::cos(a) * r.x - std::sin(a) * r.y, std::sin(a) * r.x + std::cos(a) * r.y) +
                 sim.truth[c].bitShakes[j];
             // The window is centred on the expected spot. A speck 170 pixels from the axis moves
             // about 9 pixels at 3 degrees, past the reach of a window centred where it started.
             const cv::Point2d at = SpeckCentroid(bit, expected);
             EXPECT_NEAR(at.x, expected.x, 0.05) << c << " " << j << " " << speck.position;
             EXPECT_NEAR(at.y, expected.y, 0.05) << c << " " << j << " " << speck.position;
           }
         }
       }
       EXPECT_EQ(distinct.size(), 9u);
     }},
};

TEST(PhotoRealism, EachEffectDoesWhatItSays) {
  for (const EffectCase& effect : kEffects) {
    SCOPED_TRACE(effect.what);
    CaptureSetup setup = SpeckSetup();
    effect.make(setup);
    // This is the same setup, specks and seed with every effect off, so any difference comes from
    // the effect alone.
    CaptureSetup without = setup;
    without.realism = PhotoRealism();
    effect.check(setup, SimulateCapture(setup), SimulateCapture(without));
  }
}

// Every effect at once still gives the same bytes for the same seed, whatever the threads do.
TEST(PhotoRealism, AllTogetherAreReproducible) {
  CaptureSetup setup = SpeckSetup();
  setup.specks.push_back(Everywhere({100.2, 60.7}, 200.0, 1.5));
  PhotoRealism& r = setup.realism;
  r.blurSigma = 2.0;
  r.cornerBrightness = 0.5;
  r.ambientLight = 10.0;
  r.exposureGain = 1.5;
  r.readNoiseSigma = 3.0;
  r.hotPixels = 50;
  r.jpegQuality = 80;
  r.cameraShake = 1.0;
  // Two runs of one setup must agree byte for byte, which NORM_INF 0 checks.
  const CaptureSimulation first = SimulateCapture(setup), again = SimulateCapture(setup);
  for (int c = 0; c < 3; ++c) {
    for (size_t k = 0; k < first.captures[c].size(); ++k) {
      EXPECT_EQ(cv::norm(first.captures[c][k], again.captures[c][k], cv::NORM_INF), 0.0) << c << " " << k;
    }
  }
}

TEST(PhotoRealism, HotPixelsAreDistinctAndAtMostAQuarterOfTheImage) {
  const std::vector<HotPixel> hot = MakeHotPixels({10, 8}, 1000, 3);
  // 10 x 8 is 80 pixels and a quarter of that is 20, so the request for 1000 is capped.
  ASSERT_EQ(hot.size(), 20u);
  std::set<std::pair<int, int>> positions;
  for (const HotPixel& p : hot) {
    positions.insert({p.position.x, p.position.y});
    EXPECT_TRUE(p.position.x >= 0 && p.position.x < 10 && p.position.y >= 0 && p.position.y < 8);
    EXPECT_GE(p.level, 64);
  }
  EXPECT_EQ(positions.size(), 20u);
  EXPECT_TRUE(MakeHotPixels({10, 8}, 0, 3).empty());
}

}  // namespace

}  // namespace tessen
