/*
 * Turns one eye's calibration record into a JSON document, writes that document into a folder
 * together with residual and uncertainty pictures, a histogram and an HTML page, and prints a
 * console summary. Each helper in the anonymous namespace converts one part of the record, such as
 * a channel, the run inputs, uncertainty, cross-validation, dot cuts or settings, into a JSON
 * object, and CalibrationReportJson assembles them. WriteCalibrationReport stages every file
 * through StagedFiles and commits only after the JSON document is staged, so the last file staged
 * is the one that triggers the commit. The page is built from the same document that is saved, and
 * PrintCalibrationSummary recomputes its figures from the record, not from the written files.
 */
#include "calibration/report/calibration_report.h"

#include <json/writer.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "base/file_io.h"
#include "base/image_file.h"
#include "base/path.h"
#include "calibration/report/calibration_verdict.h"
#include "calibration/report/covered_area.h"
#include "calibration/report/report_page.h"
#include "calibration/report/residual_plots.h"
#include "calibration/report/uncertainty_plot.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

namespace {

// A JSON object of named members, or an array of values.
Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  // Members are assigned in list order, so a key given twice keeps its later value.
  Json::Value v(Json::objectValue);
  for (const auto& [key, value] : members) v[key] = value;
  return v;
}
// The values keep the order of the list, so a point given as {x, y} becomes the JSON array [x, y].
Json::Value Array(std::initializer_list<Json::Value> values) {
  Json::Value v(Json::arrayValue);
  for (const Json::Value& value : values) v.append(value);
  return v;
}

// The dots dropped for their IDs: where the camera saw each and, for a wrong ID, where its
// neighbours place it.
Json::Value DroppedIdsJson(const std::vector<DroppedDotId>& dropped, bool predicted) {
  Json::Value list(Json::arrayValue);
  for (const DroppedDotId& d : dropped) {
    Json::Value dot = Object({{"pattern_id", d.patternId}, {"camera", Array({d.camera.x, d.camera.y})}});
    // Wrong IDs pass true and get "predicted" and "distance". Unconfirmed IDs pass false and have
    // only "pattern_id" and "camera", because no predicted position is reported for them.
    if (predicted) {
      dot["predicted"] = Array({d.predicted.x, d.predicted.y});
      dot["distance"] = d.distance;
    }
    list.append(dot);
  }
  return list;
}

Json::Value UncertaintyJson(const UncertaintyMap& u) {
  // Reads four doubles from corners, named in the order top_left, top_right, bottom_left,
  // bottom_right.
  const double* k = u.corners;
  Json::Value json = Object({
      {"grid_step", u.step},
      {"covered_points", u.coveredPoints},
      {"covered_median", u.coveredMedian},
      {"covered_max", u.coveredMax},
      {"centre", u.centre},
      {"corners", Object({{"top_left", k[0]}, {"top_right", k[1]}, {"bottom_left", k[2]}, {"bottom_right", k[3]}})},
      {"noise_sigma", u.noiseSigma},
      {"residual_values", u.residuals},
      {"parameters", u.parameters},
  });
  // The fit and camera shares of the covered figures exist only when the camera was included, so
  // readers must treat both keys as optional.
  if (u.cameraIncluded) {
    json["fit_part"] = Object({{"covered_median", u.fitCoveredMedian}, {"covered_max", u.fitCoveredMax}});
    json["camera_part"] = Object({{"covered_median", u.cameraCoveredMedian}, {"covered_max", u.cameraCoveredMax}});
  }
  return json;
}

Json::Value CrossValidationJson(const CrossValidation& v) {
  return Object({
      {"dots_even", v.dotsEven},
      {"dots_odd", v.dotsOdd},
      {"covered_points", v.coveredPoints},
      {"half_fit_difference", Object({{"rms", v.disagreementRms}, {"max", v.disagreementMax}})},
      {"held_out_residual", Object({{"rms", v.heldOutRms}, {"max", v.heldOutMax}})},
  });
}

