// The calibration report of one eye as a page a person opens in a browser: report/<eye>/index.html.
//
// The page is made from the report's JSON document (CalibrationReportJson) and nothing else, so
// every figure on it is the figure in calibration_report.json. Each figure is marked with the
// JSON path it comes from (base/json_figures.h: data-key="channels.green.residual.rms"; for an
// array, its number of elements), which lets a test hold the two side by side.
//
// Top to bottom: the verdict with its reasons and what to do about each; the run's inputs; per
// channel the dots found, decoded, used and dropped (by reason), the residual's RMS and maximum,
// the projection sigma inside the dot-covered area; the pictures; the geometry of the fit; the
// change from the previous calibration, the cross-validation and a validation when the report has
// them. Members of the document the page does not know yet are listed at the end of their
// section, so a new figure of the report appears on the page without more work here.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace tessen {

// The report's pictures by file name ("residuals_green.png"), PNG-encoded.
using ReportPictures = std::map<std::string, std::vector<unsigned char>>;

// The page's file name in the report folder.
constexpr const char* kCalibrationReportPageName = "index.html";

// The page of `report` (a CalibrationReportJson document), its pictures embedded. `validation`,
// when it is an object, is shown as the result of a validation of this calibration.
std::string CalibrationReportPage(const Json::Value& report, const ReportPictures& pictures,
                                  const Json::Value& validation = Json::Value());

// What to do about one of the verdict's reasons (calibration_verdict.h's phrases); "" for a
// phrase it does not know.
std::string CalibrationRemedy(const std::string& reason);

// Writes <folder>/index.html anew, atomically, from the folder's calibration_report.json and the
// pictures of CalibrationReportFileNames found beside it, with `validation` as above: for a run
// that adds to a report folder after /calibrate. False with `error` saying why.
bool RewriteCalibrationReportPage(const std::string& folder, const Json::Value& validation, std::string* error);

}  // namespace tessen
