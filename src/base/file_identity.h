// Whether two paths name the same file, however they are spelt (links, "./", "..", case on a
// case-folding file system): the test that keeps an operation from writing over its own input.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace tessen {

// True when both paths name existing files with the same device and inode. A path that does
// not exist names no input, so it is never the same file as anything.
bool IsSameFile(const std::string& a, const std::string& b);

// The first of `inputs` that `output` names (IsSameFile), or nullptr. Empty inputs are skipped.
const std::string* InputWrittenBy(const std::string& output, std::initializer_list<const std::string*> inputs);

// When `output` names one of `inputs`, returns false with `error` (base/error.h)
// "ERROR:  The output file ( <output> ) is the input file ( <input> ); it would be overwritten.";
// true otherwise.
bool CheckOutputIsNoInput(const std::string& output, std::initializer_list<const std::string*> inputs,
                          std::string* error);

// The files a run reads, by identity (device and inode), so that every file it is about to write
// can be checked against all of them at once, however either is spelt or linked.
class InputFiles {
 public:
  // Records the file `path` names now; a path that names nothing is no input and is skipped.
  void Add(const std::string& path);
  // The recorded input (as it was spelt when added) that `output` names, or nullptr.
  const std::string* WrittenBy(const std::string& output) const;
  // CheckOutputIsNoInput's refusal when `output` names a recorded input; true otherwise.
  bool Check(const std::string& output, std::string* error) const;

 private:
  std::map<std::pair<unsigned long long, unsigned long long>, std::string> files_;
};

}  // namespace tessen