// The cuts, each under a key of its own: a fixed threshold's are grey levels of single pixels,
// "auto"'s of the captures smoothed over a dot's size. "threshold" is the one figure earlier
// reports gave, kept for their readers.
Json::Value DotThresholdJson(const ExtractionCounts& e) {
  const CaptureBrightness& b = e.brightness;
  // The "threshold" member and the brightness figures are always written, whichever kind of cut
  // was used.
  Json::Value cut = Object({{"threshold", e.ReportedThreshold()},
                            {"background_level", b.backgroundLevel},
                            {"noise_sigma", b.noiseSigma},
                            {"dot_peaks", b.dotPeaks},
                            {"smoothing_sigma", e.smoothingSigma}});
  // Exactly one pair of keys is written: the smoothed cuts for "auto", or the single-pixel
  // thresholds for a fixed threshold.
  if (e.SmoothedCuts()) {
    cut["smoothed_cut"] = e.smoothedCut;
    cut["smoothed_bit_cut"] = e.smoothedBitCut;
  } else {
    cut["pixel_threshold"] = e.pixelThreshold;
    cut["all_dots_pixel_threshold"] = e.allDotsPixelThreshold;
  }
  return cut;
}

// Every setting of "extraction" with the value the run used, defaults included.
Json::Value ExtractionSettingsJson(const ExtractionSettings& settings) {
  Json::Value object(Json::objectValue);
  // Each field carries either an integer or a floating-point pointer-to-member. A non-null integer
  // pointer selects the integer read, so the JSON number type follows the field's type.
  for (const ExtractionSettingField& field : ExtractionSettingFields()) {
    if (field.integer) {
      object[field.key] = settings.*field.integer;
    } else {
      object[field.key] = settings.*field.number;
    }
  }
  return object;
}

Json::Value ChannelJson(const ChannelReport& c) {
  Json::Value outliers(Json::arrayValue);
  for (const ReportedDot& dot : c.outliers) {
    // The residual is the length of the dot's residual vector, written next to the dot's pattern
    // position.
    outliers.append(Object({{"pattern_id", dot.patternId}, {"x", dot.x}, {"y", dot.y}, {"residual", dot.Length()}}));
  }
  // The statistics are recomputed here from the used dots, so they always agree with "dots_used".
  const ResidualStats stats = SummariseResiduals(c.used);
  const ExtractionCounts& e = c.extraction;
  Json::Value warningLines(Json::objectValue);  // the first of each kind, as printed
  for (const CappedWarnings::Kind& kind : e.warnings.Kinds()) {
    // The chained assignment stores an empty array under the kind's name and binds `lines` to the
    // stored array, so the appends below land in the document. A kind name that repeats resets its
    // array to empty.
    Json::Value& lines = warningLines[kind.name] = Json::Value(Json::arrayValue);
    for (const std::string& line : kind.lines) lines.append(line);
  }
  Json::Value channel = Object({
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
                                      {"id_out_of_range", e.idOutOfRange},
                                      {"unclear_bits", e.unclearBits},
                                      {"wrong_ids_dropped", e.wrongIdsDropped},
                                      {"unconfirmed_ids_dropped", e.unconfirmedIdsDropped}})},
      {"extraction_warning_lines", warningLines},
      {"dot_threshold", DotThresholdJson(e)},
      {"wrong_ids", DroppedIdsJson(e.wrongIds, true)},
      {"unconfirmed_ids", DroppedIdsJson(e.unconfirmedIds, false)},
  });
  // Both blocks are omitted, not written as zeros, when they were not computed.
  if (c.uncertainty.computed) channel["uncertainty"] = UncertaintyJson(c.uncertainty);
  if (c.crossValidation.computed) channel["cross_validation"] = CrossValidationJson(c.crossValidation);
  return channel;
}

// What the run was given; the parameters as the file names them, with the values in force.
Json::Value RunJson(const RunInputs& run) {
  const CalibrationParams& p = run.parameters;
  // Three floats are read from the rotation estimate.
  const float* rotation = p.eyeball_rotation_estimate;
  Json::Value offsets(Json::arrayValue);
  // Each offset points at two doubles and becomes an [x, y] pair, kept in the parameters' order.
  for (const double* offset : p.subpixel_offsets) offsets.append(Array({offset[0], offset[1]}));
  const Json::Value parameters = Object({
      {"eyeball_camera", p.eyeball_camera},
      {"distortion_model", DistortionTypeNameString(p.distortion_model)},
      {"dot_brightness_threshold",
       p.dot_brightness_threshold_auto ? Json::Value("auto") : Json::Value(p.dot_brightness_threshold)},
      {"dot_diameter", p.dot_diameter},
      {"dot_separation", p.dot_separation},
      {"use_loss_function", p.use_loss_function},
      {"loss_function_parameter", p.loss_function_parameter},
      {"eyeball_rotation_estimate", Array({rotation[0], rotation[1], rotation[2]})},
      {"calibrate_eye_to_head", p.calibrate_eye_to_head},
      {"subpixel_offsets", offsets},
      {"green_only_calibration", p.green_only_calibration},
      {"enable_outlier_rejection", p.enable_outlier_rejection},
      {"max_outliers_to_reject", p.max_outliers_to_reject},
      {"outlier_error_threshold", p.outlier_error_threshold},
      {"max_rms_residual", p.max_rms_residual},
      {"cross_validate", p.cross_validate},
  });
  // The run's own inputs sit beside the parameters they were given.
  return Object({{"hmd_file", run.hmdFile},
                 {"capture_folder", run.captureFolder},
                 {"camera_file", run.cameraFile},
                 {"parameters_file", run.parametersFile},
                 {"parameters", parameters},
                 {"tessen_version", run.version},
                 {"date", run.date}});
}

}  // namespace

