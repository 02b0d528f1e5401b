#include "calibration/camera/camera_calibration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/error.h"
#include "base/image_file.h"
#include "base/input_limits.h"
#include "base/plot_axes.h"
#include "base/text_format.h"
#include "distortion/distortion_type_names.h"

namespace tessen {

bool CameraLensModelFromName(const std::string& name, Distortion_Type* type) {
  Distortion_Type found = DISTORT_NONE;
  if (!LookupDistortionType(name, &found)) return false;
  if (found != DISTORT_POLY3_TANGENT && found != DISTORT_POLY2_TANGENT) return false;
  *type = found;
  return true;
}

namespace {

// The board is searched for in an image at most this many pixels on its larger side: the search
// costs far more than the refinement, and a board big enough to calibrate with is found at this
// size too.
constexpr int kSearchSide = 1024;
// Standard deviation of the smoothing before the sub-pixel refinement, pixels.
constexpr double kRefinementBlur = 1.2;

// The smallest distance between neighbouring corners of the grid, pixels.
double SmallestCornerSpacing(const std::vector<cv::Point2f>& corners, cv::Size innerCorners) {
  double spacing = 1e9;
  for (int row = 0; row < innerCorners.height; ++row) {
    for (int column = 0; column < innerCorners.width; ++column) {
      const cv::Point2f& p = corners[static_cast<size_t>(row * innerCorners.width + column)];
      if (column + 1 < innerCorners.width)
        spacing = std::min(spacing, cv::norm(p - corners[static_cast<size_t>(row * innerCorners.width + column + 1)]));
      if (row + 1 < innerCorners.height)
        spacing = std::min(spacing, cv::norm(p - corners[static_cast<size_t>((row + 1) * innerCorners.width + column)]));
    }
  }
  return spacing;
}

}  // namespace

BoardView FindBoardView(const cv::Mat& image, cv::Size innerCorners) {
  BoardView view;
  view.imageSize = image.size();
  cv::Mat grey = image;
  if (image.channels() != 1) cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
  const int factor = std::max(1, (std::max(grey.cols, grey.rows) + kSearchSide - 1) / kSearchSide);
  cv::Mat search = grey;
  if (factor > 1) cv::resize(grey, search, cv::Size(grey.cols / factor, grey.rows / factor), 0, 0, cv::INTER_AREA);
  try {
    view.found = cv::findChessboardCornersSB(search, innerCorners, view.corners, cv::CALIB_CB_NORMALIZE_IMAGE);
    // A board seen very obliquely or far into the lens's corner may need the thorough search.
    if (!view.found) {
      view.found = cv::findChessboardCornersSB(search, innerCorners, view.corners,
                                               cv::CALIB_CB_NORMALIZE_IMAGE | cv::CALIB_CB_EXHAUSTIVE);
    }
  } catch (const std::exception&) {
    view.found = false;
  }
  if (!view.found || view.corners.size() != static_cast<size_t>(innerCorners.area())) {
    view.found = false;
    view.corners.clear();
    view.why = FormatText("no board of %d x %d inner corners found", innerCorners.width, innerCorners.height);
    return view;
  }
  // Back to full-size pixels (centres at integers), then refined there to sub-pixel accuracy as
  // the saddle point of the grey levels, in a window well inside the corner's four squares. The
  // refinement interpolates between pixels: on a sharp photograph that interpolation alone moves
  // corners by some hundredths of a pixel, so it runs on a slightly smoothed copy (a symmetric
  // blur leaves the saddle point where it is).
  for (cv::Point2f& p : view.corners) p = (p + cv::Point2f(0.5f, 0.5f)) * static_cast<float>(factor) - cv::Point2f(0.5f, 0.5f);
  const int half = std::clamp(static_cast<int>(0.4 * SmallestCornerSpacing(view.corners, innerCorners)), 2, 20);
  cv::Mat smooth;
  cv::GaussianBlur(grey, smooth, cv::Size(0, 0), kRefinementBlur);
  cv::cornerSubPix(smooth, view.corners, cv::Size(half, half), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-4));
  return view;
}

