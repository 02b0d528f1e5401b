/*
 * Decides by content whether a path holds a video. A file that the image reader can size is a
 * still picture. For any other regular file, FFmpeg's demuxer probe decides, and the image
 * demuxers count as stills. Only a path that cannot be probed falls back to the extension list.
 */
#include "video/video_probe.h"

#include <strings.h>

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "base/file_io.h"
#include "base/image_file.h"
#include "video/library_log.h"

namespace tessen {

bool HasVideoFileExtension(const std::string& path) {
  static const char* const kExtensions[] = {".mp4", ".m4v", ".mkv", ".mov", ".webm", ".avi", ".mpg", ".mpeg",
                                            ".ts",  ".mts", ".m2ts", ".flv", ".wmv", ".ogv", ".3gp", ".mxf",
                                            ".y4m", ".nut"};
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The dot must come after the last slash, so "dir.d/file" has no extension; the comparison runs
  // from the dot to the end, so "clip.MP4" matches while "a.mp4.bak" does not.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  for (const char* e : kExtensions)
    if (strcasecmp(path.c_str() + dot, e) == 0) return true;
  return false;
}

bool IsVideoFile(const std::string& path) {
  // A path that is not a regular file is never opened, which keeps the probe from blocking on a
  // pipe; its name alone then decides.
  if (!RegularFileProblem(path).empty()) return HasVideoFileExtension(path);
  int width = 0, height = 0;
  // A file that the image reader can size is a still picture, whatever its extension.
  if (ReadImageFileSize(path, width, height)) return false;
  // Library log output stays silenced while `quiet` lives, which covers the probe and the close.
  const ScopedLibraryLog quiet;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) != 0) return HasVideoFileExtension(path);
  // The image demuxers ("image2", "png_pipe", ...) open single pictures too.
  const char* name = input->iformat->name;
  const size_t length = std::strlen(name);
  // "image2", or any name longer than five characters that ends in "_pipe", marks an image
  // demuxer.
  const bool image = std::strcmp(name, "image2") == 0 || (length > 5 && std::strcmp(name + length - 5, "_pipe") == 0);
  avformat_close_input(&input);
  return !image;
}

}  // namespace tessen
