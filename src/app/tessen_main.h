// The program's entry point: banner, switch scan, dispatch; returns the exit status.
#pragma once

int TessenMain(int argc, char** argv);
