// Telling a video from a still image.
#pragma once

#include <string>

namespace tessen {

// True when /predistort should take `path` as a video: a regular file that the image library
// cannot read as a still image and that FFmpeg's demuxers open as something other than an image
// (probed by content, not by name); or, when the file cannot be probed at all (missing, not a
// regular file, unreadable or damaged), a name with a video container's extension (".mp4",
// ".mkv", ".mov", ".webm", ...), so that its error speaks of a video. Never blocks on a pipe.
bool IsVideoFile(const std::string& path);

// True when the extension of `path` is one of a video container, compared ignoring case.
bool HasVideoFileExtension(const std::string& path);

}  // namespace tessen
