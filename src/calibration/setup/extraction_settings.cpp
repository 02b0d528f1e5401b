/*
 * Builds the single table that names every extraction setting with its key, its member pointer and
 * its accepted inclusive range, and reads values through it. The table is a function-local static,
 * built on the first call and shared by every later caller. The key list and the value reader both
 * work from its entries, so a setting added to the record and to this table is picked up by both.
 */
#include "calibration/setup/extraction_settings.h"

namespace tessen {

namespace {

using S = ExtractionSettings;

// Each of the two helpers fills exactly one of the two member pointers and leaves the other null.
// ExtractionSettingValue relies on that null to tell integer fields from number fields.
ExtractionSettingField Integer(const char* key, int S::*field, double min, double max, const char* range) {
  return {key, field, nullptr, min, max, range};
}
ExtractionSettingField Number(const char* key, double S::*field, double min, double max, const char* range) {
  return {key, nullptr, field, min, max, range};
}

}  // namespace

const std::vector<ExtractionSettingField>& ExtractionSettingFields() {
  // Entries follow the record's declared order. Bounds are doubles for both kinds, so an integer
  // field's limits, such as 1 and 10000, are stored as doubles too.
  static const std::vector<ExtractionSettingField> fields = {
      Integer("min_dot_pixels", &S::minDotPixels, 1, 10000, "1 to 10000 camera pixels"),
      Number("dot_match_radius", &S::dotMatchRadius, 0.5, 1000, "0.5 to 1000 camera pixels"),
      Integer("all_dots_threshold_margin", &S::allDotsThresholdMargin, 0, 255, "0 to 255 grey levels"),
      Number("noisy_threshold_sigmas", &S::noisyThresholdSigmas, 0, 100, "0 to 100 noise sigmas"),
      Number("cut_dot_fraction", &S::cutDotFraction, 0, 1, "0 to 1 (a share of the dots' height)"),
      Number("smoothed_cut_sigmas", &S::smoothedCutSigmas, 0, 100, "0 to 100 noise sigmas"),
      Number("smoothed_bit_cut_sigmas", &S::smoothedBitCutSigmas, 0, 100, "0 to 100 noise sigmas"),
      Number("min_smoothing_sigma", &S::minSmoothingSigma, 0.5, 100, "0.5 to 100 camera pixels"),
      Number("max_smoothing_sigma", &S::maxSmoothingSigma, 0.5, 100,
             "0.5 to 100 camera pixels, and not below \"min_smoothing_sigma\""),
      Number("hot_pixel_sigmas", &S::hotPixelSigmas, 1, 1000, "1 to 1000 noise sigmas"),
      Number("min_bit_contrast_sigmas", &S::minBitContrastSigmas, 0, 100, "0 to 100 noise sigmas"),
      Number("motion_inlier_distance", &S::motionInlierDistance, 0.01, 100, "0.01 to 100 camera pixels"),
      Number("peak_fit_snr", &S::peakFitSnr, 0, 1e6, "0 to 1000000"),
      Number("id_check_tolerance", &S::idCheckTolerance, 0.01, 10, "0.01 to 10 camera spacings"),
      Number("id_check_radius", &S::idCheckRadius, 1, 1000, "1 to 1000 pattern spacings"),
      Number("min_covered_share", &S::minCoveredShare, 0, 1, "0 to 1 (a share of the display)"),
      Number("check_lens_measured_share", &S::checkLensMeasuredShare, 0, 1, "0 to 1 (a share of the area the lens shows)"),
      Number("poor_used_share", &S::poorUsedShare, 0, 1, "0 to 1 (a share of the dots found)"),
      Number("check_used_share", &S::checkUsedShare, 0, 1, "0 to 1 (a share of the dots found)"),
      Number("check_channel_covered_ratio", &S::checkChannelCoveredRatio, 0, 1, "0 to 1 (a share of green's area)"),
      Number("check_wrong_id_share", &S::checkWrongIdShare, 0, 1, "0 to 1 (a share of the dots found)"),
  };
  return fields;
}

std::vector<std::string> ExtractionSettingKeys() {
  std::vector<std::string> keys;
  // Keys come out in table order, one per entry, copied into owned strings.
  for (const ExtractionSettingField& field : ExtractionSettingFields()) keys.push_back(field.key);
  return keys;
}

double ExtractionSettingValue(const ExtractionSettings& settings, const ExtractionSettingField& field) {
  // A non-null integer pointer wins and is widened: minDotPixels at its default 6 reads as 6.0,
  // while dotMatchRadius is returned as it is stored.
  return field.integer ? static_cast<double>(settings.*field.integer) : settings.*field.number;
}

}  // namespace tessen
