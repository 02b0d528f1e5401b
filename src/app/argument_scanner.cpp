/*
 * Converts argument text to 32-bit integers and to 32- or 64-bit reals, builds the two usage
 * messages those conversions report, and implements the scanner members that take more than one
 * line. ParseFloat and ParseDouble share one template that picks strtof or strtod at compile time,
 * while ParseInt narrows strtol's long to int32_t itself. TakePose chains twelve TakeDouble calls,
 * so a pose is consumed one argument at a time, and the first unreadable value stops it with
 * `error` already set.
 */
#include "app/argument_scanner.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace tessen {

namespace {

template <typename Real>
bool ParseReal(const char* switchName, const std::string& text, Real* value, std::string* error) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtof and strtod set errno only on a range error, so a stale ERANGE from an earlier call
  // would otherwise refuse a good value.
  errno = 0;
  Real v;
  if constexpr (std::is_same_v<Real, float>) {
    v = std::strtof(begin, &end);
  } else {
    v = std::strtod(begin, &end);
  }
  // No characters were converted, as for "" or "x1"; text after a valid prefix, as in "12abc", is
  // never checked.
  if (end == begin) {
    *error = NotA(switchName, text, "a number");
    return false;
  }
  // Only overflow is refused: underflow also sets ERANGE but leaves a finite value near zero
  // ("1e-400" gives 0), while "1e999" gives infinity; a literal "inf" gives infinity without
  // ERANGE and is accepted.
  if (errno == ERANGE && std::isinf(v)) {
    *error = OutOfRange(switchName, text);
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

std::string NotA(const char* switchName, const std::string& text, const char* what) {
  return std::string(switchName) + ": '" + text + "' is not " + what;
}

std::string OutOfRange(const char* switchName, const std::string& text) {
  return std::string(switchName) + ": '" + text + "' is out of range";
}

bool ParseInt(const char* switchName, const std::string& text, int32_t* value, std::string* error) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // long may be wider than 32 bits, so the int32_t bounds are checked below as well as ERANGE.
  const long v = std::strtol(begin, &end, 10);
  if (end == begin) {
    *error = NotA(switchName, text, "an integer");
    return false;
  }
  // Example: "2147483648" fits a 64-bit long without ERANGE but exceeds INT32_MAX, so it is
  // reported out of range rather than truncated.
  if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    *error = OutOfRange(switchName, text);
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseFloat(const char* switchName, const std::string& text, float* value, std::string* error) {
  return ParseReal(switchName, text, value, error);
}

bool ParseDouble(const char* switchName, const std::string& text, double* value, std::string* error) {
  return ParseReal(switchName, text, value, error);
}

bool ArgumentScanner::Need(size_t count, const char* message) {
  if (Remaining() >= count) return true;
  error = message;
  return false;
}

bool ArgumentScanner::OptionalPresent(size_t offset) const {
  const size_t at = next_ + offset;
  // An empty argument has no first character to test and counts as a value; the bounds check makes
  // any offset past the end simply false.
  return at < args_.size() && (args_[at].empty() || args_[at][0] != '/');
}

bool ArgumentScanner::TakePose(const char* switchName, Matrix34* pose) {
  // Row by row, three rotation entries and then that row's translation, so arguments 1 2 3 4 fill
  // R.m[0..2] and t[0].
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (!TakeDouble(switchName, &pose->R.m[row * 3 + col])) return false;
    }
    if (!TakeDouble(switchName, &pose->t[row])) return false;
  }
  return true;
}

}  // namespace tessen
