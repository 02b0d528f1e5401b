#include "app/quiet_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessen {
namespace {

std::vector<std::string> Filtered(const std::vector<std::string>& lines) {
  QuietFilterState state;
  std::vector<std::string> kept;
  for (const std::string& line : lines)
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

TEST(QuietFilter, KeepsEverythingFromTheFirstError) {
  const std::vector<std::string> run = {
      "Frame 1/3 ( 0.20 s ): wrote outputimage ( out/a.png ).",
      "ERROR:  Could not read HMD JSON file ( hmd.json ).",
      "line 3: missing ','",
      "",
      "Reading HMD configuration from:  hmd.json",
  };
  EXPECT_EQ(Filtered(run), (std::vector<std::string>{"ERROR:  Could not read HMD JSON file ( hmd.json ).",
                                                     "line 3: missing ','", "", "Reading HMD configuration from:  hmd.json"}));
}

}  // namespace
}  // namespace tessen
