/*
 * Decides whether a write target is the same file as an input by comparing device and inode from
 * stat, not path text. The free functions test one output against a short list. InputFiles records
 * identities once with Add, then answers WrittenBy and Check by map lookup, reporting the input as
 * it was spelt.
 */
#include "base/file_identity.h"

#include <sys/stat.h>

#include "base/error.h"

namespace tessen {

bool IsSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {}, second {};
  // stat follows symbolic links, so a link and its target compare equal; a path that cannot be
  // stat'ed gives false.
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

const std::string* InputWrittenBy(const std::string& output, std::initializer_list<const std::string*> inputs) {
  for (const std::string* input : inputs) {
    if (input && IsSameFile(output, *input)) return input;
  }
  return nullptr;
}

namespace {

bool RefuseOverwrite(const std::string& output, const std::string& input, std::string* error) {
  return Fail(error, "ERROR:  The output file ( %s ) is the input file ( %s ); it would be overwritten.", output.c_str(),
              input.c_str());
}

}  // namespace

bool CheckOutputIsNoInput(const std::string& output, std::initializer_list<const std::string*> inputs,
                          std::string* error) {
  const std::string* input = InputWrittenBy(output, inputs);
  // True when no input matches; otherwise RefuseOverwrite fills the error and its false is
  // returned.
  return !input || RefuseOverwrite(output, *input, error);
}

void InputFiles::Add(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return;
  // emplace keeps an existing entry, so when two added paths name one file, the first spelling is
  // the one reported.
  files_.emplace(std::make_pair(static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)),
                 path);
}

const std::string* InputFiles::WrittenBy(const std::string& output) const {
  struct stat info {};
  if (output.empty() || stat(output.c_str(), &info) != 0) return nullptr;
  const auto found = files_.find(
      {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)});
  return found == files_.end() ? nullptr : &found->second;
}

bool InputFiles::Check(const std::string& output, std::string* error) const {
  const std::string* input = WrittenBy(output);
  return !input || RefuseOverwrite(output, *input, error);
}

}  // namespace tessen
