// /predistort of a folder: every image of it, frames in parallel.
#pragma once

#include <string>

#include "predistort/predistort_run.h"

namespace tessen {

// Pre-distorts every image file of `inputFolder` (sorted by name, by the extensions the image
// library reads and writes) into `outputFolder` under its own name, with one set of maps per
// distinct input size. The output folder is made when missing; it must not be a file nor the
// input folder, and a missing one must not be named like an image file ("out.png"). Frames are
// read, remapped and written in parallel, one per thread; each prints a line when done,
// "Frame <i>/<n>" with i its place in the sorted input. A frame that fails is reported and
// skipped; so are the frames of a size whose map shows nothing of them (CheckInputVisible). True when every frame was
// written, after printing the summary "Pre-distorted <n> of <n> frames in <s> s ( 0 failed ).";
// otherwise false with `error` (base/error.h): the run's refusal, or the summary when a frame
// was skipped.
bool PredistortFolder(RunSettings& run, const std::string& inputFolder, const std::string& outputFolder,
                      std::string* error);

}  // namespace tessen
