/*
 * Keeps a video run's output in a locked mkstemp temporary beside the target, written through an
 * AVIOContext whose callbacks act directly on the descriptor. Create must succeed before io() is
 * used. Commit flushes, syncs and renames, and every exit from Commit, like the destructor, ends
 * in Discard.
 */
#include "video/video_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "base/file_io.h"

namespace tessen {

namespace {

// Loops because write may accept fewer bytes than asked. EINTR is retried, and any other failure
// comes back as a negative AVERROR, which avio keeps in io_->error for Commit to find.
int WriteAll(void* opaque, uint8_t* data, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size_t(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += int(n);
  }
  return size;
}

// AVSEEK_SIZE asks for the file's length instead of a move. AVSEEK_FORCE is masked off because
// lseek has no such flag.
int64_t SeekTo(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

VideoOutputFile::~VideoOutputFile() { Discard(); }

bool VideoOutputFile::Create(const std::string& target, std::string* why) {
  target_ = target;
  const size_t slash = target.find_last_of('/');
  // The directory keeps its trailing slash, so "out/a.mp4" gives "out/"; a bare name gives ".".
  RemoveStaleTemporaries(slash == std::string::npos ? "." : target.substr(0, slash + 1));
  std::string pattern = AtomicWriteTemporaryPattern(target);
  // mkstemp rewrites its argument in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  temporary_ = name.data();
  ::fchmod(fd_, 0644);
  ::flock(fd_, LOCK_EX | LOCK_NB);
  constexpr int kBufferBytes = 1 << 16;
  unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  // The opaque pointer is &fd_, an address inside this object, which is why copying is deleted.
  io_ = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, &fd_, nullptr, WriteAll, SeekTo) : nullptr;
  if (io_ == nullptr) {
    av_free(buffer);
    *why = "out of memory";
    Discard();
    return false;
  }
  return true;
}

bool VideoOutputFile::Commit(std::string* why) {
  avio_flush(io_);
  if (io_->error < 0) {
    *why = std::strerror(AVUNERROR(io_->error));
  } else if (::fsync(fd_) != 0) {
    *why = std::strerror(errno);
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *why = std::strerror(errno);
  } else {
    // Cleared first, so Discard only frees and closes and unlinks no name.
    temporary_.clear();
    Discard();
    return true;
  }
  Discard();
  return false;
}

void VideoOutputFile::Discard() {
  if (io_ != nullptr) {
    // avio_context_free does not free the buffer, so it is released separately.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  // Resetting fd_ to -1 makes a second Discard, such as the destructor after Commit, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tessen
