// The assertion reporter behind the enumeration-name lookups, and the log sink it writes to.
// Nothing in the program registers a listener, so reports stay invisible unless a test listens.
#pragma once

#include <functional>
#include <string>

namespace tessen {

using LogListener = std::function<void(int level, const std::string& text)>;

// Registers a listener; returns a handle for RemoveLogListener. Thread-safe.
int AddLogListener(LogListener listener);
void RemoveLogListener(int handle);

// Formats a line (at most 4095 characters, a '\n' appended when missing) and hands it to
// every listener in registration order.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a failed expectation as Log(1, "ASSERT: \"%s\" at %s:%d.\n", message, file, line).
// argumentMode 0: the message is "<unknown>"; 1: `format` unformatted; otherwise `format`
// formatted with the further arguments (truncated to 8191 characters).
void ReportAssert(const char* file, int line, int value, int argumentMode, const char* format, ...);

}  // namespace tessen
