/*
 * Tests the /quiet console filter on whole runs of console lines. Filtered feeds each line, in
 * order, through KeptWhenQuiet with one QuietFilterState, as a real session would, and collects
 * the lines that survive. The first test uses unmarked lines of a calibration and checks which
 * ones survive by their words alone. The second uses lines carrying kKeptLineMark, the mark
 * PrintKept puts at the start of each line when marks are on. It checks that the mark alone keeps
 * a line and is removed from it.
 */
#include "app/quiet_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"

namespace tessen {
namespace {

std::vector<std::string> Filtered(const std::vector<std::string>& lines) {
  QuietFilterState state;
  std::vector<std::string> kept;
  // Each line is a copy so the filter can strip the mark from it; the expected lines carry no
  // mark, so what is pushed is the line as the filter left it.
  for (std::string line : lines)
    if (KeptWhenQuiet(line, state)) kept.push_back(line);
  return kept;
}

TEST(QuietFilter, KeepsResultsAndWarningsOfACalibration) {
  const std::vector<std::string> run = {
      "Version:  tessen  1000",
      "",
      "Reading camera intrinsics from:  camera.json",
      "Dot threshold (auto): 21 (background noise σ 1.1, dot peaks ~205)",
      "WARNING:  dot 17 dropped: sensor clipping",
      "... and 12 more sensor clipping warnings (see the report)",
      "iter      cost      cost_change  |gradient|   |step|    tr_ratio  tr_radius  ls_iter  iter_time  total_time",
      "   0  1.234e+03    0.00e+00    1.00e+02   0.00e+00   0.00e+00  1.00e+04        0    1.0e-03    2.0e-03",
      "solved, final cost (RMSE)=0.051888",
      "Saved HMD calibration file:  calibrated.json",
      "",
      "Calibration report, left eye (residuals in display pixels):",
      "    channel   dots used / decoded   outliers        RMS        max",
      "    green          1027 / 1027             0      0.073      0.189",
      "Calibration quality: GOOD",
      "Report folder:  work/report/left",
      "",
      "TESSEN CALIBRATION SOLVE DONE",
  };
  // Dropped here: the banner, every empty line, the input path, the solver's table and its final
  // cost. Kept: the threshold, the warning and its summary, the saved file, and the whole report
  // block down to the folder.
  EXPECT_EQ(Filtered(run), (std::vector<std::string>{
                               "Dot threshold (auto): 21 (background noise σ 1.1, dot peaks ~205)",
                               "WARNING:  dot 17 dropped: sensor clipping",
                               "... and 12 more sensor clipping warnings (see the report)",
                               "Saved HMD calibration file:  calibrated.json",
                               "Calibration report, left eye (residuals in display pixels):",
                               "    channel   dots used / decoded   outliers        RMS        max",
                               "    green          1027 / 1027             0      0.073      0.189",
                               "Calibration quality: GOOD",
                               "Report folder:  work/report/left",
                               "TESSEN CALIBRATION SOLVE DONE",
                           }));
}

// An error is kept because its printer marked it, whatever its words, and it switches nothing
// on: the progress after a skipped frame stays out.
TEST(QuietFilter, KeepsMarkedLinesOnlyAndAnErrorOpensNothing) {
  // A one-character string, so the mark can stand in front of a line, alone, or inside one.
  const std::string mark(1, kKeptLineMark);
  const std::vector<std::string> run = {
      "Frame 1/3 ( 0.20 s ): wrote outputimage ( out/a.png ).",
      mark + "ERROR:  Frame 2/3 skipped: could not read input image ( in/b.png ).",
      "Frame 3/3 ( 0.20 s ): wrote outputimage ( out/c.png ).",
      mark + "Failed to load foreground image: nofg.png",
      mark + "  board_03.png: no corners found",
      mark,  // an empty line inside an error
      "ERROR:  printed without a mark",
      "Reading HMD configuration from:  hmd.json",
      "half a line " + mark + "and its marked rest",
  };
  // The lone mark survives as an empty line, unlike unmarked empty lines. The unmarked error is
  // kept by its words. A mark inside a line keeps the whole line without the mark, as when a kept
  // print follows an unmarked partial one.
  EXPECT_EQ(Filtered(run), (std::vector<std::string>{
                               "ERROR:  Frame 2/3 skipped: could not read input image ( in/b.png ).",
                               "Failed to load foreground image: nofg.png",
                               "  board_03.png: no corners found",
                               "",
                               "ERROR:  printed without a mark",
                               "half a line and its marked rest",
                           }));
}

}  // namespace
}  // namespace tessen
