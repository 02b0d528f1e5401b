#include "calibration/report/report_page.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/html_page.h"
#include "base/json_figures.h"
#include "base/scoped_temp_dir.h"
#include "base/testing/headless_browser.h"
#include "base/testing/json_test_helpers.h"
#include "calibration/report/calibration_report.h"
#include "calibration/report/calibration_verdict.h"
#include "calibration/setup/calibration_params.h"
#include "calibration/solve/inverse_fit.h"
#include "calibration/capture/dot_extraction.h"
#include "calibration/run/report_finishing.h"
#include "calibration/solve/report_recording.h"
#include "calibration/solve/testing/synthetic_eye_test_support.h"
#include "hmd/eye_calibration.h"

namespace tessen {

namespace fs = std::filesystem;
using json_test::Parse;

namespace {

// Text a run quotes from its command line, made to break out of the page if it could.
const char kHostilePath[] = "captures/<script>alert('x')</script>\" onmouseover=\"alert(1)";

// The value at a dotted path of a JSON document (array elements by number), or null: written
// here afresh, not taken from the page's code.
Json::Value Lookup(const Json::Value& root, const std::string& path) {
  Json::Value v = root;
  std::stringstream parts(path);
  for (std::string key; std::getline(parts, key, '.');) {
    if (v.isArray() && !key.empty() && std::isdigit(static_cast<unsigned char>(key[0]))) {
      const unsigned i = std::stoul(key);
      if (i >= v.size()) return Json::Value();
      v = Json::Value(v[i]);
    } else if (v.isObject() && v.isMember(key)) {
      v = Json::Value(v[key]);
    } else {
      return Json::Value();
    }
  }
  return v;
}

std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> refs[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : refs) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  }
  return s;
}

// Every figure the page marks, path -> shown text.
std::multimap<std::string, std::string> MarkedFigures(const std::string& html, const char* attribute = "data-key") {
  std::multimap<std::string, std::string> figures;
  const std::regex span(std::string("<span class=\"fig\" ") + attribute + "=\"([^\"]*)\">([^<]*)</span>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), span); it != std::sregex_iterator(); ++it) {
    figures.emplace(Unescape((*it)[1]), Unescape((*it)[2]));
  }
  return figures;
}

// The shown text is the document's value: a number to the digits shown (at least 4 significant
// ones, or 3 decimals), an array by its length, a flag as yes/no, text as it is.
void ExpectShownIs(const Json::Value& value, const std::string& shown, const std::string& path) {
  SCOPED_TRACE(path + " shown as " + shown);
  ASSERT_FALSE(value.isNull()) << "the page shows a figure the document does not have";
  if (value.isArray()) {
    EXPECT_EQ(shown, std::to_string(value.size()));
  } else if (value.isBool()) {
    EXPECT_EQ(shown, value.asBool() ? "yes" : "no");
  } else if (value.isString()) {
    EXPECT_EQ(shown, value.asString());
  } else if (value.isIntegral()) {
    EXPECT_EQ(shown, std::to_string(value.asInt64()));
  } else {
    const double v = value.asDouble();
    char* end = nullptr;
    const double s = std::strtod(shown.c_str(), &end);
    ASSERT_EQ(*end, '\0');
    EXPECT_LE(std::fabs(s - v), 5e-4 * std::fabs(v)) << v;
  }
}

// The embedded pictures (found by hand: a regular expression recurses too deep over them).
std::vector<std::string> DataUris(const std::string& html) {
  std::vector<std::string> uris;
  const std::string start = "src=\"data:image/png;base64,";
  for (size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    const size_t end = html.find('"', at + 5);
    uris.push_back(html.substr(at + 5, end - at - 5));
  }
  return uris;
}

