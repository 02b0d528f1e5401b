// Lines that a quiet run (/quiet) keeps because of what they are, not of their words: errors and
// the lines that explain them. The code that prints a line knows whether it belongs to a failure;
// the console's filter only sees text. So such lines are printed through PrintKept (or built with
// KeptText), which, while the quiet console has marks switched on, puts kKeptLineMark at the
// start of each of their lines; the filter keeps a marked line and takes the mark out. With marks
// off (every run without /quiet) these print exactly what std::printf would.
#pragma once

#include <string>

namespace tessen {

// ASCII's record separator: never part of the program's own texts.
inline constexpr char kKeptLineMark = '\x1e';

// Switches the marks on or off for the whole process (the quiet console does). Thread-safe.
void SetKeptLineMarks(bool on);

// `text` with a mark at the start of each of its lines while marks are on (a final newline
// starts no line); `text` itself otherwise. For code that prints under a lock of its own.
std::string KeptText(const std::string& text);

// Prints the printf-formatted text to standard output, in one write, every line of it kept.
void PrintKept(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the run prints its working detail (/verbose): solver iteration tables, every fitted
// coefficient, per-step progress. Off by default, so that a plain run reads in one screen.
// Process-wide; thread-safe.
void SetVerboseConsole(bool on);
bool VerboseConsole();

}  // namespace tessen
