#include "calibration/camera/camera_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/path.h"
#include "base/plot_axes.h"
#include "base/text_format.h"
#include "calibration/camera/camera_loading.h"
#include "calibration/camera/undistortion.h"
#include "distortion/poly_distorter.h"

namespace tessen {

namespace {

// Checked before any work, so that a mistyped output path fails at once.
bool CheckOutputFolder(const std::string& outputPath, std::string* error) {
  if (OutputFolderExists(outputPath)) return true;
  return Fail(error, "ERROR:  The output folder does not exist ( %s ).", FolderOf(outputPath).c_str());
}

// The steps both tools start with.
bool LoadCamera(const std::string& cameraPath, CameraIntrinsics& camera, std::string* error) {
  std::printf("Reading camera intrinsics from:  %s\n", cameraPath.c_str());
  if (!LoadCameraIntrinsics(cameraPath, camera, error)) return false;
  std::printf("Undistorted image size:  %d  %d\n", camera.undist_width, camera.undist_height);
  return true;
}

// Sides beyond `maxSide` are refused from the file's header, before anything is decoded.
bool ReadColourImage(const std::string& inputPath, int maxSide, cv::Mat& image, std::string* error) {
  std::string problem;
  image = ReadImageFile(inputPath, cv::IMREAD_COLOR, maxSide, &problem);
  if (!image.empty()) return true;
  return Fail(error, "ERROR:  Could not read input image ( %s )%s.", inputPath.c_str(),
              problem.empty() ? "" : ("; " + problem).c_str());
}

bool WriteOutput(const std::string& outputPath, const cv::Mat& image, std::string* error) {
  if (WriteImageFileAtomically(outputPath, image)) return true;
  return Fail(error, "ERROR:  Could not write outputimage ( %s ).", outputPath.c_str());
}

// x * 16 truncated, as cv::circle takes positions with 4 fractional bits; false when it does
// not fit an int.
bool FixedPoint4(double x, int& out) {
  const double scaled = std::trunc(x * 16.0);
  if (!(std::fabs(scaled) <= 2147483647.0)) return false;
  out = static_cast<int>(scaled);
  return true;
}

constexpr double kTextScale = 0.5;
constexpr int kTextPad = 2;
const cv::Scalar kLabelColour(255, 100, 100, 255);
const cv::Scalar kLegendColour(230, 230, 230, 255);

// A dark backing keeps text readable on a bright or busy photograph (a checkerboard).
void PutBackedText(cv::Mat& image, const std::string& text, cv::Point origin, const cv::Scalar& colour) {
  int baseline = 0;
  const cv::Size size = PlotTextSize(text, kTextScale, &baseline);
  cv::rectangle(image, cv::Point(origin.x - kTextPad, origin.y - size.height - kTextPad),
                cv::Point(origin.x + size.width + kTextPad, origin.y + baseline + kTextPad), cv::Scalar(0, 0, 0, 255),
                cv::FILLED);
  PutPlotText(image, text, origin, kTextScale, colour);
}

// The one line that says what the circles are (the angles those drawn, in rising order).
std::string LegendText(const std::vector<double>& angles) {
  if (angles.size() == 1) return FormatText("green circle: the lens's full field of view, %g\xC2\xB0", angles[0]);
  return FormatText("green circles: the lens's full field of view, %g\xC2\xB0 to %g\xC2\xB0", angles.front(),
                    angles.back());
}

// Where the legend goes, in the top-left corner: the rectangle it covers, its backing included,
// which the labels keep clear of; empty when the photograph is too small for it. `text` is the
// longest the legend may say.
cv::Rect LegendArea(const cv::Mat& image, const std::string& text, cv::Point* origin) {
  int baseline = 0;
  const cv::Size size = PlotTextSize(text, kTextScale, &baseline);
  *origin = cv::Point(kTextPad + 4, kTextPad + 4 + size.height);
  const cv::Rect covers(origin->x - kTextPad, origin->y - size.height - kTextPad, size.width + 2 * kTextPad + 1,
                        size.height + baseline + 2 * kTextPad + 1);
  if (covers.br().x > image.cols || covers.br().y > image.rows) return cv::Rect();
  return covers;
}

// Draws one circle and its label; false when the circle cannot be drawn (nothing is).
bool DrawCircle(cv::Mat& image, double angle, double cx, double cy, double R, const cv::Rect& legend) {
  int x16 = 0, y16 = 0, r16 = 0, label16 = 0;
  if (!(R >= 0.0) || !FixedPoint4(cx, x16) || !FixedPoint4(cy, y16) || !FixedPoint4(R, r16) ||
      !FixedPoint4(cy + R + 15.0, label16)) {
    std::printf("WARNING:  Cannot draw the %g degree circle (radius %g pixels).\n", angle, R);
    return false;
  }
  cv::circle(image, cv::Point(x16, y16), r16, cv::Scalar(0, 255, 0, 255), 1, cv::LINE_AA, 4);

  const std::string text = FormatText("%g\xC2\xB0", angle);  // "110°"
  int baseline = 0;
  const cv::Size size = PlotTextSize(text, kTextScale, &baseline);
  // Below the circle, centred (integer halving of the width as always) ...
  const auto fits = [&](double x, double y) {
    const cv::Rect box(int(x) - kTextPad, int(y) - size.height - kTextPad, size.width + 2 * kTextPad + 1,
                       size.height + baseline + 2 * kTextPad + 1);
    return x - kTextPad >= 0 && x + size.width + kTextPad <= image.cols && y - size.height - kTextPad >= 0 &&
           y + baseline + kTextPad <= image.rows && (box & legend).area() == 0;
  };
  double x = std::trunc(cx - size.width / 2);
  double y = std::trunc(cy + R + 15.0);
  // ... unless that is off the photograph (the wide angles run past its bottom edge) or on the
  // legend: then centred on the circle itself, at the first point from its bottom round by its
  // right side where the label fits, so the labels of neighbouring circles do not pile up at
  // one edge. A circle that shows nowhere gets no label.
  for (int step = 0; !fits(x, y); ++step) {
    if (step >= 180) return true;
    const double theta = step * M_PI / 90.0;
    x = std::trunc(cx + R * std::sin(theta) - size.width / 2);
    y = std::trunc(cy + R * std::cos(theta) + size.height / 2);
  }
  PutBackedText(image, text, cv::Point(static_cast<int>(x), static_cast<int>(y)), kLabelColour);
  return true;
}

}  // namespace

bool UndistortImage(const std::string& cameraPath, const std::string& inputPath, const std::string& outputPath,
                    std::string* error) {
  if (!CheckOutputFolder(outputPath, error)) return false;
  CameraIntrinsics camera;
  if (!LoadCamera(cameraPath, camera, error)) return false;
  // The size is checked from the header before the image is decoded, and the image is read
  // before the maps are built, so a bad input costs neither.
  int statedW = 0, statedH = 0;
  if (HeaderStatesOtherSize(inputPath, camera.width, camera.height, statedW, statedH)) {
    return Fail(error, "ERROR:  Input image is %d x %d, but the camera's images are %d x %d.", statedW, statedH,
                camera.width, camera.height);
  }
  cv::Mat input;
  if (!ReadColourImage(inputPath, kMaxImageSidePixels, input, error)) return false;
  // The maps address camera-image pixels; an image of another size would come out as
  // nonsense without a word.
  if (input.cols != camera.width || input.rows != camera.height) {
    return Fail(error, "ERROR:  Input image is %d x %d, but the camera's images are %d x %d.", input.cols,
                input.rows, camera.width, camera.height);
  }
  cv::Mat map1, map2;
  undistort_setup(camera, camera.undist_width, camera.undist_height, map1, map2);
  return WriteOutput(outputPath, cv2::undistort_have_setup(input, map1, map2), error);
}

bool DrawFieldOfViewCircles(cv::Mat& image, const CameraIntrinsics& camera, double angleDegrees, std::string* error) {
  const bool cameraImage = image.cols == camera.width && image.rows == camera.height;
  if (!cameraImage && !(image.cols == camera.undist_width && image.rows == camera.undist_height))
    return Fail(error,
                "ERROR:  Image dimensions don't match camera distorted or undistorted dimensions.\n    the image is "
                "%d x %d; the camera's images are %d x %d, undistorted %d x %d",
                image.cols, image.rows, camera.width, camera.height, camera.undist_width, camera.undist_height);
  double cx = camera.center_x, cy = camera.center_y;
  if (cameraImage) CameraImagePrincipalPoint(camera, cx, cy);

  std::vector<double> angles;
  if (angleDegrees != 0.0) {
    angles.push_back(angleDegrees);
  } else {
    for (int a = 70; a <= 130; a += 10) angles.push_back(a);
  }
  cv::Point legendOrigin;
  const cv::Rect legend = LegendArea(image, LegendText(angles), &legendOrigin);
  std::vector<double> drawn;
  for (double angle : angles) {
    // The normalised radius of the half angle, seen through the lens in a camera image.
    double r = std::tan(angle * M_PI / 360.0);
    if (cameraImage) {
      double y = 0.0;
      ApplyDistortion(camera.distort, r, y);
    }
    if (DrawCircle(image, angle, cx, cy, (camera.focal_x + camera.focal_y) * 0.5 * r, legend)) drawn.push_back(angle);
  }
  // Over the circles, so that it stays readable where they cross it.
  if (!drawn.empty() && legend.area() > 0) PutBackedText(image, LegendText(drawn), legendOrigin, kLegendColour);
  return true;
}

bool DrawFieldOfViewCircles(const std::string& cameraPath, const std::string& inputPath,
                            const std::string& outputPath, double angleDegrees, std::string* error) {
  // A full field of view lies between 0 and 180 degrees; 0 asks for the standard set.
  if (!(angleDegrees >= 0.0 && angleDegrees < 180.0))
    return Fail(error, "ERROR:  Field-of-view angle %g is not between 0 and 180 degrees.", angleDegrees);
  if (!CheckOutputFolder(outputPath, error)) return false;
  CameraIntrinsics camera;
  if (!LoadCamera(cameraPath, camera, error)) return false;
  // The image must be of the camera's size or of its undistorted size, at most about twice it.
  cv::Mat image;
  if (!ReadColourImage(inputPath, 2 * kMaxImageSidePixels + 2, image, error)) return false;
  if (!DrawFieldOfViewCircles(image, camera, angleDegrees, error)) return false;
  return WriteOutput(outputPath, image, error);
}

}  // namespace tessen
