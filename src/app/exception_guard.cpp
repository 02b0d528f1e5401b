/*
 * Turns any exception escaping a command into one error line and status 1, summarised by the first
 * non-blank line of its message; for the image library that is its short description, else its
 * full message.
 */
#include "app/exception_guard.h"

#include <cstdio>

#include <opencv2/core.hpp>

#include "base/console.h"

namespace tessen {

namespace {

std::string FirstLine(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  // With no line break after it, npos - start is huge and substr keeps the rest of the text.
  std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

}  // namespace

std::string ExceptionSummary(const std::exception& e) {
  std::string summary;
  if (const auto* cvError = dynamic_cast<const cv::Exception*>(&e)) {
    summary = FirstLine(cvError->err);
    if (summary.empty()) summary = FirstLine(cvError->msg);
  } else {
    summary = FirstLine(e.what());
  }
  return summary.empty() ? std::string("unexpected error") : summary;
}

int RunReportingExceptions(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    PrintKept("ERROR:  %s\n", ExceptionSummary(e).c_str());
  } catch (...) {
    PrintKept("ERROR:  unexpected error\n");
  }
  return 1;
}

}  // namespace tessen