std::vector<BoardView> FindBoardViews(const std::vector<std::string>& paths, cv::Size innerCorners) {
  std::vector<BoardView> views(paths.size());
  // One image per task: reading and searching an image is the unit of work, and OpenCV runs a
  // parallel_for_ inside a task serially.
  cv::parallel_for_(cv::Range(0, static_cast<int>(paths.size())), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      std::string problem;
      const cv::Mat image = ReadImageFile(paths[i], cv::IMREAD_GRAYSCALE, kMaxImageSidePixels, &problem);
      if (image.empty()) {
        views[i].why = problem.empty() ? "it cannot be read as an image" : problem;
        continue;
      }
      views[i] = FindBoardView(image, innerCorners);
    }
  });
  // Every view of one calibration must come from the same sensor size: that of most images that
  // show the board (the first of them on a tie), so that a stray picture cannot decide it.
  cv::Size reference;
  int most = 0;
  for (const BoardView& view : views) {
    if (!view.found) continue;
    const int count = static_cast<int>(std::count_if(views.begin(), views.end(), [&](const BoardView& other) {
      return other.found && other.imageSize == view.imageSize;
    }));
    if (count > most) {
      most = count;
      reference = view.imageSize;
    }
  }
  for (size_t i = 0; i < views.size(); ++i) {
    BoardView& view = views[i];
    const size_t slash = paths[i].find_last_of('/');
    view.name = slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1);
    if (view.found && view.imageSize != reference) {
      view.found = false;
      view.corners.clear();
      view.why = FormatText("it is %d x %d pixels, the other photographs %d x %d", view.imageSize.width,
                            view.imageSize.height, reference.width, reference.height);
    }
  }
  return views;
}

namespace {

// The Gauss-Newton covariance of the intrinsics at the fit, s^2 (J^T J)^-1 restricted to them:
// J the derivative of every corner's reprojection by the intrinsics (fx, fy, cx, cy and the lens
// coefficients the fit freed) and by every view's pose (6 each), from cv::projectPoints; s^2 =
// SSR / (n - p) the reprojection noise. The poses count, as their errors move the intrinsics too.
// Empty when J^T J is singular.
std::vector<double> IntrinsicsCovariance(const std::vector<cv::Point3f>& board,
                                         const std::vector<std::vector<cv::Point2f>>& views,
                                         const std::vector<cv::Mat>& rvecs, const std::vector<cv::Mat>& tvecs,
                                         const cv::Mat& K, const cv::Mat& coefficients, Distortion_Type type,
                                         double sumSquares) {
  const int lens = type == DISTORT_POLY2_TANGENT ? 4 : 5;  // k3 held at 0 for the 4-term model
  const int intrinsics = 4 + lens, V = static_cast<int>(views.size());
  const int p = intrinsics + 6 * V;
  cv::Mat normal = cv::Mat::zeros(p, p, CV_64F);
  int residuals = 0;
  for (int v = 0; v < V; ++v) {
    std::vector<cv::Point2f> projected;
    cv::Mat jacobian;  // 2N x (3 rotation, 3 translation, fx fy, cx cy, coefficients)
    cv::projectPoints(board, rvecs[v], tvecs[v], K, coefficients, projected, jacobian);
    // Columns of this view's rows in the whole J: its pose, then the shared intrinsics.
    std::vector<int> columns;
    for (int k = 0; k < 6; ++k) columns.push_back(intrinsics + 6 * v + k);
    for (int k = 0; k < intrinsics; ++k) columns.push_back(k);
    std::vector<int> source;
    for (int k = 0; k < 6 + intrinsics; ++k) source.push_back(k);
    for (int r = 0; r < jacobian.rows; ++r) {
      const double* row = jacobian.ptr<double>(r);
      for (size_t a = 0; a < columns.size(); ++a) {
        for (size_t b = 0; b < columns.size(); ++b) {
          normal.at<double>(columns[a], columns[b]) += row[source[a]] * row[source[b]];
        }
      }
    }
    residuals += jacobian.rows;
  }
  if (residuals <= p) return {};
  cv::Mat inverse;
  if (cv::invert(normal, inverse, cv::DECOMP_CHOLESKY) == 0) return {};
  const double s2 = sumSquares / (residuals - p);
  std::vector<double> covariance(size_t(kCameraCovarianceSize) * kCameraCovarianceSize, 0.0);
  for (int a = 0; a < intrinsics; ++a) {
    for (int b = 0; b < intrinsics; ++b) {
      covariance[size_t(a) * kCameraCovarianceSize + b] = s2 * inverse.at<double>(a, b);
    }
  }
  return covariance;
}

}  // namespace

