// /predistort of a folder: every image of it, frames in parallel.
#pragma once

#include <string>

#include "predistort/predistort_run.h"

namespace tessen {

// Pre-distorts every image file of `inputFolder` (sorted by name, by the extensions the image
// library reads and writes) into `outputFolder` under its own name, with one set of maps per
// distinct input size. The output folder is made when missing; it must not be a file nor the
// input folder. Frames are read, remapped and written in parallel, one per thread; each prints
// a line when done. A frame that fails is reported and skipped. Returns 0 when every frame was
// written, 1 after printing why otherwise (the run's own refusals included).
int PredistortFolder(RunSettings& run, const std::string& inputFolder, const std::string& outputFolder);

}  // namespace tessen