Json::Value CalibrationReportJson(const CalibrationReport& report) {
  const InverseRoundTrip& trip = report.inverseRoundTrip;
  const double* axis = report.eyeRotationAxis;
  // The top level always carries the display, pinhole, eye rotation and inverse round trip
  // figures. The optional blocks below are added only when the record marks them present.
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
  // The run block appears only when the inputs were recorded.
  if (report.run.recorded) root["run"] = RunJson(report.run);
  // The Euler angles are written only for a run that fitted the eye-to-head rotation.
  if (report.hasEyeToHead) {
    const double* euler = report.eyeToHeadEulerDegrees;
    root["eye_to_head_euler_degrees"] = Array({euler[0], euler[1], euler[2]});
  }
  Json::Value channels(Json::objectValue);
  // Unfitted channels get no key at all, so "channels" may hold fewer than kChannelCount members.
  for (int c = 0; c < kChannelCount; ++c) {
    if (report.channels[c].fitted) channels[kChannelNames[c]] = ChannelJson(report.channels[c]);
  }
  root["channels"] = channels;
  root["extraction_settings"] = ExtractionSettingsJson(report.extractionSettings);
  const ModelChange& change = report.previousModel;
  if (change.compared) {
    Json::Value moved(Json::objectValue);
    // Unlike "channels", every channel is listed here, fitted or not. The pixel counts are written
    // as 64-bit integers so large counts are not narrowed.
    for (int c = 0; c < kChannelCount; ++c) {
      const DisagreementFigures& f = change.channels[c];
      moved[kChannelNames[c]] = Object({{"rms", f.rms},
                                        {"max", f.max},
                                        {"pixels_compared", Json::Int64(f.compared)},
                                        {"pixels_left_out", Json::Int64(f.leftOut)}});
    }
    // check_above carries the pixel limit that the comparison is judged against, so the figures
    // can be read against it.
    root["previous_calibration"] =
        Object({{"area", change.area}, {"area_pixels", Json::Int64(change.areaPixels)}, {"channels", moved},
                {"check_above", kCheckModelChangePixels}});
  }
  // Coverage is measured again on each call, and the block is left out when it could not be
  // measured.
  const MeasuredCoverage coverage = MeasureCoverage(report);
  if (coverage.computed) {
    root["coverage"] = Object({
        {"display_share", coverage.displayShare},
        {"lens_share", coverage.lensShare},
        {"lens_area", coverage.lensArea},
        {"lens_centre", Array({coverage.lensCentreX, coverage.lensCentreY})},
        {"lens_radius", coverage.lensRadius},
        {"unseen_bands", Object({{"top", coverage.unseenTop},
                                 {"bottom", coverage.unseenBottom},
                                 {"left", coverage.unseenLeft},
                                 {"right", coverage.unseenRight}})},
        {"check_below", report.extractionSettings.checkLensMeasuredShare},
    });
  }
  Json::Value reasons(Json::arrayValue);
  for (const std::string& reason : report.qualityReasons) reasons.append(reason);
  // The verdict, its reasons and whether the HMD file was saved are always written, even when the
  // reasons list is empty.
  root["quality"] = Object({{"verdict", report.quality}, {"reasons", reasons}, {"hmd_file_saved", report.saved}});
  return root;
}

std::vector<std::string> CalibrationReportFileNames() {
  // Lists both pictures for every channel, fitted or not, so the names are a superset of what one
  // run writes.
  std::vector<std::string> names;
  for (int c = 0; c < kChannelCount; ++c) {
    names.push_back(std::string("residuals_") + kChannelNames[c] + ".png");
    names.push_back(std::string("uncertainty_") + kChannelNames[c] + ".png");
  }
  names.push_back("residual_histogram.png");
  names.push_back(kCalibrationReportPageName);
  names.push_back("calibration_report.json");
  return names;
}

