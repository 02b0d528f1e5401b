/*
 * Builds the report of one eye's calibration. RecordDisplayFit and RecordChannelFit copy the
 * fitted pinhole, the eye rotation and each channel's residuals into a CalibrationReport.
 * RecordSavedEye adds the saved models' r2max, the extraction counts and the inverse round trip.
 * CalibrationReportJson, WriteCalibrationReport and PrintCalibrationSummary then turn the report
 * into JSON, residual pictures and a console table. FinishCalibrationReport runs these last steps
 * after the eye has been saved, and turns every failure into a warning.
 */
#include "calibration/calibration_report.h"

#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <utility>

#include "base/file_io.h"
#include "base/image_file.h"
#include "base/path.h"
#include "calibration/channel_residual.h"
#include "calibration/channel_solve.h"
#include "calibration/residual_plots.h"
#include "distortion/distortion_type_names.h"
#include "distortion/poly_distorter.h"
#include "hmd/eye_calibration.h"

namespace {

// 180 / pi; it turns the rotation vector's length in radians into degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The inverse round trip samples every this many display pixels.
constexpr int kRoundTripStep = 4;

// The residual of the fit's model at the point `fit` holds at `index`.
void Residual(const ChannelSolve& fit, size_t index, double& rx, double& ry) {
  // The residual is A minus B, the two points ChannelPrediction fills for this correspondence.
  double A[2], B[2];
  ChannelPrediction(fit.ResidualPoint(index), fit.focus, fit.pctr, fit.eye, fit.coeffs, A, B);
  rx = A[0] - B[0];
  ry = A[1] - B[1];
}

ReportedDot DotOf(const ChannelCorrespondences& data, size_t index) {
  ReportedDot dot;
  // A dot past the end of patternIds gets -1 as its id; patternPoints must hold `index`.
  dot.patternId = index < data.patternIds.size() ? data.patternIds[index] : -1;
  dot.x = data.patternPoints[index].x;
  dot.y = data.patternPoints[index].y;
  return dot;
}

const DistortionModel& SavedModel(const EyeCalibration& eye, int channel) {
  // Channel 0 is red and channel 2 is blue; any other index, green included, reads eye.distortion.
  return channel == 0 ? eye.distortion_red : channel == 2 ? eye.distortion_blue : eye.distortion;
}

void MeasureInverseRoundTrip(CalibrationReport& report, const EyeCalibration& eye) {
  InverseRoundTrip& trip = report.inverseRoundTrip;
  // The trip is reset first, so a skipped measurement leaves zeros rather than an earlier eye's
  // numbers.
  trip = InverseRoundTrip();
  const int W = report.displayWidth, H = report.displayHeight;
  const DistortionModel& forward = eye.distortion;
  // With no display size or no positive r2max, the trip stays empty; the negated test also catches
  // a NaN r2max.
  if (W <= 0 || H <= 0 || !(forward.r2max > 0.0)) return;
  const double halfW = 0.5 * W, halfH = 0.5 * H;
  // r2max is in normalised units, so its root times W/2 is the radius in display pixels. For
  // example, r2max 0.25 on a 2000-pixel-wide display gives 0.5 * 1000 = 500.
  trip.radius = std::sqrt(forward.r2max) * halfW;
  double sumSquares = 0.0;
  // Display pixels in the normalisation of the channel model (both axes by W/2, rows down).
  for (int row = 0; row < H; row += kRoundTripStep) {
    for (int col = 0; col < W; col += kRoundTripStep) {
      // Both axes are divided by halfW. On a 2000 x 1000 display, row 0 gives y0 = (0 - 500) /
      // 1000 = -0.5.
      const double x0 = (col - halfW) / halfW, y0 = (row - halfH) / halfW;
      const double ox = x0 - forward.center_x, oy = y0 - forward.center_y;
      // Only pixels inside the forward model's circle around its centre are measured.
      if (ox * ox + oy * oy > forward.r2max) continue;
      double x = x0, y = y0;
      ApplyDistortion(forward, x, y);
      ApplyDistortion(eye.inverse_distortion, x, y);
      // Multiplying by halfW, the normalisation's own scale, turns the miss back into display
      // pixels.
      const double miss = std::hypot(x - x0, y - y0) * halfW;
      sumSquares += miss * miss;
      trip.max = std::max(trip.max, miss);
      ++trip.points;
    }
  }
  // When no pixel falls inside the circle, rms stays 0 instead of dividing by zero.
  trip.rms = trip.points ? std::sqrt(sumSquares / trip.points) : 0.0;
}

// A JSON object of named members, or an array of values.
Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value v(Json::objectValue);
  // If a key repeats, its last value is kept.
  for (const auto& [key, value] : members) v[key] = value;
  return v;
}
Json::Value Array(std::initializer_list<Json::Value> values) {
  Json::Value v(Json::arrayValue);
  for (const Json::Value& value : values) v.append(value);
  return v;
}

