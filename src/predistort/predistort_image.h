// `/predistort`: pre-distort an image for both eyes of an HMD.
#pragma once

#include <string>

#include "base/matrix.h"

// Returns 0 when the output image was written, 1 after printing why it was not.
int PredistortImage(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputImageFilename, const std::string& outputImageFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults);
