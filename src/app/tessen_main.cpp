#include "app/tessen_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "app/command_line.h"
#include "app/dispatch.h"
#include "app/exception_guard.h"
#include "app/quiet_console.h"
#include "app/usage.h"
#include "app/version_banner.h"
#include "base/console.h"
#include "base/png_warning_filter.h"

namespace tessen {

int TessenMain(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Every failure is reported on standard output in the program's own words; the image
  // library's warnings on standard error (e.g. for an unreadable file) would only repeat them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  // libpng's warnings about parts of a PNG the program does not use would reach the console too.
  FilterPngWarningsFromStandardError();

  // The scan prints nothing, so it can come before the banner: /quiet must hide the banner too.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  CommandLineScan scan;
  bool scanned = false;
  const int scanStatus = RunReportingExceptions([&]() {
    scan = ScanCommandLine(args);
    scanned = true;
    return 0;
  });
  if (!scanned) return scanStatus;
  QuietConsole quiet;
  // Help, the version and usage errors are printed in full: they are what was asked for, or
  // the explanation (an unknown switch's suggestion comes before its error line).
  if (scan.settings.quiet && scan.outcome == CommandLineScan::Outcome::Run) quiet.Start();
  SetVerboseConsole(scan.settings.verbose);

  if (!PrintVersionBanner()) return 1;
  std::printf("\n");

  return RunReportingExceptions([&]() {
    switch (scan.outcome) {
      case CommandLineScan::Outcome::Help:
        PrintHelp();
        return 0;
      case CommandLineScan::Outcome::Version:
        PrintVersionLine();
        return 0;
      case CommandLineScan::Outcome::UsageError:
        for (const std::string& note : scan.notes) std::printf("%s\n", note.c_str());
        return PrintUsage(scan.usageError, 1, scan.usageReason, scan.failedOperation);
      case CommandLineScan::Outcome::Run:
        break;
    }
    return DispatchOperation(scan.settings);
  });
}

}  // namespace tessen
