// `/maketerminal`: the vrfont atlas and the terminal layout file for an HMD.
#pragma once

#include <string>

#include "base/matrix.h"

// Returns 0 on success, 1 or 2 on failure.
int makeTerminal(int terminalSizeX, int terminalSizeY, int glyphCellWidth, int glyphCellHeight,
                 bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                 double ipdMeters, const std::string& hmdFilename, bool addVelmoraDefaults,
                 const std::string& terminalFontPath, const std::string& terminalOutputPath,
                 const std::string& terminalFontOutputPath, bool terminalFontDebug);