Json::Value ChannelJson(const ChannelReport& c) {
  Json::Value outliers(Json::arrayValue);
  for (const ReportedDot& dot : c.outliers) {
    outliers.append(Object({{"pattern_id", dot.patternId}, {"x", dot.x}, {"y", dot.y}, {"residual", dot.Length()}}));
  }
  // The statistics come from the used dots only; outliers are listed separately.
  const ResidualStats stats = SummariseResiduals(c.used);
  const ExtractionCounts& e = c.extraction;
  return Object({
      {"model", DistortionTypeNameString(c.model)},
      {"dots_found", e.baseDots},
      {"dots_decoded", c.dotsDecoded},
      {"dots_used", static_cast<int>(c.used.size())},
      {"outliers_rejected", outliers},
      {"residual", Object({{"rms", stats.rms}, {"median", stats.median}, {"p95", stats.p95}, {"max", stats.max}})},
      {"max_r2", c.maxR2},
      {"r2max", c.r2max},
      {"distortion_centre", Array({c.centreX, c.centreY})},
      {"extraction_warnings", Object({{"too_few_pixels", e.tooFewPixels},
                                      {"sensor_clipping", e.sensorClipping},
                                      {"parity_errors", e.parityErrors},
                                      {"duplicate_ids", e.duplicateIds},
                                      {"multiple_bit_matches", e.multipleBitMatches},
                                      {"multiple_base_matches", e.multipleBaseMatches},
                                      {"id_out_of_range", e.idOutOfRange}})},
  });
}

}  // namespace

double ReportedDot::Length() const { return std::hypot(rx, ry); }

ResidualStats SummariseResiduals(const std::vector<ReportedDot>& dots) {
  ResidualStats stats;
  // With no dots, every statistic keeps its default.
  if (dots.empty()) return stats;
  std::vector<double> lengths;
  lengths.reserve(dots.size());
  double sumSquares = 0.0;
  for (const ReportedDot& dot : dots) {
    lengths.push_back(dot.Length());
    sumSquares += dot.rx * dot.rx + dot.ry * dot.ry;
  }
  std::sort(lengths.begin(), lengths.end());
  const size_t n = lengths.size();
  stats.count = static_cast<int>(n);
  stats.rms = std::sqrt(sumSquares / n);
  // The median is the middle value for odd n, and otherwise the mean of the two middle values;
  // lengths 1, 2, 3, 4 give 2.5.
  stats.median = n % 2 ? lengths[n / 2] : 0.5 * (lengths[n / 2 - 1] + lengths[n / 2]);
  // Nearest rank: the ceil(0.95 n)-th smallest value.
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * n));
  // For n = 10, 0.95 * 10 = 9.5 rounds up to rank 10, the largest value; n = 1 gives rank 1. The
  // clamp keeps the index within 0..n-1.
  stats.p95 = lengths[std::clamp<size_t>(rank, 1, n) - 1];
  stats.max = lengths.back();
  return stats;
}

