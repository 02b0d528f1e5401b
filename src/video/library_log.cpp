/*
 * While any ScopedLibraryLog lives, FFmpeg's log goes to KeepMessage, which keeps only the latest
 * error-level line instead of printing it. One mutex guards the nesting depth and the kept line,
 * so only the outermost scope swaps the callback in and back. TakeLibraryMessage hands over the
 * kept line and empties it.
 */
#include "video/library_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tessen {

namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& LastMessage() {
  static std::string message;
  return message;
}
int& Depth() {
  static int depth = 0;
  return depth;
}

void KeepMessage(void*, int level, const char* format, va_list args) {
  // Less severe levels, such as warnings and info, carry higher numbers and are dropped here.
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  std::vsnprintf(line, sizeof(line), format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(LogMutex());
  LastMessage() = text;
}

}  // namespace

ScopedLibraryLog::ScopedLibraryLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Depth()++ == 0) av_log_set_callback(KeepMessage);
}

ScopedLibraryLog::~ScopedLibraryLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (--Depth() == 0) av_log_set_callback(av_log_default_callback);
}

std::string TakeLibraryMessage() {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::string message;
  message.swap(LastMessage());
  return message;
}

std::string LibraryErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace tessen