bool WriteCalibrationReport(const CalibrationReport& report, const std::string& folder, std::string* error) {
  // When the folder can't be created, `error` names the folder rather than a file.
  if (!EnsureDirectory(folder)) {
    *error = folder;
    return false;
  }
  // The pictures and the document replace the previous report together: a report is never half
  // of one run and half of another.
  StagedFiles staged;
  ReportPictures pictures;  // the page embeds them
  // The encoded bytes are kept in `pictures` under the file name and staged as they are. The page
  // then embeds exactly the bytes that are saved, with no second encoding. On failure `error`
  // names the picture's path.
  const auto writeImage = [&](const std::string& name, const cv::Mat& image) {
    const std::string path = JoinPath(folder, name);
    std::vector<uchar>& bytes = pictures[name];
    if (EncodeImageFile(path, image, bytes) && staged.Stage(path, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
      return true;
    }
    *error = path;
    return false;
  };
  // Unfitted channels get no pictures. An uncertainty map is drawn only when it was computed,
  // matching the keys the document carries.
  for (int c = 0; c < kChannelCount; ++c) {
    if (!report.channels[c].fitted) continue;
    if (!writeImage(std::string("residuals_") + kChannelNames[c] + ".png", DrawChannelResiduals(report, c))) {
      return false;
    }
    if (report.channels[c].uncertainty.computed &&
        !writeImage(std::string("uncertainty_") + kChannelNames[c] + ".png", DrawUncertaintyMap(report, c))) {
      return false;
    }
  }
  // The histogram is drawn from the whole report and is always written.
  if (!writeImage("residual_histogram.png", DrawResidualHistogram(report))) return false;
  // The page from the document itself, so that the two show the same figures.
  const Json::Value document = CalibrationReportJson(report);
  const std::string pagePath = JoinPath(folder, kCalibrationReportPageName);
  // A page that can't be staged stops the run before the document is staged, so nothing is
  // committed.
  if (!staged.StageText(pagePath, CalibrationReportPage(document, pictures))) {
    *error = pagePath;
    return false;
  }
  // The document last: it is the report's index, so it names only pictures that were written.
  const std::string jsonPath = JoinPath(folder, "calibration_report.json");
  // Commit runs only after the document is staged, because of the short-circuit. A failed commit
  // also reports the JSON path, so the caller's warning names that file.
  if (!staged.StageText(jsonPath, Json::StyledWriter().write(document)) || !staged.Commit()) {
    *error = jsonPath;
    return false;
  }
  return true;
}

void PrintCalibrationSummary(const CalibrationReport& report, const std::string& folder) {
  std::printf("Calibration report, %s eye (residuals in display pixels):\n", report.eye.c_str());
  std::printf("    channel   dots used / decoded   outliers        RMS        max   sigma max\n");
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelReport& channel = report.channels[c];
    if (!channel.fitted) continue;
    const ResidualStats stats = SummariseResiduals(channel.used);
    // sigma max: the largest 1 sigma of the projection inside the dot-covered area; "-" without one.
    char sigma[16] = "        -";
    if (channel.uncertainty.computed) std::snprintf(sigma, sizeof(sigma), "%9.3f", channel.uncertainty.coveredMax);
    // The channel name is left-aligned in seven characters. "Dots used" is the residual count; the
    // outlier count is taken from the rejected list.
    std::printf("    %-7s   %9d / %-7d   %8d   %8.3f   %8.3f   %s\n", kChannelNames[c], stats.count, channel.dotsDecoded,
                static_cast<int>(channel.outliers.size()), stats.rms, stats.max, sigma);
  }
  // Coverage is measured again here, independently of the JSON document.
  const MeasuredCoverage coverage = MeasureCoverage(report);
  if (coverage.computed) {
    // The shares are fractions, printed as whole percentages; for example, 0.873 prints as 87.
    std::printf("Measured by the green dots: %.0f %% of the display, %.0f %% of the area the lens shows (%s, %.0f px "
                "about the lens centre)\n",
                100.0 * coverage.displayShare, 100.0 * coverage.lensShare, coverage.lensArea.c_str(),
                coverage.lensRadius);
  }
  // The quality line appears only once a verdict has been set.
  if (!report.quality.empty()) std::printf("%s\n", CalibrationQualityLine(report).c_str());
  // An empty folder means the report was not written, so no folder line is printed.
  if (!folder.empty()) std::printf("Report folder:  %s\n", folder.c_str());
  std::printf("\n");
}

}  // namespace tessen
