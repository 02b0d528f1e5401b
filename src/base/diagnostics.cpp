/*
 * Keeps one process-wide list of log listeners behind a recursive mutex. Log formats a line and
 * hands it to each listener under the lock, and ReportAssert turns a failed expectation into a
 * level-1 Log call.
 */
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tessen {

namespace {

struct LogSink {
  // Recursive, so that a listener called while Log holds the lock can itself call Log on the same
  // thread without deadlocking.
  std::recursive_mutex mutex;
  std::vector<std::pair<int, LogListener>> listeners;
  int nextHandle = 1;
};

LogSink& Sink() {
  static LogSink sink;  // thread-safe one-time initialisation
  return sink;
}

}  // namespace

int AddLogListener(LogListener listener) {
  LogSink& sink = Sink();
  std::lock_guard<std::recursive_mutex> lock(sink.mutex);
  // Handles start at 1 and only grow, so a removed handle is never given out again.
  const int handle = sink.nextHandle++;
  sink.listeners.emplace_back(handle, std::move(listener));
  return handle;
}

void RemoveLogListener(int handle) {
  LogSink& sink = Sink();
  std::lock_guard<std::recursive_mutex> lock(sink.mutex);
  for (auto it = sink.listeners.begin(); it != sink.listeners.end(); ++it) {
    if (it->first == handle) {
      sink.listeners.erase(it);
      return;
    }
  }
}

void Log(int level, const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  std::string text(buffer);
  if (text.empty() || text.back() != '\n') text.push_back('\n');

  LogSink& sink = Sink();
  std::lock_guard<std::recursive_mutex> lock(sink.mutex);
  for (auto& entry : sink.listeners) entry.second(level, text);
}

void ReportAssert(const char* file, int line, int value, int argumentMode, const char* format, ...) {
  (void)value;
  char message[8192];
  if (argumentMode == 0) {
    std::snprintf(message, sizeof(message), "<unknown>");
  } else if (argumentMode == 1) {
    std::snprintf(message, sizeof(message), "%s", format);
  } else {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
  }
  // The message goes in through %s, so any % it contains is printed as is.
  Log(1, "ASSERT: \"%s\" at %s:%d.\n", message, file, line);
}

}  // namespace tessen
