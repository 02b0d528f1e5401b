/*
 * Computes summary figures for a set of residuals, and fills a report's record of the run's
 * inputs. SummariseResiduals sorts the residual lengths once and reads the median, the
 * nearest-rank 95th percentile and the maximum from that order; the RMS comes from the summed
 * squares. RecordRunInputs copies the given files and parameters into report.run and stamps them
 * with the version and the current time.
 */
#include "calibration/report/report_record.h"

#include <algorithm>
#include <cmath>

#include "base/program_version.h"

namespace tessen {

double ReportedDot::Length() const { return std::hypot(rx, ry); }

ResidualStats SummariseResiduals(const std::vector<ReportedDot>& dots) {
  ResidualStats stats;
  // With no dots every figure keeps its default of 0. The steps below divide by n and index n / 2
  // - 1, so they need n ≥ 1.
  if (dots.empty()) return stats;
  std::vector<double> lengths;
  lengths.reserve(dots.size());
  double sumSquares = 0.0;
  for (const ReportedDot& dot : dots) {
    lengths.push_back(dot.Length());
    sumSquares += dot.rx * dot.rx + dot.ry * dot.ry;
  }
  std::sort(lengths.begin(), lengths.end());
  const size_t n = lengths.size();
  stats.count = static_cast<int>(n);
  stats.rms = std::sqrt(sumSquares / n);
  // Odd n takes the middle element, e.g. n = 5 gives lengths[2]. Even n averages the two middle
  // ones, e.g. n = 4 gives (lengths[1] + lengths[2]) / 2.
  stats.median = n % 2 ? lengths[n / 2] : 0.5 * (lengths[n / 2 - 1] + lengths[n / 2]);
  // Nearest rank: the ceil(0.95 n)-th smallest value.
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * n));
  // For n = 10, ceil(9.5) = 10 picks lengths[9], the largest. For n = 1, ceil(0.95) = 1 picks
  // lengths[0]. The clamp keeps the 1-based rank within 1..n before it becomes an index.
  stats.p95 = lengths[std::clamp<size_t>(rank, 1, n) - 1];
  stats.max = lengths.back();
  return stats;
}

void RecordRunInputs(CalibrationReport& report, const CalibrationParams& params, const std::string& parametersFile,
                     const std::string& captureFolder, const std::string& cameraFile, const std::string& hmdFile) {
  RunInputs& run = report.run;
  run.recorded = true;
  run.hmdFile = hmdFile;
  run.captureFolder = captureFolder;
  run.cameraFile = cameraFile;
  run.parametersFile = parametersFile;
  run.parameters = params;
  run.version = ProgramVersion();
  run.date = CurrentUtcTime();
}

}  // namespace tessen
