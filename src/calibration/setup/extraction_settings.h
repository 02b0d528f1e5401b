// The tuning of the dot extraction, the ID check and the verdict that a rig may need to change:
// one record, read from the optional "extraction" object of the calibration parameters and
// named in the calibration report. Each default is what every calibration used before the
// record existed, so a parameters file without the object gives the same results byte for byte.
//
// The values that follow from a stated model rather than from a rig (the quantiles of a
// Gaussian background, the degree of the whole-view map, the 8-bit range of the prepared
// images, a RANSAC's sample count) stay constants beside their code.
//
// Pixel settings are in camera pixels of the undistorted image, and stay absolute: what they
// bound (a speck of noise, a spot's drift between two photographs) is a few pixels whatever the
// sensor's resolution; a rig whose dots are much larger or closer than the guide's sets them.
#pragma once

#include <string>
#include <vector>

namespace tessen {

struct ExtractionSettings {
  // ---- finding dots, either threshold ----
  // Pixels a component needs to count as a dot: a speck of noise or a hot pixel that survives
  // the cut is one to four pixels, and the smallest dot worth measuring (3 pixels across,
  // docs/capture-guide.md) covers about seven.
  int minDotPixels = 6;
  // A bit capture's spot belongs to the all-dots dot closer than this, camera pixels (fixed
  // threshold; with "auto", the pairs that measure camera shake). A spot moves between captures
  // by its centroid noise and the camera's shake, a pixel or two; the radius must stay below half
  // the dots' spacing in the camera (15 pixels or more, as the guide asks).
  double dotMatchRadius = 10.0;

  // ---- a fixed "dot_brightness_threshold" ----
  // The all-dots capture is cut this many grey levels above the threshold: with every dot lit at
  // once, more stray light (glare, reflections inside the headset) reaches the camera.
  int allDotsThresholdMargin = 10;
  // A threshold below the background plus this many noise sigmas gets a warning: a Gaussian
  // background crosses 4 sigmas in one pixel of 30,000, dozens of specks in a photograph.
  double noisyThresholdSigmas = 4.0;
  // The cut is at least this share of the dots' height above the background ("auto", and the
  // value the warning above suggests): above the dots' own skirts (halos, JPEG ringing), while
  // dots dimmed to 30 % at the edge of the view (vignetting) still rise well above it.
  double cutDotFraction = 0.1;

  // ---- "auto": the matched filter (dot_matched_filter.h) ----
  // The all-dots capture's cut, smoothed noise sigmas above the background: the smoothed noise is
  // correlated over a dot's area, so a 2-megapixel capture at 4 sigmas has about one stray blob
  // in two captures, which the pixel minimum, the decoding and the ID check deal with.
  double smoothedCutSigmas = 4.0;
  // The bit captures' cut: their blobs only measure the camera's shake, so lower still.
  double smoothedBitCutSigmas = 3.5;
  // The smoothing Gaussian's deviation is the measured spot's, held to this range, camera pixels:
  // below a pixel a Gaussian hardly averages the noise; a spot wider than 8 pixels is out of
  // focus, and smoothing that wide would join dots at the guide's spacing.
  double minSmoothingSigma = 1.0;
  double maxSmoothingSigma = 8.0;
  // A black-frame pixel this many noise sigmas above its 3 x 3 median is a hot pixel, subtracted
  // as it is instead of smoothed: 5 sigmas is one pixel in 3.5 million by chance.
  double hotPixelSigmas = 5.0;

  // ---- "auto": reading the bits and the position (dot_bit_reading.h, stacked_dot_centroids.h)
  // A dot's lit and unlit brightness must lie this many smoothed noise sigmas apart for its bits
  // to be read: closer, it is a noise blob or too faint, each reading within 2 sigmas of the
  // split between the two (one bit in 44 misread).
  double minBitContrastSigmas = 4.0;
  // Bit-capture spots within this many camera pixels of one rigid motion measure the camera's
  // shake: a spot's centroid noise is a fraction of a pixel, a spot paired with a neighbour's dot
  // is pixels off.
  double motionInlierDistance = 1.0;
  // Signal to noise of a dot's stacked spot below which its position is the vertex of a Gaussian
  // through its peak rather than the centroid of its upper half: the vertex is about 10 % less
  // noisy on a faint spot, the centroid follows the pixel grid less on a bright, small, sharp one.
  // On a spot that is not symmetric (coma) the two are 0.04 to 0.1 px apart, so dots on either
  // side of the switch are moved against each other; 0 uses the centroid for every dot.
  double peakFitSnr = 30.0;

  // ---- the ID check (id_consistency_check.h) ----
  // A decoded dot is confirmed when its neighbours' map places it within this many camera
  // spacings: centroid noise misses by hundredths, the nearest wrong ID by a whole spacing.
  double idCheckTolerance = 0.3;
  // Its neighbours lie within this many pattern spacings: hundreds of dots, so that the 20 nearest
  // decoded ones are found even where most failed to decode, and near enough for a quadratic map.
  double idCheckRadius = 12.0;

  // ---- the verdict (calibration_verdict.h) ----
  // Green dots covering less than this share of the display are refused: a patch's fit leaves
  // the model a guess everywhere else.
  double minCoveredShare = 0.05;
  // Less than this share of the area the lens shows measured by the green dots is CHECK: the model
  // is extrapolated over the rest. Most of that area is what the wearer looks through.
  double checkLensMeasuredShare = 0.9;
  // A channel using less than this share of the dots found is POOR: a wrong threshold or bad
  // captures lost the rest.
  double poorUsedShare = 0.5;
  // ... and less than this share CHECK: outliers and the edge dots lost to vignetting.
  double checkUsedShare = 0.9;
  // A red or blue fit whose dots cover less than this share of the green dots' area is CHECK: the
  // colours part at the edge where that colour is extrapolated.
  double checkChannelCoveredRatio = 0.9;
  // More than this share of the dots found dropped as wrong or unconfirmed IDs is CHECK: noise
  // gives a few, more point at captures that are not what the pattern says.
  double checkWrongIdShare = 0.01;
};

// One setting as the parameters file and the report name it: its key in "extraction", its
// field, the accepted range (inclusive) and the words for that range in the refusal.
struct ExtractionSettingField {
  const char* key;
  int ExtractionSettings::*integer;  // exactly one of the two is set
  double ExtractionSettings::*number;
  double min, max;
  const char* range;
};

// Every setting, in the record's order.
const std::vector<ExtractionSettingField>& ExtractionSettingFields();

// The keys of ExtractionSettingFields, for the typo warnings.
std::vector<std::string> ExtractionSettingKeys();

// The value of one setting as a double.
double ExtractionSettingValue(const ExtractionSettings& settings, const ExtractionSettingField& field);

}  // namespace tessen
