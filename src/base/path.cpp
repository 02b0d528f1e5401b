/*
 * Builds path strings and creates folders through the POSIX stat, mkdir and rmdir calls.
 * CreateDirectories finds the deepest existing ancestor and creates each level below it. During
 * Ensure, CreatedFolders records which folders were missing beforehand; its destructor removes
 * them again unless Keep has emptied the record.
 */
#include "base/path.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tessen {

std::string JoinPath(const std::string& first, const std::string& second, char separator) {
  if (first.empty()) return second;
  std::string result = first;
  // Only one trailing separator is dropped: "a//" joined with "b" gives "a//b".
  if (result.back() == '/' || result.back() == '\\') result.pop_back();
  result.push_back(separator ? separator : '/');
  result += second;
  return result;
}

std::string JoinPath3(const std::string& first, const std::string& second, const std::string& third) {
  return JoinPath(JoinPath(first, second), third);
}

bool IsDirectory(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  // The size check keeps the root "/" intact.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat info;
  return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string FolderOf(const std::string& filePath) {
  const size_t slash = filePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A file directly under the root has "/" as its folder, not the empty string.
  if (slash == 0) return "/";
  return filePath.substr(0, slash);
}

bool OutputFolderExists(const std::string& filePath) { return IsDirectory(FolderOf(filePath)); }

bool CreateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // EEXIST alone is not enough, because a file of that name also raises it; in that case the
  // result is false.
  return errno == EEXIST && IsDirectory(path);
}

bool CreateDirectories(const std::string& path) {
  if (IsDirectory(path)) return true;
  // Deepest existing ancestor: walk back from the end to the second character.
  size_t start = 0;
  // Index 0 is never tested, so a leading "/" is not taken as the ancestor. For "/tmp/x/y/z" with
  // "/tmp/x" present, i stops at 6 and start becomes 7; if no ancestor is found, start stays 0.
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/' && IsDirectory(path.substr(0, i))) {
      start = i + 1;
      break;
    }
  }
  // Create every further part; failures here show up in the final step.
  for (size_t i = start; i < path.size(); ++i) {
    // The i > 0 test skips a leading slash, whose prefix would be the empty string.
    if (path[i] == '/' && i > 0) CreateDirectory(path.substr(0, i));
  }
  return CreateDirectory(path);
}

bool EnsureDirectory(const std::string& path) {
  return CreateDirectories(path) && IsDirectory(path);
}

// Later entries are deeper or come from later Ensure calls, so walking backwards empties a child
// before its parent. Results of rmdir are ignored.
CreatedFolders::~CreatedFolders() {
  // rmdir removes only an empty folder: anything written into one keeps it.
  for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) ::rmdir(folder->c_str());
}

bool CreatedFolders::Ensure(const std::string& path) {
  // The path and its parents that are missing now, outermost first.
  std::vector<std::string> missing;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The walk stops at the first path that exists, or at "." or "/".
  while (!p.empty() && p != "." && p != "/" && !PathExists(p)) {
    missing.insert(missing.begin(), p);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) break;
    p = p.substr(0, slash);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  }
  const bool ok = EnsureDirectory(path);
  // Only folders that exist afterwards are recorded, so a failed EnsureDirectory still leaves the
  // folders it did create to be removed.
  for (const std::string& folder : missing)
    if (IsDirectory(folder)) created_.push_back(folder);
  return ok;
}

}  // namespace tessen
