// The file a video run writes: a temporary beside the output, put in place only when complete.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace tessen {

// A temporary beside `target` (named as base/file_io.h's atomic writes name theirs, and locked
// for as long as it is open, so that a later run's cleaning leaves it alone while this one
// lives and removes it after a kill), written through an AVIOContext that can seek (the
// containers rewrite their headers at the end). Destroyed without a successful Commit, it is
// removed.
class VideoOutputFile {
 public:
  VideoOutputFile() = default;
  ~VideoOutputFile();
  VideoOutputFile(const VideoOutputFile&) = delete;
  VideoOutputFile& operator=(const VideoOutputFile&) = delete;

  // False, with `why` a phrase (strerror's), when the temporary cannot be made.
  bool Create(const std::string& target, std::string* why);
  AVIOContext* io() const { return io_; }
  // Flushes the context, syncs the file to disk and renames it over the target (a symbolic link
  // there is replaced, not followed). False, with `why`, when any of it fails; the temporary is
  // then removed.
  bool Commit(std::string* why);

 private:
  void Discard();

  std::string target_, temporary_;
  int fd_ = -1;
  AVIOContext* io_ = nullptr;
};

}  // namespace tessen