// One solve of the synthetic eye, with planted outliers, a cross-validation, a previous model and
// a verdict with reasons, written as a report into a folder of its own.
class ReportPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScopedTempDir("tessen_report_page_");
    SyntheticEye truth;
    CalibrationSolver solver = SyntheticSolver(truth);
    CaptureExtraction extraction;  // the counts the report takes from dot extraction
    FillCorrespondences(solver, truth, PatternGrid(truth.W, truth.H, 60, 30));
    for (int c = 0; c < kChannelCount; ++c) {
      for (int id : {17, 101}) solver.correspondences[c].imagePoints[id] += cv::Point2d(25.0, -18.0);
      // Fewer than 90 % of the dots found used: a verdict of CHECK, with its reason.
      extraction.extractionCounts[c].baseDots = static_cast<int>(solver.correspondences[c].imagePoints.size() * 1.2);
      extraction.extractionCounts[c].parityErrors = c + 1;
      extraction.extractionCounts[c].pixelThreshold = 27;
      extraction.extractionCounts[c].allDotsPixelThreshold = 37;
    }
    solver.outlierRejectionEnabled = true;
    solver.maxOutliersToReject = 5;
    solver.outlierErrorThreshold = 3.0;

    CalibrationReport& report = *(report_ = new CalibrationReport);
    report.eye = "left";
    EyeCalibration eye;
    std::string error;
    testing::internal::CaptureStdout();
    bool solved = solver.SolveCalibration(eye, folder_->Path("dumps"), &report, nullptr, &error);
    solved = solved && FitInverseDistortion(eye.distortion, eye.inverse_distortion, &error);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(solved) << printed << error;
    RecordSavedEye(report, eye, extraction);

    CalibrationParams params;
    params.distortion_model = DISTORT_DPOLY3;
    RecordRunInputs(report, params, "params.json", kHostilePath, "camera & co/eyeball.json", "hmd.json");
    CrossValidation& halves = report.channels[kGreenChannel].crossValidation;
    halves = {true, 510, 514, 300, 0.0012, 0.011, 0.024, 0.063};
    ModelChange& change = report.previousModel;
    change.compared = true;
    change.area = "within each file's green r2max";
    change.areaPixels = 4545524;
    change.channels[kGreenChannel] = {0.0243, 0.068, 4381220, 5339};
    const CalibrationVerdict verdict = JudgeCalibration(report, params);
    report.quality = verdict.quality;
    report.qualityReasons = verdict.reasons;
    report.qualityReasons.push_back("the dots cover 42 % of the display; the rest is extrapolated");
    report.saved = true;

    folder = folder_->Path("report/left");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteCalibrationReport(report, folder, &error)) << error;
    testing::internal::GetCapturedStdout();
    page = ReadWholeFile(folder + "/index.html");
    document = Parse(ReadWholeFile(folder + "/calibration_report.json"));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete folder_;
  }

  static ScopedTempDir* folder_;
  static CalibrationReport* report_;
  static std::string folder, page;
  static Json::Value document;
};

ScopedTempDir* ReportPageTest::folder_ = nullptr;
CalibrationReport* ReportPageTest::report_ = nullptr;
std::string ReportPageTest::folder, ReportPageTest::page;
Json::Value ReportPageTest::document;

// A hand-edited or damaged report: blocks of the wrong kind make a page without them, never a
// crash (the page is rewritten from the folder's file by /validate).
TEST(ReportPageOfDamagedReports, BlocksOfTheWrongKindAreLeftOut) {
  for (const char* text : {R"({"quality": [1, 2], "eye": "left"})", R"({"channels": [], "quality": "GOOD"})",
                           R"({"previous_calibration": {"channels": 3}, "quality": {"hmd_file_saved": "yes"}})",
                           R"([1, 2, 3])"}) {
    SCOPED_TRACE(text);
    Json::Value report;
    ASSERT_TRUE(Json::Reader().parse(text, report));
    const std::string page = CalibrationReportPage(report, {});
    EXPECT_NE(page.find("</html>"), std::string::npos);
  }
}

