/*
 * Two operations share LoadGrid, which reads the HMD file and builds one eye's grid.
 * RunValidationImage writes the grid's display image. RunValidate first checks every output path
 * against the three input files, then builds the grid, loads the camera intrinsics and photograph,
 * and passes them to ValidatePhoto. It then prints one line per plane and writes validation.json
 * and one picture per plane into a folder it creates. When that folder also holds
 * calibration_report.json, the report page is rewritten with the same figures, and a failure there
 * is only a warning.
 */
#include "calibration/validation/validation_operations.h"

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/console.h"
#include "base/error.h"
#include "base/file_identity.h"
#include "base/file_io.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/report/report_page.h"
#include "hmd/eye_names.h"

namespace tessen {

namespace {

// Reads the HMD file and makes the eye's grid: the opening both operations share.
bool LoadGrid(const std::string& hmdPath, const std::string& eyeName, double spacingDegrees, ValidationGrid& grid,
              EyeDirections directions[kChannelCount], std::string* error) {
  Eye eye = eEYE_LEFT;
  std::string reason;
  if (!ParseEyeSide(eyeName, &eye, &reason)) return Fail(error, "ERROR:  %s.", reason.c_str());
  HmdConfiguration config;
  if (!ReadHmdConfigurationForOperation(config, hmdPath, false, error)) return false;
  if (!MakeValidationGrid(config, eye, spacingDegrees, grid, directions, error)) return false;
  // The marker is one of grid.dots, so one is taken off to count nodes; MakeValidationGrid refuses
  // grids under ten dots, so the subtraction cannot wrap.
  std::printf("Validation grid of the %s eye: dots %.1f degrees apart, %zu dots and the marker, dot sigma %.1f "
              "display pixels.\n",
              eyeName.c_str(), grid.spacingDegrees, grid.dots.size() - 1, grid.dotSigma);
  return true;
}

// A point as a two-element JSON array, x then y.
Json::Value Pair(double a, double b) {
  Json::Value v(Json::arrayValue);
  v.append(a);
  v.append(b);
  return v;
}

// Rounded for the file: a thousandth of a pixel is below anything the photograph can show.
double Round(double v, double unit) { return std::isfinite(v) ? std::round(v / unit) * unit : v; }

// grid_dots counts the marker too, unlike the printed count. Each plane becomes an object keyed by
// its name, so two planes with one name would keep only the later.
Json::Value ValidationJson(const ValidationGrid& grid, const PhotoValidation& validation, const std::string& verdict,
                           const std::vector<std::string>& reasons) {
  Json::Value root;
  root["eye"] = EyeSideName(grid.eye);
  root["spacing_degrees"] = grid.spacingDegrees;
  root["grid_dots"] = int(grid.dots.size());
  root["verdict"] = verdict;
  Json::Value why(Json::arrayValue);
  for (const std::string& r : reasons) why.append(r);
  root["reasons"] = why;
  Json::Value rotation(Json::arrayValue);
  // The rotation's three components form a vector whose length is the turn in radians; RunValidate
  // prints that length in degrees.
  for (int i = 0; i < 3; ++i) rotation.append(validation.rotation[i]);
  root["camera_to_eye_rotation"] = rotation;
  Json::Value planes(Json::objectValue);
  for (const PlaneValidation& v : validation.planes) {
    Json::Value p;
    p["rms_px"] = v.rmsPixels;
    p["max_px"] = v.maxPixels;
    p["rms_arcmin"] = v.rmsArcmin;
    p["max_arcmin"] = v.maxArcmin;
    p["dots_found"] = v.dotsFound;
    p["dots_matched"] = int(v.dots.size());
    p["seen_share"] = v.SeenShare();
    p["threshold"] = v.threshold;
    Json::Value dots(Json::arrayValue);
    for (const ValidatedDot& d : v.dots) {
      Json::Value dot;
      dot["grid"] = Pair(d.grid.x, d.grid.y);
      // Positions are rounded to a thousandth of a pixel and errors to a ten-thousandth; Round
      // passes non-finite values through unchanged.
      dot["display"] = Pair(Round(d.display.x, 1e-3), Round(d.display.y, 1e-3));
      dot["camera"] = Pair(Round(d.camera.x, 1e-3), Round(d.camera.y, 1e-3));
      // A dot with no finite pixel error gets no error_px entry, but error_arcmin is still
      // written.
      if (std::isfinite(d.errorPixels.x)) dot["error_px"] = Pair(Round(d.errorPixels.x, 1e-4), Round(d.errorPixels.y, 1e-4));
      dot["error_arcmin"] = Round(d.errorArcmin, 1e-4);
      dots.append(dot);
    }
    p["dots"] = dots;
    planes[v.name] = p;
  }
  root["planes"] = planes;
  return root;
}

}  // namespace

std::string ValidationJsonName() { return "validation.json"; }
std::string ValidationPictureName(const std::string& plane) { return "validation_" + plane + ".png"; }

// The line is cut to 255 characters by snprintf if a plane name is very long.
std::string ValidationLine(const PlaneValidation& plane) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "%-6s RMS %.3f px  max %.3f px  ( %.2f arcmin RMS, %.2f max )  %zu of %d grid dots seen",
                plane.name.c_str(), plane.rmsPixels, plane.maxPixels, plane.rmsArcmin, plane.maxArcmin,
                plane.dots.size(), plane.gridDots);
  return line;
}

