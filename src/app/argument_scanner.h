// Walking the command-line arguments once, and reading numbers from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"

namespace tessen {

// Numbers take the longest valid prefix, as strtol/strtof/strtod do ("12abc" is 12; leading
// blanks and a sign are allowed; "inf" and "nan" are reals). Integers are base 10 and must fit
// 32 bits. Underflow (a value too close to zero) gives the rounded value; overflow is refused.
// On failure `error` becomes "<switch>: '<text>' is not an integer" / "... is not a number" or
// "<switch>: '<text>' is out of range" and false is returned.
bool ParseInt(const char* switchName, const std::string& text, int32_t* value, std::string* error);
bool ParseFloat(const char* switchName, const std::string& text, float* value, std::string* error);
bool ParseDouble(const char* switchName, const std::string& text, double* value, std::string* error);

// "<switch>: '<text>' is not <what>", and "<switch>: '<text>' is out of range".
std::string NotA(const char* switchName, const std::string& text, const char* what);
std::string OutOfRange(const char* switchName, const std::string& text);

// The arguments after the program name, read left to right; every Take* consumes what it reads.
// A failed Take*/Need leaves the usage error in `error` and the caller stops the scan.
class ArgumentScanner {
 public:
  explicit ArgumentScanner(const std::vector<std::string>& args) : args_(args) {}

  bool AtEnd() const { return next_ >= args_.size(); }
  size_t Remaining() const { return args_.size() - next_; }
  size_t Position() const { return next_; }  // index of the next argument
  const std::string& Peek() const { return args_[next_]; }
  const std::string& Take() { return args_[next_++]; }
  const std::string& Last() const { return args_[next_ - 1]; }  // the argument Take() gave last
  void Skip() { ++next_; }

  // True when at least `count` arguments remain; otherwise `message` becomes the usage error.
  bool Need(size_t count, const char* message);
  // True when the argument `offset` places ahead exists and does not begin with '/' (which
  // would make it the next switch): an optional trailing value is present.
  bool OptionalPresent(size_t offset = 0) const;

  bool TakeInt(const char* switchName, int32_t* value) { return ParseInt(switchName, Take(), value, &error); }
  bool TakeFloat(const char* switchName, float* value) { return ParseFloat(switchName, Take(), value, &error); }
  bool TakeDouble(const char* switchName, double* value) { return ParseDouble(switchName, Take(), value, &error); }
  // r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3: the rows of [R | t], 12 reals.
  bool TakePose(const char* switchName, Matrix34* pose);

  std::string error;
  // A second line for the usage error, when the message alone does not say which argument is
  // wrong ("" when there is none).
  std::string reason;

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

}  // namespace tessen