TEST_F(ReportPageTest, EveryFigureOnThePageIsTheDocuments) {
  ASSERT_FALSE(page.empty());
  const auto figures = MarkedFigures(page);
  for (const auto& [path, shown] : figures) ExpectShownIs(Lookup(document, path), shown, path);

  // And the page shows what a reader comes for, in the order the reader reads it.
  std::vector<std::string> wanted = {"quality.verdict", "quality.reasons.0", "run.hmd_file", "run.capture_folder",
                                     "run.camera_file", "run.parameters.max_rms_residual", "run.tessen_version",
                                     "run.date", "previous_calibration.channels.green.rms",
                                     "channels.green.cross_validation.half_fit_difference.max"};
  for (const char* c : {"red", "green", "blue"}) {
    for (const char* member : {"dots_found", "dots_decoded", "dots_used", "outliers_rejected",
                               "extraction_warnings.parity_errors", "residual.rms", "residual.max",
                               "uncertainty.covered_median", "uncertainty.covered_max"}) {
      wanted.push_back(std::string("channels.") + c + "." + member);
    }
  }
  for (const std::string& path : wanted) EXPECT_GE(figures.count(path), 1u) << path;
  const auto position = [&](const std::string& path) { return page.find("data-key=\"" + path + "\""); };
  EXPECT_LT(position("quality.verdict"), position("run.hmd_file"));
  EXPECT_LT(position("run.hmd_file"), position("channels.green.residual.rms"));
  EXPECT_LT(position("channels.green.residual.rms"), page.find("<img"));
  EXPECT_LT(page.find("<img"), position("previous_calibration.channels.green.rms"));

  // Every picture of the folder is embedded, and nothing is loaded from anywhere.
  EXPECT_EQ(DataUris(page).size(), 7u);  // residuals and uncertainty of 3 channels, the histogram
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);
  EXPECT_EQ(page.find("href=\"http"), std::string::npos);
}

TEST_F(ReportPageTest, EachReasonOfTheVerdictSaysWhatToDo) {
  ASSERT_NE(document["quality"]["verdict"].asString(), "GOOD");
  ASSERT_GE(document["quality"]["reasons"].size(), 2u);
  for (const Json::Value& reason : document["quality"]["reasons"]) {
    EXPECT_NE(CalibrationRemedy(reason.asString()), "") << reason.asString();
    EXPECT_NE(page.find(HtmlEscape(CalibrationRemedy(reason.asString()))), std::string::npos);
  }
  // The verdict's reasons about what was not measured and about the model, as it words them.
  for (const char* reason :
       {"the top 13 % and bottom 16 % of the display were never seen: the model is extrapolated there (66 % of the "
        "area the lens shows measured, 71 % of the display); to measure it, photograph with a camera whose field of "
        "view reaches there (docs/capture-guide.md, \"Choosing the eyeball camera\")",
        "the lens model DISTORT_POLY2 is too simple for this lens (systematic residual red 0.3, blue 0.45 px): try "
        "DISTORT_POLY3, DISTORT_DPOLY3"}) {
    EXPECT_NE(CalibrationRemedy(reason), "") << reason;
  }
}

TEST_F(ReportPageTest, TextFromTheInputsIsEscapedAndNothingCanRun) {
  EXPECT_EQ(document["run"]["capture_folder"].asString(), kHostilePath);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("\" onmouseover"), std::string::npos);
  EXPECT_NE(page.find("captures/&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot; onmouseover=&quot;alert(1)"),
            std::string::npos);
  EXPECT_NE(page.find("camera &amp; co/eyeball.json"), std::string::npos);
  // Should an escape ever be missed, the browser is still told to run and fetch nothing.
  EXPECT_NE(page.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:;"),
            std::string::npos);
}

