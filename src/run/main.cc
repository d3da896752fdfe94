// main.cc -- entry point of korvex.
#include "run/driver.h"

int main(int argc, char** argv) { return run_korvex(argc, argv); }
