// main.cc -- entry point of korvex.
#include "replies.h"

int main(int argc, char** argv) { return run_korvex(argc, argv); }
