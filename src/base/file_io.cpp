#include "base/file_io.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::string();
  // A folder opens fine on Linux but has no meaningful size: treat it as unreadable.
  struct stat info;
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return std::string();
  }
  std::string content;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size >= 1 && std::fseek(file, 0, SEEK_SET) == 0) {
      content.resize(static_cast<size_t>(size));
      if (std::fread(&content[0], 1, content.size(), file) != content.size()) content.clear();
    }
  }
  std::fclose(file);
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
  // Only an ordinary file can be replaced; anything else that exists (a device, a pipe, a
  // folder) is written to, or fails to open, as a plain write would.
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    FILE* file = std::fopen(target.c_str(), "wb");
    if (!file) return false;
    if (opened) *opened = true;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
  }
  // The temporary lives beside the target so that rename() stays on one file system.
  const std::string pattern = AtomicWriteTemporaryPattern(target);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  if (opened) *opened = true;
  const std::string tempPath(name.data());

  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) ok = false; else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  // mkstemp creates the file 0600: keep the replaced file's mode, or give a new file the
  // mode an ordinary create would.
  if (ok) {
    if (::stat(target.c_str(), &existing) == 0) {
      ::fchmod(fd, existing.st_mode & 07777);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
  }
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tempPath.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) std::remove(tempPath.c_str());
  return ok;
}

bool WriteTextFileAtomically(const std::string& path, const std::string& text) {
  return WriteFileAtomically(path, text.data(), text.size());
}
