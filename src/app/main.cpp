#include "app/tessen_main.h"

int main(int argc, char** argv) { return TessenMain(argc, argv); }
