/*
 * Completes one eye's calibration report and then writes it and prints its summary.
 * FinishCalibrationReport always records what the extraction found. When `report.saved` is set it
 * goes through RecordSavedEye, which also takes each channel's r2max from the saved eye and
 * measures the inverse model's round trip. Any exception thrown while recording or writing is
 * caught, so a failure costs only the report and never the saved calibration.
 */
#include "calibration/run/report_finishing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/path.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/report/calibration_report.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace {

// The inverse round trip samples every this many display pixels.
constexpr int kRoundTripStep = 4;

// Resets the round trip, then samples the display on a 4-pixel grid. Each sample within the
// forward model's radius is pushed through the forward model and then the inverse one, and its
// miss is measured in pixels. For a 1440x1600 display the grid holds 360x400 = 144000 samples
// before the radius cuts some out.
void MeasureInverseRoundTrip(CalibrationReport& report, const EyeCalibration& eye) {
  InverseRoundTrip& trip = report.inverseRoundTrip;
  trip = InverseRoundTrip();
  const int W = report.displayWidth, H = report.displayHeight;
  const DistortionModel& forward = eye.distortion;
  // With an unknown display size or a non-positive r2max, the trip stays all zero. The negated
  // test also catches an r2max that is NaN.
  if (W <= 0 || H <= 0 || !(forward.r2max > 0.0)) return;
  const DisplayFrame frame{W, H};
  trip.radius = frame.ToPixelLength(std::sqrt(forward.r2max));
  double sumSquares = 0.0;
  // Display pixels in the frame of the channel model.
  for (int row = 0; row < H; row += kRoundTripStep) {
    for (int col = 0; col < W; col += kRoundTripStep) {
      double x0, y0;
      frame.ToNormalized(double(col), double(row), x0, y0);
      const double ox = x0 - forward.center_x, oy = y0 - forward.center_y;
      // Samples outside the circle of radius sqrt(r2max) around the forward centre are skipped,
      // because only the area inside it was fitted.
      if (ox * ox + oy * oy > forward.r2max) continue;
      double x = x0, y = y0;
      ApplyDistortion(forward, x, y);
      ApplyDistortion(eye.inverse_distortion, x, y);
      const double miss = frame.ToPixelLength(std::hypot(x - x0, y - y0));
      sumSquares += miss * miss;
      trip.max = std::max(trip.max, miss);
      ++trip.points;
    }
  }
  // If no sample fell inside the radius, the RMS is 0 rather than a division by zero.
  trip.rms = trip.points ? std::sqrt(sumSquares / trip.points) : 0.0;
}

}  // namespace

void RecordExtraction(CalibrationReport& report, const CaptureExtraction& extraction) {
  report.cameraUndistortedWidth = extraction.camera.undist_width;
  report.cameraUndistortedHeight = extraction.camera.undist_height;
  report.extractionSettings = extraction.extraction;
  for (int c = 0; c < kChannelCount; ++c) report.channels[c].extraction = extraction.extractionCounts[c];
}

void RecordSavedEye(CalibrationReport& report, const EyeCalibration& eye, const CaptureExtraction& extraction) {
  RecordExtraction(report, extraction);
  for (int c = 0; c < kChannelCount; ++c) report.channels[c].r2max = eye.model(Channel(c)).r2max;
  // Uses `eye.distortion` as the forward model, so it needs an eye whose inverse model has been
  // filled.
  MeasureInverseRoundTrip(report, eye);
}

void FinishCalibrationReport(CalibrationReport& report, const EyeCalibration& eye, const CaptureExtraction& extraction,
                             const std::string& workDir) {
  const std::string folder = JoinPath3(workDir, "report", report.eye);
  std::string error;
  bool written = false;
  // Nothing here may undo a calibration that has been saved: even the image library's errors
  // only cost the report.
  try {
    if (report.saved) {
      RecordSavedEye(report, eye, extraction);
    } else {
      RecordExtraction(report, extraction);
    }
    // On failure `written` stays false and `error` holds WriteCalibrationReport's reason.
    written = WriteCalibrationReport(report, folder, &error);
  } catch (const std::exception& e) {
    // An exception's message is prefixed with the folder, so the warning below names where writing
    // failed.
    error = folder + ": " + e.what();
  }
  if (!written) std::printf("WARNING:  Could not write calibration report ( %s ).\n", error.c_str());
  // The summary is printed whether or not the report was written; an empty folder is passed when
  // nothing was written.
  PrintCalibrationSummary(report, written ? folder : "");
}

}  // namespace tessen
