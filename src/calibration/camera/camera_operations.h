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
// and on failure one error line: output folder missing, camera file (LoadCameraIntrinsics),
//   "ERROR:  Could not read input image ( %s ).\n", an input that is not width x height,
//   "ERROR:  Could not write outputimage ( %s ).\n".
// True on success.
bool UndistortImage(const std::string& cameraPath, const std::string& inputPath, const std::string& outputPath);

// Draws, into a camera image (width x height) or an undistorted one (undist_width x
// undist_height), a green circle for the full field of view `angleDegrees`, or for each of
// 70, 80, ..., 130 degrees when it is 0, each labelled with its angle below the circle. The
// radius is (focal_x + focal_y) / 2 * r with r = tan(angle / 2), distorted by the camera's model
// in a camera image; the centre is the principal point of that image. A circle whose radius is
// negative or not finite is skipped with a warning. An image of neither size prints
//   "ERROR:  Image dimensions don't match camera distorted or undistorted dimensions.\n"
// and returns false, with nothing drawn.
bool DrawFieldOfViewCircles(cv::Mat& image, const CameraIntrinsics& camera, double angleDegrees);

// The file form: reads the camera file and the image (in colour), draws, writes the output
// atomically. Prints the same first two lines as UndistortImage and one error line on failure
// (an angle outside 0..180 degrees, output folder missing, camera file, unreadable input, size
// mismatch, "ERROR:  Could not write outputimage ( %s ).\n"). True on success.
bool DrawFieldOfViewCircles(const std::string& cameraPath, const std::string& inputPath,
                            const std::string& outputPath, double angleDegrees);

}  // namespace tessen