TEST_F(ReportPageTest, MembersTheDocumentGainsAppearWithoutMoreWork) {
  Json::Value grown = document;
  grown["channels"]["green"]["measured_share"] = 0.4231;
  grown["channels"]["green"]["uncertainty"]["camera_part"] = 0.0125;
  grown["coverage"]["lens_area_share"] = 0.87;
  const std::string html = CalibrationReportPage(grown, {});
  const auto figures = MarkedFigures(html);
  for (const std::string path :
       {"channels.green.measured_share", "channels.green.uncertainty.camera_part", "coverage.lens_area_share"}) {
    ASSERT_EQ(figures.count(path), 1u) << path;
    ExpectShownIs(Lookup(grown, path), figures.find(path)->second, path);
  }
}

TEST_F(ReportPageTest, RewrittenWithAValidationKeepsThePicturesAndMarksItsFiguresApart) {
  ScopedTempDir copy("tessen_report_page_copy_");
  for (const auto& entry : fs::directory_iterator(folder)) fs::copy(entry.path(), copy.path() / entry.path().filename());
  const Json::Value validation = Parse(R"({"verdict": "GOOD", "channels": {"green": {"rms_px": 0.0311}}})");
  std::string error;
  ASSERT_TRUE(RewriteCalibrationReportPage(copy.path().string(), validation, &error)) << error;
  const std::string rewritten = ReadWholeFile(copy.Path("index.html"));

  // The pictures read back byte for byte: the same data URIs as the page /calibrate wrote.
  EXPECT_EQ(DataUris(rewritten), DataUris(page));
  EXPECT_EQ(MarkedFigures(rewritten), MarkedFigures(page));
  const auto validated = MarkedFigures(rewritten, "data-validation-key");
  ASSERT_EQ(validated.count("channels.green.rms_px"), 1u);
  EXPECT_EQ(validated.find("channels.green.rms_px")->second, "0.0311");
  EXPECT_LT(rewritten.find("id=\"cross-validation\""), rewritten.find("id=\"validation\""));

  // A folder without a report says so, and writes nothing.
  ScopedTempDir empty("tessen_report_page_empty_");
  EXPECT_FALSE(RewriteCalibrationReportPage(empty.path().string(), Json::Value(), &error));
  EXPECT_NE(error.find("calibration_report.json"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(empty.path() / "index.html"));
}

TEST_F(ReportPageTest, InBrowserTheVerdictAndEachChannelsFiguresAreRendered) {
  if (browser_test::ChromiumPath().empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it where it can): the report page is not "
                    "checked in a browser";
  }
  fs::create_directories(TESSEN_ARTEFACT_DIR);
  const std::string screenshot = std::string(TESSEN_ARTEFACT_DIR) + "/calibration_report_page.png";
  fs::remove(screenshot);
  const browser_test::PageLoad load = browser_test::LoadPage(folder + "/index.html", screenshot);
  ASSERT_TRUE(load.ran) << load.log;
  EXPECT_TRUE(load.console.empty()) << load.console.front();
  EXPECT_EQ(load.images, 7);
  EXPECT_EQ(load.brokenImages, 0);

  const auto rendered = MarkedFigures(load.dom);
  const auto expectRendered = [&](const std::string& path) {
    ASSERT_EQ(rendered.count(path), 1u) << path;
    ExpectShownIs(Lookup(document, path), rendered.find(path)->second, path);
  };
  expectRendered("quality.verdict");
  for (const char* c : {"red", "green", "blue"}) {
    for (const char* member : {"dots_found", "dots_decoded", "dots_used", "residual.rms", "residual.max",
                               "uncertainty.covered_max"}) {
      expectRendered(std::string("channels.") + c + "." + member);
    }
  }
  // The hostile path is text on the page, not an element.
  EXPECT_EQ(load.dom.find("<script>alert"), std::string::npos);
  EXPECT_NE(load.dom.find("&lt;script&gt;alert"), std::string::npos);

  const cv::Mat shot = cv::imread(screenshot);
  ASSERT_FALSE(shot.empty()) << "no screenshot at " << screenshot;
  EXPECT_EQ(shot.cols, 1100);
}

}  // namespace

}  // namespace tessen
