// The library's one way of reporting an error, as Ceres does it: a function that can fail
// returns bool and takes a last parameter `std::string* error`. On false, `*error` holds the
// whole message the user is to see, exactly as it is printed, its lines joined by '\n' and
// without the final newline; the function has printed none of it. `error` is never null. Only the operation entry
// points (and src/app) print it, with PrintError. Progress lines and warnings are not errors:
// they are printed where they arise.
#pragma once

#include <string>

namespace tessen {

// Sets `*error` to the printf-style formatted text and returns false,
// so that a failure reads `return Fail(error, "ERROR:  ... ( %s ).", path.c_str());`.
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints `error` and a newline to standard output, where the program writes all its messages;
// a quiet run keeps all of it (base/console.h).
void PrintError(const std::string& error);

}  // namespace tessen