void RecordDisplayFit(CalibrationReport& report, const ChannelSolve& green, const double* eyeToHeadEuler) {
  report.displayWidth = green.W;
  report.displayHeight = green.H;
  report.fx = green.focus[0];
  report.fy = green.focus[1];
  report.cx = green.pctr[0];
  report.cy = green.pctr[1];
  // The rotation vector's length is the angle in radians, and its direction is the axis.
  const double angle = std::sqrt(green.eye[0] * green.eye[0] + green.eye[1] * green.eye[1] + green.eye[2] * green.eye[2]);
  report.eyeRotationDegrees = angle * kDegreesPerRadian;
  // No rotation has no axis; the report says (0, 0, 0) rather than non-numbers.
  for (int i = 0; i < 3; ++i) report.eyeRotationAxis[i] = angle > 0.0 ? green.eye[i] / angle : 0.0;
  // A null euler pointer marks the report as having no eye-to-head rotation, and zeros are stored.
  report.hasEyeToHead = eyeToHeadEuler != nullptr;
  for (int i = 0; i < 3; ++i) report.eyeToHeadEulerDegrees[i] = eyeToHeadEuler ? eyeToHeadEuler[i] : 0.0;
}

void RecordChannelFit(CalibrationReport& report, int channel, const ChannelSolve& fit,
                      const ChannelCorrespondences& data) {
  ChannelReport& c = report.channels[channel];
  // The channel is reset first, so a refit of the same channel does not add to an earlier fit's
  // dots.
  c = ChannelReport();
  c.fitted = true;
  c.model = fit.type;
  c.dotsDecoded = static_cast<int>(data.patternPoints.size());
  c.maxR2 = fit.maxR2;
  c.centreX = fit.pctr[0];
  c.centreY = fit.pctr[1];

  // sourceIndex maps the fit's points back into `data` only when it has one entry per point;
  // otherwise both are taken to be in the same order.
  const bool indexed = fit.sourceIndex.size() == fit.patternPoints.size();
  std::vector<bool> used(data.patternPoints.size(), false);
  for (size_t i = 0; i < fit.patternPoints.size(); ++i) {
    const size_t source = indexed ? fit.sourceIndex[i] : i;
    // An index outside `data` is skipped rather than reported.
    if (source >= data.patternPoints.size()) continue;
    ReportedDot dot = DotOf(data, source);
    Residual(fit, i, dot.rx, dot.ry);
    c.used.push_back(dot);
    used[source] = true;
  }

  // The rejected dots, measured against the final model as the used ones are.
  ChannelSolve probe = fit;
  // A copy of the fit with no correspondences measures each rejected dot against the same final
  // coefficients, one point at a time. `fit` itself is left unchanged.
  probe.ClearCorrespondences();
  for (size_t source = 0; source < used.size() && source < data.imagePoints.size(); ++source) {
    if (used[source]) continue;
    probe.AddCorrespondences({data.patternPoints[source]}, {data.imagePoints[source]});
    ReportedDot dot = DotOf(data, source);
    // The dot just added is the probe's last point.
    Residual(probe, probe.patternPoints.size() - 1, dot.rx, dot.ry);
    c.outliers.push_back(dot);
  }
}

void RecordSavedEye(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver) {
  report.cameraUndistortedWidth = solver.camera.undist_width;
  report.cameraUndistortedHeight = solver.camera.undist_height;
  for (int c = 0; c < kChannelCount; ++c) {
    // r2max comes from the saved eye's models, not from the fit.
    report.channels[c].r2max = SavedModel(eye, c).r2max;
    report.channels[c].extraction = solver.extractionCounts[c];
  }
  // The round trip reads displayWidth and displayHeight, which RecordDisplayFit sets, so that call
  // must come before this one.
  MeasureInverseRoundTrip(report, eye);
}

