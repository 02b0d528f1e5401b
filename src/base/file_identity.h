// Whether two paths name the same file, however they are spelt (links, "./", "..", case on a
// case-folding file system): the test that keeps an operation from writing over its own input.
#pragma once

#include <initializer_list>
#include <string>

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

}  // namespace tessen
