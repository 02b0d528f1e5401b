// Keeps an exception from ending the program without a word.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace tessen {

// The first line of what the exception says. For the image library's error that is its bare
// description (e.g. "could not find a writer for the specified extension"), not the long message
// with file and function.
std::string ExceptionSummary(const std::exception& e);

// Runs `body` and returns its result. An exception escaping it is reported as one line,
// "ERROR:  <summary>\n", and the result is 1.
int RunReportingExceptions(const std::function<int()>& body);

}  // namespace tessen