bool FitCamera(const std::vector<std::vector<cv::Point2f>>& views, cv::Size imageSize, cv::Size innerCorners,
               double squareSize, Distortion_Type type, CameraFit* fit, std::string* error) {
  if (static_cast<int>(views.size()) < kMinCameraViews) {
    return Fail(error, "ERROR:  %zu usable view%s of the board; at least %d are needed.", views.size(),
                views.size() == 1 ? "" : "s", kMinCameraViews);
  }
  std::vector<cv::Point3f> board;
  for (int row = 0; row < innerCorners.height; ++row)
    for (int column = 0; column < innerCorners.width; ++column)
      board.emplace_back(static_cast<float>(column * squareSize), static_cast<float>(row * squareSize), 0.0f);
  const std::vector<std::vector<cv::Point3f>> objectPoints(views.size(), board);

  cv::Mat K, coefficients;
  std::vector<cv::Mat> rvecs, tvecs;
  const int flags = type == DISTORT_POLY2_TANGENT ? cv::CALIB_FIX_K3 : 0;
  try {
    cv::calibrateCamera(objectPoints, views, imageSize, K, coefficients, rvecs, tvecs, flags,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-12));
  } catch (const std::exception& e) {
    return Fail(error, "ERROR:  The camera fit failed: %s.", e.what());
  }

  CameraFit result;
  CameraIntrinsics& camera = result.camera;
  camera.interface = FormatText("calibrated from %zu views of a %d x %d checkerboard", views.size(),
                                innerCorners.width, innerCorners.height);
  camera.width = camera.undist_width = imageSize.width;
  camera.height = camera.undist_height = imageSize.height;
  camera.focal_x = K.at<double>(0, 0);
  camera.focal_y = K.at<double>(1, 1);
  camera.center_x = K.at<double>(0, 2);
  camera.center_y = K.at<double>(1, 2);
  camera.distort.type = type;
  // OpenCV's order k1, k2, p1, p2, k3 is the tangential types' c0..c4.
  const cv::Mat k = coefficients.reshape(1, 1);
  for (int i = 0; i < 5 && i < k.cols; ++i) camera.distort.coeffs[i] = k.at<double>(0, i);
  if (type == DISTORT_POLY2_TANGENT) camera.distort.coeffs[4] = 0.0;

  double sum = 0.0;
  size_t count = 0;
  for (size_t v = 0; v < views.size(); ++v) {
    std::vector<cv::Point2f> projected;
    cv::projectPoints(board, rvecs[v], tvecs[v], K, coefficients, projected);
    std::vector<double> errors(projected.size());
    double viewSum = 0.0;
    for (size_t i = 0; i < projected.size(); ++i) {
      errors[i] = cv::norm(projected[i] - views[v][i]);
      viewSum += errors[i] * errors[i];
    }
    sum += viewSum;
    count += errors.size();
    result.viewRms.push_back(std::sqrt(viewSum / static_cast<double>(errors.size())));
    result.cornerErrors.push_back(std::move(errors));
  }
  result.rms = std::sqrt(sum / static_cast<double>(count));
  camera.covariance = IntrinsicsCovariance(board, views, rvecs, tvecs, K, coefficients, type, sum);
  // The board's normal in each view; the widest angle between two of them.
  std::vector<cv::Vec3d> normals;
  for (const cv::Mat& r : rvecs) {
    cv::Matx33d R;
    cv::Rodrigues(r, R);
    normals.emplace_back(R(0, 2), R(1, 2), R(2, 2));
  }
  for (size_t a = 0; a < normals.size(); ++a) {
    for (size_t b = a + 1; b < normals.size(); ++b) {
      const double cosine = std::clamp(normals[a].dot(normals[b]), -1.0, 1.0);
      result.tiltSpreadDegrees = std::max(result.tiltSpreadDegrees, std::acos(cosine) * 180.0 / CV_PI);
    }
  }
  if (!std::isfinite(result.rms) || !std::isfinite(camera.focal_x) || !std::isfinite(camera.focal_y)) {
    return Fail(error, "ERROR:  The camera fit did not converge (its error is not a number).");
  }
  *fit = std::move(result);
  return true;
}

