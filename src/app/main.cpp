/*
 * Passes the command line to TessenMain and exits with its status.
 */
#include "app/tessen_main.h"

int main(int argc, char** argv) { return tessen::TessenMain(argc, argv); }