// scale fits the display's longer side to 900 picture pixels. For a 1440 x 1600 display, scale is
// 0.5625, the display drawn is 810 x 900, and the picture is 850 wide by 990 high with the title
// band on top.
cv::Mat DrawValidationPicture(const ValidationGrid& grid, const PlaneValidation& plane) {
  constexpr int kSide = 900, kTop = 70, kMargin = 20;
  const double scale = double(kSide) / std::max(grid.W, grid.H);
  const int w = int(std::lround(grid.W * scale)), h = int(std::lround(grid.H * scale));
  cv::Mat picture(h + kTop + kMargin, w + 2 * kMargin, CV_8UC3, cv::Scalar(40, 40, 40));
  const cv::Point2d origin(kMargin, kTop);
  auto at = [&](const cv::Point2d& display) { return origin + display * scale; };
  // Pixel i covers [i - 0.5, i + 0.5], so the outline runs along the display's outer pixel edges.
  cv::rectangle(picture, at({-0.5, -0.5}), at({grid.W - 0.5, grid.H - 0.5}), cv::Scalar(90, 90, 90), 1);
  cv::circle(picture, at(grid.areaCentre), int(std::lround(grid.areaRadius * scale)), cv::Scalar(200, 200, 200), 1,
             cv::LINE_AA);
  // The largest error a third of the spacing long on the picture.
  const double spacing = grid.step * 0.5 * grid.W * scale;
  // spacing is the axis step in display pixels (0.5 W per unit of direction, as DirectionOf scales
  // it) times scale. With step tan 2° = 0.0349, W = 1440 and scale 0.5625, spacing is 14.1; a 0.06
  // px maximum gives arrowScale 78.5. Zero maxPixels falls back to 1.
  const double arrowScale = plane.maxPixels > 0 ? spacing / 3.0 / plane.maxPixels : 1.0;
  for (const ValidatedDot& d : plane.dots) {
    const cv::Point2d p = at(d.display);
    cv::circle(picture, p, 2, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_AA);
    // A dot without a finite error is drawn as a point only.
    if (!std::isfinite(d.errorPixels.x)) continue;
    cv::arrowedLine(picture, p, p + d.errorPixels * arrowScale, cv::Scalar(60, 200, 255), 1, cv::LINE_AA, 0, 0.25);
  }
  char title[256];
  std::snprintf(title, sizeof(title), "%s eye, %s: RMS %.3f px, max %.3f px, %zu of %d dots", EyeSideName(grid.eye),
                plane.name.c_str(), plane.rmsPixels, plane.maxPixels, plane.dots.size(), plane.gridDots);
  cv::putText(picture, title, {kMargin, 28}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
  // Dividing out scale gives the arrows' magnification against the display as drawn, not against
  // picture pixels.
  std::snprintf(title, sizeof(title), "arrows: error p' - p (display px) x %.3g", arrowScale / scale);
  cv::putText(picture, title, {kMargin, 54}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(60, 200, 255), 1, cv::LINE_AA);
  return picture;
}

int RunValidationImage(const std::string& hmdPath, const std::string& eyeName, const std::string& outputPath,
                       double spacingDegrees) {
  std::string error;
  // An unwritable output path is reported before the grid is built.
  const std::string why = WhyNoImageCanBeWritten(outputPath);
  if (!why.empty()) {
    PrintKept("ERROR:  Could not write validation image ( %s ): %s.\n", outputPath.c_str(), why.c_str());
    return 1;
  }
  ValidationGrid grid;
  EyeDirections directions[kChannelCount];
  if (!LoadGrid(hmdPath, eyeName, spacingDegrees, grid, directions, &error)) {
    PrintError(error);
    return 1;
  }
  if (!WriteImageFileAtomically(outputPath, DrawValidationImage(grid))) {
    PrintKept("ERROR:  Could not write validation image ( %s ).\n", outputPath.c_str());
    return 1;
  }
  std::printf("Wrote %s ( %d x %d, the %s eye's half lit).\n", outputPath.c_str(), 2 * grid.W, grid.H,
              eyeName.c_str());
  return 0;
}

int RunValidate(const std::string& hmdPath, const std::string& eyeName, const std::string& cameraPath,
                const std::string& photoPath, const std::string& outputFolder, double spacingDegrees) {
  std::string error;
  InputFiles inputs;
  // Each output path, the four pictures and the JSON, is checked against these three inputs before
  // anything is read.
  for (const std::string* input : {&hmdPath, &cameraPath, &photoPath}) inputs.Add(*input);
  const std::string jsonPath = JoinPath(outputFolder, ValidationJsonName());
  for (const std::string& plane : {"grey", "red", "green", "blue"}) {
    if (!inputs.Check(JoinPath(outputFolder, ValidationPictureName(plane)), &error)) {
      PrintError(error);
      return 1;
    }
  }
  if (!inputs.Check(jsonPath, &error)) {
    PrintError(error);
    return 1;
  }
  ValidationGrid grid;
  EyeDirections directions[kChannelCount];
  if (!LoadGrid(hmdPath, eyeName, spacingDegrees, grid, directions, &error)) {
    PrintError(error);
    return 1;
  }
  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  CameraIntrinsics camera;
  if (!LoadCameraIntrinsics(cameraPath, camera, &error)) {
    PrintError(error);
    return 1;
  }
  std::printf("Reading validation photograph from:  %s\n", photoPath.c_str());
  std::string problem;
  // Images with a side over kMaxImageSidePixels are refused by the reader, with problem saying
  // why.
  const cv::Mat photo = ReadImageFile(photoPath, cv::IMREAD_UNCHANGED, kMaxImageSidePixels, &problem);
  if (photo.empty()) {
    PrintKept("ERROR:  Could not read input image ( %s )%s%s.\n", photoPath.c_str(), problem.empty() ? "" : ": ",
              problem.c_str());
    return 1;
  }
  cv::Mat photo8 = photo;
  // 1/257 maps 16-bit 65535 to 255 exactly, so full white stays full white in the 8-bit
  // photograph.
  if (photo.depth() == CV_16U) photo.convertTo(photo8, CV_8U, 1.0 / 257.0);
  PhotoValidation validation;
  if (!ValidatePhoto(grid, directions, camera, photo8, photoPath, validation, &error)) {
    PrintError(error);
    return 1;
  }
  std::vector<std::string> reasons;
  const std::string verdict = ValidationVerdict(validation, &reasons);
  // The rotation vector's length is its angle in radians.
  const double angle = cv::norm(validation.rotation) * 180.0 / M_PI;
  std::printf("Camera to eye: turned %.3f degrees. Error p' - p per dot (display pixels; p' shows the direction the "
              "dot was seen in):\n",
              angle);
  for (const PlaneValidation& v : validation.planes) std::printf("%s\n", ValidationLine(v).c_str());

  // Keep is reached only after the JSON and every picture are written; each earlier return skips
  // it.
  CreatedFolders created;
  if (!created.Ensure(outputFolder)) {
    PrintKept("ERROR:  Could not create output folder ( %s ).\n", outputFolder.c_str());
    return 1;
  }
  Json::StyledWriter writer;
  if (!WriteTextFileAtomically(jsonPath, writer.write(ValidationJson(grid, validation, verdict, reasons)))) {
    PrintKept("ERROR:  Could not write validation figures ( %s ).\n", jsonPath.c_str());
    return 1;
  }
  std::printf("Wrote %s\n", jsonPath.c_str());
  for (const PlaneValidation& v : validation.planes) {
    const std::string path = JoinPath(outputFolder, ValidationPictureName(v.name));
    if (!WriteImageFileAtomically(path, DrawValidationPicture(grid, v))) {
      PrintKept("ERROR:  Could not write validation picture ( %s ).\n", path.c_str());
      return 1;
    }
    std::printf("Wrote %s\n", path.c_str());
  }
  created.Keep();
  // Validated into a /calibrate report folder: its page shows this result beside the calibration's.
  const std::string pagePath = JoinPath(outputFolder, kCalibrationReportPageName);
  // The page is touched only when calibration_report.json exists as a regular file, marking a
  // calibration report folder.
  if (RegularFileProblem(JoinPath(outputFolder, "calibration_report.json")).empty()) {
    Json::Value written;
    // Writing and reading back gives the page exactly the rounded values the file holds.
    Json::Reader().parse(writer.write(ValidationJson(grid, validation, verdict, reasons)), written);
    // A page failure still ends with exit status 0; validation.json and the pictures are already
    // written.
    if (!inputs.Check(pagePath, &error) || !RewriteCalibrationReportPage(outputFolder, written, &error)) {
      // The leading "ERROR:  " (eight characters) is dropped so the warning line carries one
      // prefix only.
      if (error.rfind("ERROR:  ", 0) == 0) error.erase(0, 8);
      PrintKept("WARNING:  The report page was not updated: %s\n", error.c_str());
    } else {
      std::printf("Wrote %s\n", pagePath.c_str());
    }
  }
  std::string because;
  // Reasons "a" and "b" become " (a; b)"; no reasons add nothing after the verdict.
  for (const std::string& r : reasons) because += (because.empty() ? " (" : "; ") + r;
  if (!because.empty()) because += ")";
  std::printf("VALIDATION: %s%s\n", verdict.c_str(), because.c_str());
  return 0;
}

}  // namespace tessen
