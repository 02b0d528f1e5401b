// Path joining and directory helpers. The separator is '/'; paths go to the OS as bytes.
#pragma once

#include <string>
#include <vector>

namespace tessen {

// "" + second -> second. Otherwise one trailing '/' or '\\' of `first` is
// dropped, then `separator` ('/' when 0) and `second` are appended unchanged:
// JoinPath("dir/", "x") == "dir/x", JoinPath("dir", "/x") == "dir//x".
std::string JoinPath(const std::string& first, const std::string& second, char separator = 0);

// JoinPath(JoinPath(first, second), third).
std::string JoinPath3(const std::string& first, const std::string& second, const std::string& third);

// True when `path` names an existing directory; a trailing '/' is accepted, "" is not a directory.
bool IsDirectory(const std::string& path);

// True when something (a file, a folder, ...) exists at `path`.
bool PathExists(const std::string& path);

// The folder a file path lies in: everything before its last '/' ("/" for "/x"), or "." for a
// bare file name.
std::string FolderOf(const std::string& filePath);

// True when the folder that `filePath` would be written into exists. Operations check it before
// any long work, so that a mistyped output path fails at once.
bool OutputFolderExists(const std::string& filePath);

// Creates one directory; true when it was created or already exists.
bool CreateDirectory(const std::string& path);

// Creates `path` and its missing parents (split on '/'); true when the last step succeeded.
bool CreateDirectories(const std::string& path);

// CreateDirectories(path) && IsDirectory(path).
bool EnsureDirectory(const std::string& path);

// The folders a run creates for its output, removed again when the run fails and leaves them
// empty: a failed run leaves no trace. Folders that existed before are never touched, nor a
// created one that holds anything.
class CreatedFolders {
 public:
  CreatedFolders() = default;
  CreatedFolders(const CreatedFolders&) = delete;
  CreatedFolders& operator=(const CreatedFolders&) = delete;
  // Removes the empty created folders, deepest first, unless Keep was called.
  ~CreatedFolders();

  // EnsureDirectory(path), remembering which of its folders did not exist before.
  bool Ensure(const std::string& path);
  // The run succeeded: its folders stay.
  void Keep() { created_.clear(); }

 private:
  std::vector<std::string> created_;
};

}  // namespace tessen
