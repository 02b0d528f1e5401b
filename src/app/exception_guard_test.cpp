/*
 * Checks the guard by capturing standard output: a normal result passes through with nothing
 * printed, a thrown exception prints its first line and gives 1, and a non-exception or a blank
 * message prints "unexpected error".
 */
#include "app/exception_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace tessen {

TEST(ExceptionGuard, ReportsOneLineAndFails) {
  struct Case {
    std::function<int()> body;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {[] { return 2; }, "", 2},
      {[]() -> int { throw std::runtime_error("first line\nsecond line"); }, "ERROR:  first line\n", 1},
      {[]() -> int { throw std::bad_alloc(); }, "ERROR:  std::bad_alloc\n", 1},
      {[]() -> int { throw 42; }, "ERROR:  unexpected error\n", 1},
      {[]() -> int { throw std::runtime_error("\n"); }, "ERROR:  unexpected error\n", 1},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunReportingExceptions(c.body), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

TEST(ExceptionGuard, ImageLibraryErrorIsSummarisedWithoutFileAndFunction) {
  testing::internal::CaptureStdout();
  const int status = RunReportingExceptions([] {
    // An unknown extension leaves the image library no writer, so imwrite throws a cv::Exception
    // inside the body.
    cv::imwrite("tessen-guard-test.no-such-extension", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0)));
    return 0;
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.rfind("ERROR:  ", 0), 0u) << printed;
  EXPECT_NE(printed.find("writer"), std::string::npos) << printed;  // the description itself
  EXPECT_EQ(printed.find(".cpp"), std::string::npos) << printed;    // not the source location
  // The only newline is the last character, so exactly one line was printed.
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;

  cv::Exception bare(cv::Error::StsError, "", "f", "x.cpp", 1);
  // With err emptied, the summary falls back to msg, skipping its leading blank line and
  // indentation.
  bare.err.clear();
  bare.msg = "\n  long message\nmore";
  EXPECT_EQ(ExceptionSummary(bare), "long message");
}

}  // namespace tessen