Json::Value CalibrationReportJson(const CalibrationReport& report) {
  const InverseRoundTrip& trip = report.inverseRoundTrip;
  const double* axis = report.eyeRotationAxis;
  Json::Value root = Object({
      {"eye", report.eye},
      {"residual_unit", "display pixels"},
      {"display_size", Array({report.displayWidth, report.displayHeight})},
      {"camera_undistorted_size", Array({report.cameraUndistortedWidth, report.cameraUndistortedHeight})},
      {"pinhole", Object({{"fx", report.fx}, {"fy", report.fy}, {"cx", report.cx}, {"cy", report.cy}})},
      {"eye_rotation",
       Object({{"angle_degrees", report.eyeRotationDegrees}, {"axis", Array({axis[0], axis[1], axis[2]})}})},
      {"inverse_round_trip",
       Object({{"points", trip.points}, {"radius", trip.radius}, {"rms", trip.rms}, {"max", trip.max}})},
  });
  if (report.hasEyeToHead) {
    const double* euler = report.eyeToHeadEulerDegrees;
    // The euler member appears only when RecordDisplayFit was given angles.
    root["eye_to_head_euler_degrees"] = Array({euler[0], euler[1], euler[2]});
  }
  Json::Value channels(Json::objectValue);
  for (int c = 0; c < kChannelCount; ++c) {
    // A channel that was never fitted is left out of the JSON.
    if (report.channels[c].fitted) channels[kChannelNames[c]] = ChannelJson(report.channels[c]);
  }
  root["channels"] = channels;
  return root;
}

bool WriteCalibrationReport(const CalibrationReport& report, const std::string& folder, std::string& error) {
  // On failure, `error` holds only the path that could not be made or written.
  if (!EnsureDirectory(folder)) {
    error = folder;
    return false;
  }
  // The pictures and the document replace the previous report together: a report is never half
  // of one run and half of another.
  StagedFiles staged;
  // Each picture is staged, not written; earlier files are replaced only at Commit.
  const auto writeImage = [&](const std::string& name, const cv::Mat& image) {
    const std::string path = JoinPath(folder, name);
    if (StageImageFile(staged, path, image)) return true;
    error = path;
    return false;
  };
  for (int c = 0; c < kChannelCount; ++c) {
    if (!report.channels[c].fitted) continue;
    if (!writeImage(std::string("residuals_") + kChannelNames[c] + ".png", DrawChannelResiduals(report, c))) {
      // A failed picture returns before Commit, so no staged file replaces the previous report.
      return false;
    }
  }
  if (!writeImage("residual_histogram.png", DrawResidualHistogram(report))) return false;
  // The document last: it is the report's index, so it names only pictures that were written.
  const std::string jsonPath = JoinPath(folder, "calibration_report.json");
  // Commit runs only if the JSON was staged; a failed commit is also reported under the JSON path.
  if (!staged.StageText(jsonPath, Json::StyledWriter().write(CalibrationReportJson(report))) || !staged.Commit()) {
    error = jsonPath;
    return false;
  }
  return true;
}

void PrintCalibrationSummary(const CalibrationReport& report, const std::string& folder) {
  std::printf("Calibration report, %s eye (residuals in display pixels):\n", report.eye.c_str());
  std::printf("    channel   dots used / decoded   outliers        RMS        max\n");
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelReport& channel = report.channels[c];
    if (!channel.fitted) continue;
    const ResidualStats stats = SummariseResiduals(channel.used);
    std::printf("    %-7s   %9d / %-7d   %8d   %8.3f   %8.3f\n", kChannelNames[c], stats.count, channel.dotsDecoded,
                static_cast<int>(channel.outliers.size()), stats.rms, stats.max);
  }
  // An empty folder, which is passed when writing failed, prints no folder line.
  if (!folder.empty()) std::printf("Report folder:  %s\n", folder.c_str());
  std::printf("\n");
}

void FinishCalibrationReport(CalibrationReport& report, const EyeCalibration& eye, const CalibrationSolver& solver,
                             const std::string& workDir) {
  // The report is written to <workDir>/report/<eye>.
  const std::string folder = JoinPath3(workDir, "report", report.eye);
  std::string error;
  bool written = false;
  // Nothing here may undo a calibration that has been saved: even the image library's errors
  // only cost the report.
  try {
    // Recording the saved eye sits inside the try as well, so its exceptions also cost only the
    // report.
    RecordSavedEye(report, eye, solver);
    written = WriteCalibrationReport(report, folder, error);
  } catch (const std::exception& e) {
    error = folder + ": " + e.what();
  }
  // The summary is printed whether or not the write succeeded; after a failed write it just omits
  // the folder.
  if (!written) std::printf("WARNING:  Could not write calibration report ( %s ).\n", error.c_str());
  PrintCalibrationSummary(report, written ? folder : "");
}
