// `/maketerminal`: the vrfont atlas and the terminal layout file for an HMD.
#pragma once

#include <string>

#include "base/matrix.h"

namespace tessen {

// Builds a terminal of terminalSizeX columns x terminalSizeY rows on a 1024 x 640 virtual screen
// that `imagePose` places in front of the eyes (imageWidthMeters wide):
//   1. loads the HMD file (with the Velmora scan-out defaults when asked) and builds the
//      distortion map of the virtual screen;
//   2. when both terminalFontPath and terminalFontOutputPath are given, measures each eye's
//      text-line angle at the screen centre and writes the vrfont atlas (glyph cells of
//      glyphCellWidth x glyphCellHeight turned by the negated angles, debug images on request);
//   3. when terminalOutputPath is given, writes the layout file (see terminal_layout.h).
// Returns 0 on success; 2 when the distortion map cannot be built; 1 for every other failure:
// an invalid terminal size, an unreadable HMD file, a centre that cannot be found on a display
// (nothing written), an atlas that could not be built or written (the layout is still
// written), a layout file that could not be written.
int makeTerminal(int terminalSizeX, int terminalSizeY, int glyphCellWidth, int glyphCellHeight,
                 bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                 double ipdMeters, const std::string& hmdFilename, bool addVelmoraDefaults,
                 const std::string& terminalFontPath, const std::string& terminalOutputPath,
                 const std::string& terminalFontOutputPath, bool terminalFontDebug);

}  // namespace tessen