std::string FittedCameraText(const CameraIntrinsics& camera) {
  const double* k = camera.distort.coeffs;
  return FormatText("Camera image:     %d x %d\n", camera.width, camera.height) +
         FormatText("Focal lengths:    %.3f  %.3f px\n", camera.focal_x, camera.focal_y) +
         FormatText("Principal point:  %.3f  %.3f px\n", camera.center_x, camera.center_y) +
         FormatText("Lens model:       %s  k1 %.6g  k2 %.6g  p1 %.6g  p2 %.6g  k3 %.6g\n",
                    DistortionTypeName(camera.distort.type), k[0], k[1], k[2], k[3], k[4]);
}

CameraVerdict JudgeCameraFit(const CameraFit& fit, const std::vector<std::string>& names) {
  CameraVerdict verdict;
  std::vector<double> sorted = fit.viewRms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
  const double limit = std::max(kOutlierViewFactor * median, median + kOutlierViewMargin);
  double worst = 0.0;
  for (size_t v = 0; v < fit.viewRms.size(); ++v) {
    if (fit.viewRms[v] > limit && fit.viewRms[v] > worst) {
      worst = fit.viewRms[v];
      verdict.outlierView = static_cast<int>(v);
    }
  }
  const bool sharp = fit.rms <= kMaxCameraRms;
  // Copies of one photograph, or a board never tilted, fit to any RMS with a wrong camera.
  const bool tilted = fit.tiltSpreadDegrees >= kMinBoardTiltSpread;
  verdict.accepted = sharp && tilted;
  if (!sharp) {
    verdict.text = FormatText("refused: RMS %.3f px is above the limit of %.1f px", fit.rms, kMaxCameraRms);
    verdict.refusal = FormatText("ERROR:  The camera fit's RMS error %.3f px is above the limit of %.1f px; no file "
                                 "written.",
                                 fit.rms, kMaxCameraRms);
  } else if (!tilted) {
    verdict.text = FormatText("refused: the board lies the same way in every view (its planes within %.1f degrees "
                              "of each other), which cannot determine the focal lengths and principal point",
                              fit.tiltSpreadDegrees);
    verdict.refusal = FormatText("ERROR:  The %zu views cannot determine the camera: the board's planes differ by "
                                 "only %.1f degrees (at least %.0f needed); add photographs with the board tilted "
                                 "20 to 45 degrees, in different directions; no file written.",
                                 fit.viewRms.size(), fit.tiltSpreadDegrees, kMinBoardTiltSpread);
  } else if (fit.tiltSpreadDegrees < kGoodBoardTiltSpread) {
    verdict.text = FormatText("usable, but the board's planes differ by only %.1f degrees between views: for a "
                              "surer focal length and principal point add photographs with the board tilted 20 to "
                              "45 degrees, in different directions",
                              fit.tiltSpreadDegrees);
  } else if (fit.rms <= 0.3) {
    verdict.text = FormatText("good: RMS %.3f px over %zu views", fit.rms, fit.viewRms.size());
  } else {
    verdict.text = FormatText("usable, but RMS %.3f px is high for a flat board (a sharp set gives under 0.3 px)",
                              fit.rms);
  }
  if (verdict.outlierView >= 0) {
    const size_t v = static_cast<size_t>(verdict.outlierView);
    verdict.text += FormatText("; %s is likely a bad view (RMS %.3f px, the median view %.3f px): retake or remove it "
                               "and run again",
                               v < names.size() ? names[v].c_str() : "a view", fit.viewRms[v], median);
  }
  return verdict;
}

namespace {

constexpr int kCoverageTitleHeight = 56, kCoverageLegendWidth = 150;

// The picture's placement of the camera image: one camera pixel per picture pixel.
DisplayPlacement CoveragePlacement(cv::Size imageSize) {
  const int width = std::max(1, imageSize.width);
  DisplayPlacement margins;
  margins.text = std::max(1.0, width / 960.0);
  return PlaceDisplay(width, std::max(1, imageSize.height), 0,
                      int(std::lround(kCoverageTitleHeight * margins.text)) + margins.MarginTop(),
                      margins.MarginLeft() + width + margins.MarginRight(), margins.text);
}

// A line of text centred in `band`, at `scale` or smaller when it would not fit the band's width.
void PutCentredLine(cv::Mat& canvas, const std::string& text, cv::Rect band, double scale, const cv::Scalar& colour) {
  const cv::Size full = PlotTextSize(text, scale);
  if (full.width > 0.96 * band.width) scale *= 0.96 * band.width / full.width;
  const cv::Size size = PlotTextSize(text, scale);
  PutPlotText(canvas, text, cv::Point(band.x + (band.width - size.width) / 2, band.y + (band.height + size.height) / 2),
              scale, colour);
}

}  // namespace

