// Recomputing the inverse distortions of an existing HMD file.
#pragma once

#include <string>

// Reads the HMD file, then for the left eye and then the right eye applies the missing-r2max
// guard to its green model and fits its inverse (FitInverseDistortion), and writes the file
// back in place (SaveHmdConfiguration: atomically, revision raised by one). The file is
// written only after both eyes succeeded; on any failure it is left byte for byte as it was.
// Prints every step; false after printing the failing step's error line.
bool AddInversesToHmdFile(const std::string& hmdPath);
