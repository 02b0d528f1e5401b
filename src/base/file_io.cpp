#include "base/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace tessen {

std::string RegularFileProblem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? "it does not exist" : "it cannot be read";
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  return std::string();
}

int OpenRegularFileForReading(const std::string& path, std::string* problem) {
  std::string why = RegularFileProblem(path);
  int fd = -1;
  if (why.empty()) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0) {
      why = "it cannot be read";
    } else if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      fd = -1;
      why = "it is not a regular file";
    } else {
      // Regular files ignore O_NONBLOCK; cleared all the same so that later reads are ordinary.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (problem) *problem = why;
  return fd;
}

std::string ReadWholeFile(const std::string& path, std::string* problem) {
  const int fd = OpenRegularFileForReading(path, problem);
  if (fd < 0) return std::string();
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    if (problem) *problem = "it cannot be read";
    return std::string();
  }
  std::string content;
  bool readable = false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    readable = size >= 0;
    if (size >= 1 && std::fseek(file, 0, SEEK_SET) == 0) {
      content.resize(static_cast<size_t>(size));
      if (std::fread(&content[0], 1, content.size(), file) != content.size()) {
        content.clear();
        readable = false;
      }
    }
  }
  std::fclose(file);
  if (problem && content.empty()) *problem = readable ? "it is empty" : "it cannot be read";
  if (content.empty()) return content;

  size_t start = 0;
  if (content.size() >= 3 && static_cast<unsigned char>(content[0]) == 0xEF &&
      static_cast<unsigned char>(content[1]) == 0xBB && static_cast<unsigned char>(content[2]) == 0xBF) {
    start = 3;
  }
  std::string result;
  result.reserve(content.size() - start);
  for (size_t i = start; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    result.push_back(content[i]);
  }
  return result;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

namespace {

// The file a write to `path` should replace: the target of a symbolic link (so that saving a
// linked file updates the file, not the link), otherwise `path` itself.
std::string WriteTarget(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;  // a dangling link is replaced like a missing file
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// The process's umask, asked once: umask() can only be read by setting it, and writers on
// several threads asking at once would see each other's temporary 0.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Writes the bytes to a new temporary beside `target` (AtomicWriteTemporaryPattern), flushed to
// disk, with the mode the target has or a new file would get. False (and nothing left) on failure.
bool WriteTemporaryBeside(const std::string& target, const char* data, size_t size, bool* opened,
                          std::string& tempPath) {
  // The temporary lives beside the target so that rename() stays on one file system.
  const std::string pattern = AtomicWriteTemporaryPattern(target);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  if (opened) *opened = true;
  tempPath = name.data();

  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) ok = false; else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  // mkstemp creates the file 0600: keep the replaced file's mode, or give a new file the
  // mode an ordinary create would.
  struct stat existing;
  if (ok) {
    if (::stat(target.c_str(), &existing) == 0) {
      ::fchmod(fd, existing.st_mode & 07777);
    } else {
      ::fchmod(fd, 0666 & ~ProcessUmask());
    }
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) std::remove(tempPath.c_str());
  return ok;
}

}  // namespace

std::string AtomicWriteTemporaryPattern(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A name near the file system's 255-byte limit is shortened so that the temporary can exist.
  constexpr size_t kKeptNameBytes = 200;
  return target.substr(0, nameStart) + "." + target.substr(nameStart, kKeptNameBytes) + kAtomicWriteTemporaryInfix +
         "XXXXXX";
}

bool WriteFileAtomically(const std::string& path, const char* data, size_t size, bool* opened) {
  if (opened) *opened = false;
  const std::string target = WriteTarget(path);
  // Only a regular file can be replaced. A character device (/dev/null) is written in place, as
  // a plain write would; anything else that exists is refused before it is opened, since
  // opening a pipe for writing waits for a reader, and a block device or folder is no output.
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (!S_ISCHR(existing.st_mode)) return false;
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (opened) *opened = true;
    bool ok = true;
    size_t done = 0;
    while (ok && done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) ok = false; else done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
  }
  std::string tempPath;
  if (!WriteTemporaryBeside(target, data, size, opened, tempPath)) return false;
  if (std::rename(tempPath.c_str(), target.c_str()) == 0) return true;
  std::remove(tempPath.c_str());
  return false;
}

bool WriteTextFileAtomically(const std::string& path, const std::string& text) {
  return WriteFileAtomically(path, text.data(), text.size());
}

StagedFiles::~StagedFiles() {
  for (const Staged& file : staged_) std::remove(file.temporary.c_str());
}

bool StagedFiles::Stage(const std::string& path, const char* data, size_t size) {
  const std::string target = WriteTarget(path);
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
  std::string temporary;
  if (!WriteTemporaryBeside(target, data, size, nullptr, temporary)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.push_back({temporary, target});
  return true;
}

bool StagedFiles::StageText(const std::string& path, const std::string& text) {
  return Stage(path, text.data(), text.size());
}

bool StagedFiles::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t done = 0;
  while (done < staged_.size() &&
         std::rename(staged_[done].temporary.c_str(), staged_[done].target.c_str()) == 0) {
    ++done;
  }
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(done));
  return staged_.empty();  // on failure the destructor removes what was not renamed
}

}  // namespace tessen
