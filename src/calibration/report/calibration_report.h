// The calibration report of one eye, written out: after a successful /calibrate into
// <work folder>/report/<eye>/, and summarised on the console.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "calibration/report/report_record.h"

namespace tessen {

// The report as a JSON document (members in the README's "Reading the calibration report").
Json::Value CalibrationReportJson(const CalibrationReport& report);

// Creates `folder` and writes calibration_report.json, residuals_<channel>.png for each fitted
// channel, residual_histogram.png and the page of all of them, index.html (report_page.h), into
// it, each file atomically. False at the first one
// that can't be written, with `error` naming that file or folder (the caller's warning quotes it).
bool WriteCalibrationReport(const CalibrationReport& report, const std::string& folder, std::string* error);

// The names of every file WriteCalibrationReport may write (uncertainty_<channel>.png too), so
// that a run can check them against its inputs before it starts.
std::vector<std::string> CalibrationReportFileNames();

// The console table: channel, dots used / decoded, outliers, RMS and max residual, the quality
// line (CalibrationQualityLine) once the report is judged, and the report folder ("" when the
// report could not be written).
void PrintCalibrationSummary(const CalibrationReport& report, const std::string& folder);

}  // namespace tessen
