// `/predistort`: pre-distort an image for both eyes of an HMD.
#pragma once

#include <string>

#include "base/matrix.h"

namespace tessen {

// Returns 0 when the output image was written, 1 after printing why it was not. A missing input
// is named before anything else, and an output that cannot be written (WhyNoImageCanBeWritten)
// before any work; both with the reason on a second line. A map that does not show the input as
// a picture (CheckInputVisible: a focal length of 0 or 1e9, a plane behind the viewer) is
// refused and nothing is written.
//
// With `chromatic` each colour channel is remapped through a map of its own, built with that
// channel's lens model and projection centre (red `distortion_red`, green `distortion`, blue
// `distortion_blue`), so the lens's lateral chromatic aberration is undone as well; with
// scan-out scaling each channel's map is then moved by its rectangles. The output has three
// channels (a grey input serves as all three, alpha is dropped). When the three models are
// the same the output equals a plain run's in three channels, bit for bit.
//
// When `inputImageFilename` is a folder, `outputImageFilename` is a folder too (made when
// missing; it must not be the input folder): every image file of the input folder (sorted by
// name, by the extensions the image library reads and writes) is pre-distorted into the output
// folder under its own name, with one set of maps per distinct input size. Frames are read,
// remapped and written in parallel, one per thread; each prints a line when done. A frame that
// fails is reported and skipped; the result is then 1, after the other frames are written.
int PredistortImage(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputImageFilename, const std::string& outputImageFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults, bool chromatic = false);

}  // namespace tessen