CoverageLayout LayOutCornerCoverage(cv::Size imageSize) {
  const DisplayPlacement place = CoveragePlacement(imageSize);
  CoverageLayout layout;
  layout.text = place.text;
  layout.image = place.Area();
  layout.picture = cv::Size(layout.image.br().x + place.MarginRight() + int(std::lround(kCoverageLegendWidth * place.text)),
                            layout.image.br().y + place.MarginBottom());
  return layout;
}

cv::Mat DrawCornerCoverage(cv::Size imageSize, const std::vector<std::vector<cv::Point2f>>& views,
                           const CameraFit& fit, const std::string& verdict) {
  const DisplayPlacement place = CoveragePlacement(imageSize);
  const CoverageLayout layout = LayOutCornerCoverage(imageSize);
  const double text = layout.text;
  const auto scaled = [text](double v) { return std::max(1, int(std::lround(v * text))); };
  const cv::Scalar textColour(230, 230, 230);
  cv::Mat picture(layout.picture, CV_8UC3, cv::Scalar(18, 18, 18));
  cv::Mat sensor = picture(layout.image);
  sensor.setTo(cv::Scalar(40, 40, 40));

  // The central 80 %, where the lens model is checked most, labelled inside its top-left corner.
  const cv::Rect central(static_cast<int>(imageSize.width * 0.1), static_cast<int>(imageSize.height * 0.1),
                         static_cast<int>(imageSize.width * 0.8), static_cast<int>(imageSize.height * 0.8));
  cv::rectangle(sensor, central, cv::Scalar(120, 120, 120), scaled(1), cv::LINE_AA);
  const double noteScale = 0.45 * text;
  const cv::Size noteSize = PlotTextSize("central 80 %", noteScale);
  PutPlotText(sensor, "central 80 %", central.tl() + cv::Point(scaled(6), scaled(6) + noteSize.height), noteScale,
              cv::Scalar(160, 160, 160));

  double largest = 0.0;
  for (const std::vector<double>& errors : fit.cornerErrors)
    for (double e : errors) largest = std::max(largest, e);
  // A scale in round steps of 0.05 px, so pictures of two runs compare by eye.
  ColourScale colours;
  colours.high = std::max(0.05, std::ceil(std::max(2.0 * fit.rms, largest) / 0.05 - 1e-9) * 0.05);

  const int side = std::max(1, std::min(imageSize.width, imageSize.height));
  const int radius = std::max(2, static_cast<int>(std::lround(4.0 * side / 1080.0)));
  for (size_t v = 0; v < views.size() && v < fit.cornerErrors.size(); ++v) {
    for (size_t i = 0; i < views[v].size() && i < fit.cornerErrors[v].size(); ++i) {
      const cv::Point centre(static_cast<int>(std::lround(views[v][i].x)), static_cast<int>(std::lround(views[v][i].y)));
      cv::circle(sensor, centre, radius, colours.Colour(fit.cornerErrors[v][i]), cv::FILLED, cv::LINE_AA);
    }
  }
  DrawDisplayAxes(picture, place, textColour, "camera px");

  // Legend: a vertical colour bar right of the image, its caption above it.
  const cv::Rect bar(layout.image.br().x + place.MarginRight() + scaled(12), layout.image.y + scaled(40), scaled(16),
                     std::max(2, layout.image.height - scaled(60)));
  DrawColourLegend(picture, bar, colours, "px", textColour, text);
  const double captionScale = 0.4 * text;
  PutPlotText(picture, "corner error", cv::Point(bar.x, bar.y - scaled(26)), captionScale, textColour);
  PutPlotText(picture, "(reprojection)", cv::Point(bar.x, bar.y - scaled(10)), captionScale, textColour);

  const int titleHeight = layout.image.y - place.MarginTop();
  PutCentredLine(picture,
                 FormatText("Corner coverage: %zu views, RMS %.3f px; dot colour = each corner's reprojection error",
                            views.size(), fit.rms),
                 cv::Rect(0, 0, picture.cols, titleHeight / 2), 0.55 * text, textColour);
  if (!verdict.empty()) {
    PutCentredLine(picture, "Verdict: " + verdict, cv::Rect(0, titleHeight / 2, picture.cols, titleHeight / 2),
                   0.45 * text, textColour);
  }
  return picture;
}

}  // namespace tessen
