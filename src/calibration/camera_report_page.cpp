/*
 * Builds a JSON record of a camera calibration run and renders that record as an HTML report page.
 * CameraCalibrationRecord gathers the verdict, the fit figures, the camera file, per-view results
 * and the run's inputs. CameraReportPage reads the record back by dotted paths such as "run.date"
 * through the HtmlFigure helpers, so every key it reads must match one the record writes.
 * CameraReportPagePath names the page after CameraOutputStem.
 */
#include "calibration/camera_report_page.h"

#include <algorithm>
#include <cctype>

#include "base/html_page.h"
#include "base/json_figures.h"
#include "base/program_version.h"

namespace tessen {

std::string CameraOutputStem(const std::string& outputPath) {
  std::string stem = outputPath;
  // Only a path longer than five characters loses its ending, so ".json" alone stays as it is,
  // while "out/Camera.JSON" becomes "out/Camera" and its page "out/Camera_report.html".
  if (stem.size() > 5) {
    std::string ending = stem.substr(stem.size() - 5);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".json") stem.resize(stem.size() - 5);
  }
  return stem;
}

std::string CameraReportPagePath(const std::string& outputPath) { return CameraOutputStem(outputPath) + "_report.html"; }

Json::Value CameraCalibrationRecord(const CameraCalibrationRun& run, const std::vector<BoardView>& views,
                                    const CameraFit& fit, const CameraVerdict& verdict,
                                    const Json::Value& cameraFile) {
  Json::Value record(Json::objectValue);
  const std::string& text = verdict.text;
  // rfind at position 0 is a case-sensitive prefix test: "good, ..." gives GOOD and "usable ..."
  // gives CHECK; any other text, including empty text, gives POOR.
  const char* word = text.rfind("good", 0) == 0 ? "GOOD" : text.rfind("usable", 0) == 0 ? "CHECK" : "POOR";
  record["quality"]["verdict"] = word;
  record["quality"]["text"] = text;
  record["rms"] = fit.rms;
  // views_used counts the per-view RMS values, not the views whose board was found.
  record["views_used"] = static_cast<int>(fit.viewRms.size());
  record["views_given"] = static_cast<int>(views.size());
  record["tilt_spread_degrees"] = fit.tiltSpreadDegrees;
  record["camera"] = cameraFile;
  Json::Value list(Json::arrayValue);
  // used walks fit.viewRms in step with the found views, so the k-th found view gets viewRms[k];
  // found views past the end of that list get no "rms".
  size_t used = 0;
  for (const BoardView& view : views) {
    Json::Value v(Json::objectValue);
    v["name"] = view.name;
    v["board_found"] = view.found;
    if (view.found) {
      v["corners"] = static_cast<int>(view.corners.size());
      if (used < fit.viewRms.size()) v["rms"] = fit.viewRms[used++];
    } else {
      v["why"] = view.why;
    }
    list.append(v);
  }
  record["views"] = list;
  Json::Value& r = record["run"];
  r["photo_folder"] = run.photoFolder;
  r["camera_file"] = run.cameraFile;
  r["lens_model"] = run.lensModel;
  r["inner_corners"].append(run.innerCorners.width);
  r["inner_corners"].append(run.innerCorners.height);
  r["square_size"] = run.squareSize;
  r["tessen_version"] = ProgramVersion();
  // The date is the time at which the record is built.
  r["date"] = CurrentUtcTime();
  return record;
}

std::string CameraReportPage(const Json::Value& record, const std::vector<unsigned char>& coveragePng) {
  std::string html = HtmlPageStart("Camera calibration report");
  html += "<h1>Camera calibration report</h1>\n<p class=\"note\">" + HtmlFigure(record, "run.tessen_version") + ", " +
          HtmlFigure(record, "run.date") + "</p>\n";
  // The verdict word also forms the CSS class, as verdict-GOOD, and is escaped because the record
  // can hold any string there.
  const std::string verdict = JsonAt(record, "quality.verdict").asString();
  html += HtmlSection("verdict", "Verdict",
                      "<p><span class=\"verdict verdict-" + HtmlEscape(verdict) + "\">" +
                          HtmlFigure(record, "quality.verdict") + "</span></p>\n<p>" +
                          HtmlFigure(record, "quality.text") + ".</p>\n");

  std::string inputs = "<table>\n";
  // Each row reads its figure from the record by dotted path; rows that hold paths get the class
  // "path".
  const auto row = [&](const char* label, const char* path, bool isPath) {
    inputs += std::string("<tr><th>") + label + "</th><td" + (isPath ? " class=\"path\"" : "") + ">" +
              HtmlFigureCell(record, path) + "</td></tr>\n";
  };
  row("photo folder", "run.photo_folder", true);
  row("camera file", "run.camera_file", true);
  row("inner corners across, down", "run.inner_corners", false);
  row("square size (m)", "run.square_size", false);
  row("lens model", "run.lens_model", false);
  row("tessen version", "run.tessen_version", false);
  row("date (UTC)", "run.date", false);
  html += HtmlSection("inputs", "Inputs", inputs + "</table>\n");

  std::string fit = "<table>\n";
  const auto figure = [&](const char* label, const char* path) {
    fit += std::string("<tr><th>") + label + "</th><td class=\"num\">" + HtmlFigureCell(record, path) + "</td></tr>\n";
  };
  figure("overall RMS reprojection error (px)", "rms");
  figure("views used", "views_used");
  figure("images in the folder", "views_given");
  figure("largest angle between the board's planes (degrees)", "tilt_spread_degrees");
  fit += "</table>\n<h3>The camera file</h3>\n" + HtmlFigureTable(record, "camera", {}, 1, true);
  html += HtmlSection("fit", "Fit", fit);

  std::string views = "<table>\n<tr><th>image</th><th>corners</th><th>RMS (px)</th></tr>\n";
  const Json::Value& list = record["views"];
  // Views are addressed by index, as in "views.2.name"; board_found chooses between the corners
  // and RMS cells and a single cell spanning both that gives the skip reason.
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const std::string at = "views." + std::to_string(i);
    views += "<tr><td class=\"path\">" + HtmlFigure(record, at + ".name") + "</td>";
    if (list[i]["board_found"].asBool()) {
      views += "<td class=\"num\">" + HtmlFigure(record, at + ".corners") + "</td><td class=\"num\">" +
               HtmlFigure(record, at + ".rms") + "</td></tr>\n";
    } else {
      views += "<td colspan=\"2\">skipped: " + HtmlFigure(record, at + ".why") + "</td></tr>\n";
    }
  }
  html += HtmlSection("views", "Views", views + "</table>\n");
  // The coverage section is left out when no PNG bytes are given.
  if (!coveragePng.empty()) {
    html += HtmlSection("coverage", "Corner coverage",
                        HtmlPicture(coveragePng,
                                    "Every corner of every view over the camera image, coloured by its reprojection "
                                    "error; the central 80 % outlined"));
  }
  html += "<p class=\"note\">Every figure on this page is the run's: the camera file's values as written, the "
          "errors in camera pixels.</p>\n";
  return html + HtmlPageEnd();
}

}  // namespace tessen
