// The two camera-image tools: undistort a photograph, and draw the lens's field of view.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "distortion/camera_intrinsics.h"

namespace tessen {

// Undistorts the camera photograph `inputPath` with the camera file `cameraPath` and writes the
// undist_width x undist_height result to `outputPath` (atomically: a failure leaves no partial
// file and keeps an existing one). Prints
//   "Reading camera intrinsics from:  %s\n", "Undistorted image size:  %d  %d\n"
// and on failure returns false with `error` (base/error.h) saying why: output folder missing,
// camera file (LoadCameraIntrinsics), "ERROR:  Could not read input image ( %s ).", an input
// that is not width x height, "ERROR:  Could not write outputimage ( %s )." True on success.
bool UndistortImage(const std::string& cameraPath, const std::string& inputPath, const std::string& outputPath,
                    std::string* error);

// Draws, into a camera image (width x height) or an undistorted one (undist_width x
// undist_height), a green circle for the full field of view `angleDegrees`, or for each of
// 70, 80, ..., 130 degrees when it is 0, each labelled with its angle below the circle. The
// radius is (focal_x + focal_y) / 2 * r with r = tan(angle / 2), distorted by the camera's model
// in a camera image; the centre is the principal point of that image. A circle whose radius is
// negative or not finite is skipped with a warning. An image of neither size returns false,
// with nothing drawn and `error`
//   "ERROR:  Image dimensions don't match camera distorted or undistorted dimensions."
// and a second line with the image's, the camera's and the undistorted size.
bool DrawFieldOfViewCircles(cv::Mat& image, const CameraIntrinsics& camera, double angleDegrees, std::string* error);

// The file form: reads the camera file and the image (in colour), draws, writes the output
// atomically. Prints the same first two lines as UndistortImage; on failure false with `error`
// (an angle outside 0..180 degrees, output folder missing, camera file, unreadable input, size
// mismatch, "ERROR:  Could not write outputimage ( %s ).") True on success.
bool DrawFieldOfViewCircles(const std::string& cameraPath, const std::string& inputPath,
                            const std::string& outputPath, double angleDegrees, std::string* error);

}  // namespace tessen
