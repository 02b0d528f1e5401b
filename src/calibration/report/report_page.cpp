/*
 * Builds the HTML page of one eye's calibration report from its JSON document, with the report's
 * PNG pictures embedded. Section builders read the document through Member and JsonAt and render
 * each figure with the HtmlFigure helpers, which mark it with its JSON path. CalibrationReportPage
 * joins the sections in a fixed order, then adds any validation and the top-level members no
 * section knows. The KnownChannelMembers and KnownTopMembers sets keep named figures out of the
 * catch-all tables. RewriteCalibrationReportPage reads calibration_report.json and the pictures
 * from a folder and only then writes the page, so a failed read writes nothing.
 */
#include "calibration/report/report_page.h"

#include <json/reader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "base/file_io.h"
#include "base/html_page.h"
#include "base/json_figures.h"
#include "base/path.h"
#include "base/text_format.h"
#include "calibration/report/calibration_report.h"

namespace tessen {

namespace {

// `v`'s member `key`, or null when `v` is not an object (a hand-edited or damaged report).
const Json::Value& Member(const Json::Value& v, const char* key) {
  // A function-local static, so the returned reference stays valid after the call; a local null
  // would dangle.
  static const Json::Value kNull;
  if (!v.isObject()) return kNull;
  // find looks the key up without inserting it and gives a null pointer when it is absent.
  const Json::Value* found = v.find(key, key + std::strlen(key));
  return found ? *found : kNull;
}

// The colour channels come first, in this order, whatever their order in the document.
const char* const kChannelOrder[] = {"red", "green", "blue"};


// Channel names in a fixed order: red, green, blue where present, then every other member
// IsPathMember accepts, in getMemberNames order. For channels {"blue", "green", "ir"} this gives
// green, blue, ir. It is empty when "channels" is missing or not an object, and every section that
// iterates channels uses it.
std::vector<std::string> Channels(const Json::Value& report) {
  std::vector<std::string> names;
  const Json::Value& channels = Member(report, "channels");
  if (!channels.isObject()) return names;
  for (const char* name : kChannelOrder) {
    if (channels.isObject() && channels.isMember(name)) names.push_back(name);
  }
  if (!channels.isObject()) return names;
  for (const std::string& name : channels.getMemberNames()) {
    if (IsPathMember(name) && name != "red" && name != "green" && name != "blue") names.push_back(name);
  }
  return names;
}

std::string VerdictSection(const Json::Value& report) {
  const Json::Value& quality = Member(report, "quality");
  const std::string verdict = Member(quality, "verdict").isString() ? Member(quality, "verdict").asString() : "";
  std::string body;
  if (verdict.empty()) {
    body += "<p>Not judged.</p>\n";
  } else {
    // Only GOOD, CHECK or POOR name the CSS class; any other verdict text is still shown but
    // styled as CHECK.
    const std::string kind = verdict == "GOOD" || verdict == "CHECK" || verdict == "POOR" ? verdict : "CHECK";
    body += "<p><span class=\"verdict verdict-" + kind + "\">" + HtmlFigure(report, "quality.verdict") + "</span></p>\n";
  }
  // Any value of hmd_file_saved other than the boolean true, such as "yes", adds the refusal
  // sentence.
  if (quality.isObject() && quality.isMember("hmd_file_saved")) {
    body += "<p>The HMD file holds this calibration: " + HtmlFigure(report, "quality.hmd_file_saved") + ".";
    if (!Member(quality, "hmd_file_saved").isBool() || !Member(quality, "hmd_file_saved").asBool()) body += " The fit was refused and the file left as it was.";
    body += "</p>\n";
  }
  const Json::Value& reasons = Member(quality, "reasons");
  // A reason that is not a string is looked up as "", which finds no remedy and leaves an empty
  // cell.
  if (reasons.isArray() && reasons.size() > 0) {
    body += "<table>\n<tr><th>Reason</th><th>What to do</th></tr>\n";
    for (Json::ArrayIndex i = 0; i < reasons.size(); ++i) {
      const std::string reason = reasons[i].isString() ? reasons[i].asString() : "";
      body += "<tr><td>" + HtmlFigure(report, "quality.reasons." + std::to_string(i)) + "</td><td>" +
              HtmlEscape(CalibrationRemedy(reason)) + "</td></tr>\n";
    }
    body += "</table>\n";
  } else if (verdict == "GOOD") {
    body += "<p>No figure of the fit is near a limit.</p>\n";
  }
  // Passed the three members this section renders itself, so that the rest of "quality" is tabled
  // here.
  body += HtmlFigureTable(report, "quality", {"verdict", "reasons", "hmd_file_saved"});
  return HtmlSection("verdict", "Verdict", body);
}

std::string InputsSection(const Json::Value& report) {
  std::string body = "<table>\n";
  // A row appears only where the path has a value; file paths get the "path" class.
  const auto row = [&](const char* label, const std::string& path, bool isPath) {
    if (JsonAt(report, path).isNull()) return;
    body += std::string("<tr><th>") + label + "</th><td" + (isPath ? " class=\"path\"" : "") + ">" +
            HtmlFigureCell(report, path) + "</td></tr>\n";
  };
  row("HMD file", "run.hmd_file", true);
  row("capture folder", "run.capture_folder", true);
  row("camera file", "run.camera_file", true);
  row("parameters file", "run.parameters_file", true);
  row("eye", "eye", false);
  row("display size (px)", "display_size", false);
  row("camera's undistorted size (px)", "camera_undistorted_size", false);
  row("tessen version", "run.tessen_version", false);
  row("date (UTC)", "run.date", false);
  body += "</table>\n";
  // A document without "run" still gets the table, possibly empty for that block, plus this note.
  if (JsonAt(report, "run").isNull()) body += "<p class=\"note\">This report does not record the run's inputs.</p>\n";
  if (JsonAt(report, "run.parameters").isObject()) {
    body += "<h3>Parameters</h3>\n" + HtmlFigureTable(report, "run.parameters", {}, 2, true);
  }
  // Passed the run members already shown in the rows and the parameters table above.
  body += HtmlFigureTable(report, "run",
                      {"hmd_file", "capture_folder", "camera_file", "parameters_file", "parameters", "tessen_version",
                       "date"});
  return HtmlSection("inputs", "Inputs", body);
}

// The channel figures the table names itself, and the lists too long for a cell.
const std::set<std::string>& KnownChannelMembers() {
  // Members listed here never reach the catch-all rows at the end of the channel table. Some have
  // rows of their own under sub-paths (residual.rms, dot_threshold.threshold). Others, such as
  // cross_validation, are shown elsewhere or not in this table. "uncertainty" is not listed, so
  // uncertainty.camera_part still gets a row of its own.
  static const std::set<std::string> known = {
      "model",         "dots_found",      "dots_decoded", "dots_used",           "outliers_rejected",
      "residual",      "max_r2",          "r2max",        "distortion_centre",   "extraction_warnings",
      "dot_threshold", "wrong_ids",       "unconfirmed_ids", "extraction_warning_lines", "cross_validation"};
  return known;
}

std::string ChannelsSection(const Json::Value& report) {
  const std::vector<std::string> channels = Channels(report);
  // Without any channel, the section says so instead of drawing an empty table.
  if (channels.empty()) return HtmlSection("channels", "Channels", "<p>No channel was fitted.</p>\n");
  std::string html = "<table>\n<tr><th>figure</th>";
  for (const std::string& c : channels) html += "<th>" + HtmlEscape(c) + "</th>";
  html += "</tr>\n";
  std::set<std::string> shown;  // members with a row of their own
  // A row of one member of every channel; a list (`count`) shows its number of entries.
  const auto row = [&](const std::string& label, const std::string& member, bool count = false) {
    // The member is recorded as shown even when no channel has it, so the catch-all loop never
    // adds a second row for it.
    shown.insert(member);
    bool any = false;
    for (const std::string& c : channels) any = any || !JsonAt(report, "channels." + c + "." + member).isNull();
    if (!any) return;
    html += "<tr><th>" + HtmlEscape(label) + "</th>";
    for (const std::string& c : channels) {
      const std::string path = "channels." + c + "." + member;
      // With `count`, HtmlFigure shows an array as its number of elements; otherwise
      // HtmlFigureCell fills the cell.
      html += "<td class=\"num\">" + (count ? HtmlFigure(report, path) : HtmlFigureCell(report, path)) + "</td>";
    }
    html += "</tr>\n";
  };
  row("model", "model");
  row("dots found", "dots_found");
  row("dots decoded", "dots_decoded");
  row("dots used", "dots_used");
  row("dropped: outliers rejected by the fit", "outliers_rejected", true);
  // Each reason extraction dropped dots for, where any channel lost some to it.
  std::vector<std::string> reasons;
  // Builds the union of dropping reasons across channels in first-seen order, removing duplicates
  // by a linear scan.
  for (const std::string& c : channels) {
    const Json::Value& warnings = JsonAt(report, "channels." + c + ".extraction_warnings");
    if (!warnings.isObject()) continue;
    for (const std::string& key : warnings.getMemberNames()) {
      if (!IsPathMember(key)) continue;
      bool seen = false;
      for (const std::string& r : reasons) seen = seen || r == key;
      if (!seen) reasons.push_back(key);
    }
  }
  for (const std::string& reason : reasons) {
    bool nonzero = false;
    for (const std::string& c : channels) {
      const Json::Value& v = JsonAt(report, "channels." + c + ".extraction_warnings." + reason);
      // The row is drawn when at least one channel has a nonzero number. For example, red 0 and
      // green 2 gives a row with both cells.
      nonzero = nonzero || (v.isNumeric() && v.asDouble() != 0);
    }
    if (nonzero) row("dropped: " + KeyWords(reason), "extraction_warnings." + reason);
  }
  row("residual RMS (px)", "residual.rms");
  row("residual median (px)", "residual.median");
  row("residual p95 (px)", "residual.p95");
  row("residual max (px)", "residual.max");
  row("\xCF\x83 median inside the dot-covered area (px)", "uncertainty.covered_median");
  row("\xCF\x83 max inside the dot-covered area (px)", "uncertainty.covered_max");
  row("dot threshold (grey level)", "dot_threshold.threshold");
  row("distortion centre x, y (px)", "distortion_centre");
  row("max R\xC2\xB2 of a dot used", "max_r2");
  row("r2max", "r2max");
  // The rest, new figures of the report included, by their names in the document.
  std::vector<std::string> extra;
  // Finds figures the table does not name yet: the leaves of each channel's unlisted members.
  for (const std::string& c : channels) {
    std::vector<std::pair<std::string, std::string>> leaves;
    const Json::Value& channel = JsonAt(report, "channels." + c);
    if (!channel.isObject()) continue;
    for (const std::string& key : channel.getMemberNames()) {
      if (KnownChannelMembers().count(key) || !IsPathMember(key)) continue;
      JsonLeaves(report, "channels." + c + "." + key, key, leaves);
    }
    for (const auto& leaf : leaves) {
      // Drops the "channels.<c>." prefix, so the same member in different channels becomes one
      // row. For example, channels.green.uncertainty.camera_part becomes uncertainty.camera_part.
      const std::string member = leaf.second.substr(std::string("channels." + c + ".").size());
      // Leaves already given a named row, such as uncertainty.covered_max, are skipped.
      bool seen = shown.count(member) > 0;
      for (const std::string& e : extra) seen = seen || e == member;
      if (!seen) extra.push_back(member);
    }
  }
  for (const std::string& member : extra) {
    // "uncertainty.covered_max" reads "uncertainty / covered max".
    std::string label;
    for (char ch : member) label += ch == '.' ? std::string(" / ") : std::string(1, ch == '_' ? ' ' : ch);
    row(label, member);
  }
  html += "</table>\n";
  html += "<p class=\"note\">Residuals and &sigma; in display pixels. &sigma;: the 1 &sigma; of where the fit places "
          "a display pixel's direction; <em>covered</em> figures are over the dot-covered area (the convex hull of "
          "the dots used), the measured part of the display.</p>\n";

  // The dots the fits rejected, with their places.
  for (const std::string& c : channels) {
    const std::string path = "channels." + c + ".outliers_rejected";
    const Json::Value& outliers = JsonAt(report, path);
    if (!outliers.isArray() || outliers.empty()) continue;
    // At most 20 outliers per channel are listed. With 27, rows 0 to 19 are shown and the note
    // below says "The first 20 of 27".
    const Json::ArrayIndex listed = std::min<Json::ArrayIndex>(outliers.size(), 20);
    html += "<h3>Outliers rejected, " + HtmlEscape(c) + "</h3>\n<table>\n<tr><th>pattern id</th><th>x</th><th>y"
            "</th><th>residual (px)</th></tr>\n";
    for (Json::ArrayIndex i = 0; i < listed; ++i) {
      // JsonPathJoin gives element paths like channels.green.outliers_rejected.3, whose members
      // fill the row.
      const std::string at = JsonPathJoin(path, std::to_string(i));
      html += "<tr><td class=\"num\">" + HtmlFigure(report, at + ".pattern_id") + "</td><td class=\"num\">" +
              HtmlFigure(report, at + ".x") + "</td><td class=\"num\">" + HtmlFigure(report, at + ".y") + "</td><td class=\"num\">" +
              HtmlFigure(report, at + ".residual") + "</td></tr>\n";
    }
    html += "</table>\n";
    if (listed < outliers.size()) {
      // HtmlFigure of the array path shows its element count, the total.
      html += "<p class=\"note\">The first " + std::to_string(listed) + " of " + HtmlFigure(report, path) +
              "; the rest are in calibration_report.json.</p>\n";
    }
  }
  return HtmlSection("channels", "Channels", html);
}

std::string Figure(const ReportPictures& pictures, const std::string& name, const std::string& caption) {
  const auto it = pictures.find(name);
  // An absent picture yields "", so callers can add it without checking.
  return it == pictures.end() ? "" : HtmlPicture(it->second, caption, name);
}

// Known pictures come first in reading order: each channel's residuals, the histogram, then each
// channel's uncertainty. After that comes every other picture in the map's name order, captioned
// by its file name. `shown` stops a picture from appearing twice.
std::string PicturesSection(const Json::Value& report, const ReportPictures& pictures) {
  std::set<std::string> shown;
  std::string body;
  const auto add = [&](const std::string& name, const std::string& caption) {
    if (shown.count(name)) return;
    shown.insert(name);
    body += Figure(pictures, name, caption);
  };
  const std::vector<std::string> channels = Channels(report);
  for (const std::string& c : channels) {
    add("residuals_" + c + ".png", "Residuals of the " + c + " channel: each dot's residual as an arrow, magnified");
  }
  add("residual_histogram.png", "Residual lengths of the channels");
  for (const std::string& c : channels) {
    add("uncertainty_" + c + ".png", "Projection uncertainty of the " + c + " channel, 1 sigma in display pixels");
  }
  for (const auto& [name, bytes] : pictures) add(name, name);
  // With no pictures at all, the section is left out rather than shown empty.
  if (body.empty()) return "";
  return HtmlSection("pictures", "Pictures", body);
}

std::string GeometrySection(const Json::Value& report) {
  std::string body;
  const auto block = [&](const char* title, const char* path) {
    // Each block is drawn only when its path holds a value; without any block, the whole section
    // is left out.
    if (JsonAt(report, path).isNull()) return;
    body += std::string("<h3>") + title + "</h3>\n" + HtmlFigureTable(report, path);
  };
  block("Display pinhole of the green fit (display pixels)", "pinhole");
  block("Eye rotation, display from eyeball camera", "eye_rotation");
  block("Eye to head (Euler angles, degrees)", "eye_to_head_euler_degrees");
  block("Inverse model round trip (display pixels)", "inverse_round_trip");
  return body.empty() ? "" : HtmlSection("geometry", "Geometry of the fit", body);
}

std::string PreviousSection(const Json::Value& report) {
  const Json::Value& previous = Member(report, "previous_calibration");
  // Only an object counts as a previous calibration; an absent or wrong-kind block leaves the
  // section out.
  if (!previous.isObject()) return "";
  std::string body = "<p>How far this calibration moves the eye's picture from the model the HMD file held before, "
                     "where both saw dots (" + HtmlFigure(report, "previous_calibration.area") + ").</p>\n";
  const Json::Value& channels = Member(previous, "channels");
  if (channels.isObject()) {
    body += "<table>\n<tr><th>channel</th><th>RMS (px)</th><th>max (px)</th><th>pixels compared</th>"
            "<th>pixels left out</th></tr>\n";
    // Rows follow getMemberNames order; names IsPathMember rejects are skipped, like everywhere
    // else in the page.
    for (const std::string& c : channels.getMemberNames()) {
      if (!IsPathMember(c)) continue;
      const std::string at = "previous_calibration.channels." + c;
      body += "<tr><th>" + HtmlEscape(c) + "</th><td class=\"num\">" + HtmlFigure(report, at + ".rms") +
              "</td><td class=\"num\">" + HtmlFigure(report, at + ".max") + "</td><td class=\"num\">" +
              HtmlFigure(report, at + ".pixels_compared") + "</td><td class=\"num\">" + HtmlFigure(report, at + ".pixels_left_out") +
              "</td></tr>\n";
    }
    body += "</table>\n";
  }
  // Passed the area and the channels already shown above.
  body += HtmlFigureTable(report, "previous_calibration", {"area", "channels"});
  return HtmlSection("previous", "Change from the previous calibration", body);
}

std::string CrossValidationSection(const Json::Value& report) {
  std::string body;
  for (const std::string& c : Channels(report)) {
    const std::string path = "channels." + c + ".cross_validation";
    // A channel contributes only when its cross_validation is an object; with none, the section is
    // left out.
    if (!JsonAt(report, path).isObject()) continue;
    body += "<h3>" + HtmlEscape(c) + "</h3>\n" + HtmlFigureTable(report, path);
  }
  if (body.empty()) return "";
  return HtmlSection("cross-validation", "Cross-validation",
                 "<p>Each channel fitted again on the dots with even and with odd pattern IDs: how far the two "
                 "half-fits place a pixel apart in the covered area, and each half's residual at the other half's "
                 "dots (display pixels).</p>\n" + body);
}

// Top-level members shown by a section or the title; any other member IsPathMember accepts goes to
// "More figures".
const std::set<std::string>& KnownTopMembers() {
  static const std::set<std::string> known = {"eye",  "residual_unit",  "display_size", "camera_undistorted_size",
                                              "pinhole", "eye_rotation", "eye_to_head_euler_degrees",
                                              "inverse_round_trip", "run", "channels", "previous_calibration",
                                              "quality"};
  return known;
}

}  // namespace

// Returns the remedy of the first phrase in the table that occurs anywhere in `reason`, so the
// table's order decides ties. For example, a reason containing both "half-fits" and "cover" gets
// the half-fits remedy, because that phrase comes earlier.
std::string CalibrationRemedy(const std::string& reason) {
  // The phrases of calibration_verdict.cpp and fit_plausibility.cpp, most particular first.
  static const std::pair<const char*, const char*> kRemedies[] = {
      {"previous calibration",
       "Check that the headset is the same one and that the captures are of this eye; a lens or display that moved "
       "needs this new calibration."},
      {"half-fits",
       "The model's shape depends on which dots it saw: use a model with fewer terms (distortion_model) or more dots "
       "over the display."},
      {"green dots' area",
       "That colour's dots reach less far than green's: give that colour more exposure in the captures."},
      {"were never seen",
       "Photograph with a camera whose field of view reaches the bands named (docs/capture-guide.md, \"Choosing "
       "the eyeball camera\"); until then the model is extrapolated there."},
      {"is too simple for this lens",
       "Calibrate again with one of the richer model types named (distortion_model); the file written holds the "
       "simpler model, which misses the lens where the residual pictures show a shared pattern."},
      {"cover",
       "Let the camera see the whole display (its place and field of view), and check the dot threshold near the "
       "edges; the display beyond the dots is extrapolated."},
      {"wrong IDs",
       "The bit captures do not say what the pattern says: check that they are of one capture set, in order, and "
       "the dot threshold."},
      {"outlier_error_threshold",
       "Dots far off stayed in the fit: raise max_outliers_to_reject, or retake the captures where the long arrows "
       "are."},
      {"max residual above",
       "A few dots are far off: look where the long arrows are in the residual picture; turn on outlier rejection "
       "or retake those captures."},
      {"model error",
       "The model does not follow the lens (arrows along rays in the residual picture: a model with more terms) or "
       "its dots leave it loose (a large sigma: more dots)."},
      {"dots found used",
       "Dots were found but not used: check the dot threshold (dot_brightness_threshold, or \"auto\") and the "
       "captures' exposure."},
      {"RMS above max_rms_residual",
       "Read the residual pictures: arrows along rays call for a model with more terms, long arrows in one patch for "
       "new captures; check that the pattern and the captures belong together."},
      {"degenerate",
       "Check that the pattern in the capture folder is the one that was displayed, that the captures are of one "
       "set and the bit captures in order."},
      {"mirrored", "Check that the pattern is not mirrored left/right or up/down against what was displayed."},
      {"focal length",
       "Check that the pattern in the capture folder is the one that was displayed and that the camera file is the "
       "camera's."},
      {"rotation", "Check eyeball_rotation_estimate and that the captures are of this eye."},
      {"folds", "The model folds back over the dots' radius: use a model with fewer terms or dots nearer the edge."},
  };
  for (const auto& [needle, remedy] : kRemedies) {
    if (reason.find(needle) != std::string::npos) return remedy;
  }
  // No phrase matched; an empty reason always ends here.
  return "";
}

std::string CalibrationReportPage(const Json::Value& report, const ReportPictures& pictures,
                                  const Json::Value& validation) {
  // A missing or non-string eye leaves the title without an eye name; the heading still shows the
  // figure.
  const std::string eye = Member(report, "eye").isString() ? Member(report, "eye").asString() : "";
  std::string html = HtmlPageStart("Calibration report, " + eye + " eye");
  html += "<h1>Calibration report, " + HtmlFigure(report, "eye") + " eye</h1>\n";
  // The version-and-date note is only written when the document has a "run" member.
  if (report.isObject() && report.isMember("run")) {
    html += "<p class=\"note\">" + HtmlFigure(report, "run.tessen_version") + ", " + HtmlFigure(report, "run.date") + "</p>\n";
  }
  // Sections appear in this fixed order; those returning "" leave no trace on the page.
  html += VerdictSection(report);
  html += InputsSection(report);
  html += ChannelsSection(report);
  html += PicturesSection(report, pictures);
  html += GeometrySection(report);
  html += PreviousSection(report);
  html += CrossValidationSection(report);
  if (validation.isObject()) {
    // Its figures are of another document: marked as that document's, not the report's.
    std::string body = HtmlFigureTable(validation, "");
    // Renames each data-key= (9 characters) to data-validation-key= (20 characters), so that
    // validation paths are never read as the report's. Moving `at` past the inserted text
    // continues the search after it.
    for (size_t at = body.find("data-key="); at != std::string::npos; at = body.find("data-key=", at)) {
      body.replace(at, 9, "data-validation-key=");
      at += 20;
    }
    html += HtmlSection("validation", "Validation", body);
  }
  std::string other;
  // A report that is not an object iterates an empty list, so no "More figures" are added.
  for (const std::string& key : report.isObject() ? report.getMemberNames() : Json::Value::Members()) {
    if (KnownTopMembers().count(key) || !IsPathMember(key)) continue;
    // A new top-level block such as coverage is titled by KeyWords and tabled whole.
    other += "<h3>" + HtmlEscape(KeyWords(key)) + "</h3>\n" + HtmlFigureTable(report, key);
  }
  if (!other.empty()) html += HtmlSection("more", "More figures", other);
  html += "<p class=\"note\">Every figure on this page is the one in calibration_report.json beside it; units are "
          "display pixels unless a heading says otherwise.</p>\n";
  return html + HtmlPageEnd();
}

bool RewriteCalibrationReportPage(const std::string& folder, const Json::Value& validation, std::string* error) {
  const std::string jsonPath = JoinPath(folder, "calibration_report.json");
  std::string problem;
  const std::string text = ReadWholeFile(jsonPath, &problem);
  Json::Value report;
  // An empty file counts as unreadable, as does text that is not a JSON object; ReadWholeFile's
  // problem, if any, is added to the message.
  if (text.empty() || !Json::Reader().parse(text, report) || !report.isObject()) {
    *error = FormatText("ERROR:  Could not read the calibration report ( %s%s%s ).", jsonPath.c_str(),
                        problem.empty() ? "" : ": ", problem.c_str());
    return false;
  }
  ReportPictures pictures;
  for (const std::string& name : CalibrationReportFileNames()) {
    // Only names ending in ".png" become pictures; the length test keeps the compare inside the
    // name.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const std::string path = JoinPath(folder, name);
    // A picture that is missing or not a regular file is skipped silently; the page is built
    // without it.
    if (!RegularFileProblem(path).empty()) continue;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed or empty read is skipped, so no empty picture is embedded.
    if (in.bad() || bytes.empty()) continue;
    pictures[name] = std::move(bytes);
  }
  const std::string pagePath = JoinPath(folder, kCalibrationReportPageName);
  // The page is written only after the report was read, and atomically, so an existing index.html
  // is not left half-written.
  if (!WriteTextFileAtomically(pagePath, CalibrationReportPage(report, pictures, validation))) {
    *error = FormatText("ERROR:  Could not write the report page ( %s ).", pagePath.c_str());
    return false;
  }
  return true;
}

}  // namespace tessen
