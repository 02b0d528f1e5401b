#include "base/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/path.h"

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

// What a write to `path` does with what is there. A symbolic link is replaced, never followed:
// writing through it would put the output wherever it points, onto an input as well. Only a
// character device (/dev/null), linked or not, is written in place, as it holds no file to
// destroy and cannot be replaced; a pipe, socket, block device or folder is refused before it is
// opened, since opening a pipe for writing waits for a reader.
enum class TargetKind { kReplace, kDevice, kRefuse };

TargetKind KindOfTarget(const std::string& path) {
  struct stat own;
  if (::lstat(path.c_str(), &own) != 0 || S_ISREG(own.st_mode)) return TargetKind::kReplace;
  if (S_ISCHR(own.st_mode)) return TargetKind::kDevice;
  if (!S_ISLNK(own.st_mode)) return TargetKind::kRefuse;
  struct stat linked;
  if (::stat(path.c_str(), &linked) == 0 && S_ISCHR(linked.st_mode)) return TargetKind::kDevice;
  return TargetKind::kReplace;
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

// True when a file opened with O_TMPFILE can be given a name: through /proc/self/fd, which
// needs no privilege (linkat with AT_EMPTY_PATH does).
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The pattern's XXXXXX filled with random letters and digits.
std::string FillPattern(const std::string& pattern) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(std::random_device{}() ^
                                      std::hash<std::thread::id>()(std::this_thread::get_id()));
  std::string name = pattern;
  for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof(kLetters) - 1)];
  return name;
}

// Every temporary is locked by its writer from its creation until it is closed, so a lock that
// can be taken marks the temporary of a writer that died (a killed run): only those are removed.
void RemoveStaleTemporariesOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  RemoveStaleTemporaries(folder);
}

// A new temporary beside `target`, holding the bytes, flushed to disk, with the mode the replaced
// file has or a new file would get, and locked. Unnamed (O_TMPFILE) where the file system allows,
// so that a process killed before it is put in place leaves nothing; otherwise named by
// AtomicWriteTemporaryPattern. False (and nothing left) on failure.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while unnamed
};

void Discard(Temporary& temporary) {
  if (!temporary.name.empty()) ::unlink(temporary.name.c_str());
  if (temporary.fd >= 0) ::close(temporary.fd);
  temporary = Temporary();
}

bool WriteTemporaryBeside(const std::string& target, const char* data, size_t size, bool* opened,
                          Temporary& temporary) {
  // The temporary lives beside the target so that rename() stays on one file system.
  const std::string folder = FolderOf(target);
  RemoveStaleTemporariesOnce(folder);
  temporary = Temporary();
  if (CanNameUnnamedFiles()) temporary.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (temporary.fd < 0) {
    // No O_TMPFILE here (an older or network file system): a named temporary.
    const std::string pattern = AtomicWriteTemporaryPattern(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    temporary.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (temporary.fd < 0) return false;
    temporary.name = name.data();
  }
  if (opened) *opened = true;
  bool ok = ::flock(temporary.fd, LOCK_EX | LOCK_NB) == 0;
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = ::write(temporary.fd, data + done, size - done);
    if (n <= 0) ok = false; else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(temporary.fd) != 0) ok = false;
  // The temporary is created 0600: keep the replaced file's mode, or give a new file the mode
  // an ordinary create would. A link being replaced has no mode of a file to keep.
  struct stat existing;
  if (ok) {
    if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      ::fchmod(temporary.fd, existing.st_mode & 07777);
    } else {
      ::fchmod(temporary.fd, 0666 & ~ProcessUmask());
    }
  }
  if (!ok) Discard(temporary);
  return ok;
}

// Renames the temporary over `target` (a link there is replaced itself) and closes it. An
// unnamed one first gets a fresh hidden name, as linkat cannot replace an existing name; only a
// kill between the two calls leaves that name, for the next write into the folder to remove.
bool PutInPlace(Temporary& temporary, const std::string& target) {
  if (temporary.name.empty()) {
    const std::string pattern = AtomicWriteTemporaryPattern(target);
    const std::string self = "/proc/self/fd/" + std::to_string(temporary.fd);
    for (int attempt = 0; attempt < 100 && temporary.name.empty(); ++attempt) {
      const std::string name = FillPattern(pattern);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary.name = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temporary.name.empty()) {
      Discard(temporary);
      return false;
    }
  }
  if (std::rename(temporary.name.c_str(), target.c_str()) != 0) {
    Discard(temporary);
    return false;
  }
  ::close(temporary.fd);
  temporary = Temporary();
  return true;
}

bool WriteInPlace(const std::string& path, const char* data, size_t size, bool* opened) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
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

}  // namespace

std::string AtomicWriteTemporaryPattern(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A name near the file system's 255-byte limit is shortened so that the temporary can exist.
  constexpr size_t kKeptNameBytes = 200;
  return target.substr(0, nameStart) + "." + target.substr(nameStart, kKeptNameBytes) + kAtomicWriteTemporaryInfix +
         "XXXXXX";
}

bool IsAtomicWriteTemporaryName(const std::string& name) {
  const size_t infix = name.rfind(kAtomicWriteTemporaryInfix);
  return name.size() > 1 && name[0] == '.' && infix != std::string::npos && infix > 1 &&
         name.size() == infix + std::strlen(kAtomicWriteTemporaryInfix) + 6;
}

int RemoveStaleTemporaries(const std::string& folder) {
  int removed = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsAtomicWriteTemporaryName(name)) continue;
    const std::string path = JoinPath(folder, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Removed only while locked by us, and only while the name is still the file we locked.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

bool WriteFileAtomically(const std::string& path, const char* data, size_t size, bool* opened) {
  if (opened) *opened = false;
  switch (KindOfTarget(path)) {
    case TargetKind::kDevice:
      return WriteInPlace(path, data, size, opened);
    case TargetKind::kRefuse:
      return false;
    case TargetKind::kReplace:
      break;
  }
  Temporary temporary;
  return WriteTemporaryBeside(path, data, size, opened, temporary) && PutInPlace(temporary, path);
}

bool WriteTextFileAtomically(const std::string& path, const std::string& text) {
  return WriteFileAtomically(path, text.data(), text.size());
}

StagedFiles::~StagedFiles() {
  for (Staged& file : staged_) {
    if (!file.name.empty()) ::unlink(file.name.c_str());
    if (file.fd >= 0) ::close(file.fd);
  }
}

bool StagedFiles::Stage(const std::string& path, const char* data, size_t size) {
  // A device cannot be staged: it has no previous content to keep until the commit.
  if (KindOfTarget(path) != TargetKind::kReplace) return false;
  Temporary temporary;
  if (!WriteTemporaryBeside(path, data, size, nullptr, temporary)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.push_back({temporary.fd, temporary.name, path});
  return true;
}

bool StagedFiles::StageText(const std::string& path, const std::string& text) {
  return Stage(path, text.data(), text.size());
}

bool StagedFiles::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t done = 0;
  while (done < staged_.size()) {
    Staged& file = staged_[done];
    Temporary temporary{file.fd, file.name};
    const bool placed = PutInPlace(temporary, file.target);
    // PutInPlace closed and removed it either way.
    file.fd = -1;
    file.name.clear();
    if (!placed) break;
    ++done;
  }
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(done));
  return staged_.empty();  // on failure the destructor removes what was not renamed
}

}  // namespace tessen
