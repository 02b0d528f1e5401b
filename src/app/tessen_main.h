// The program's entry point: banner, switch scan, dispatch; returns the exit status.
#pragma once

namespace tessen {

// Makes standard output unbuffered, prints the version banner (exit status 1 when it fails) and
// an empty line, scans the arguments and runs the one operation they select. Usage errors print
// the usage text and give 1; help prints it and gives 0; otherwise the operation's result.
int TessenMain(int argc, char** argv);

}  // namespace tessen
