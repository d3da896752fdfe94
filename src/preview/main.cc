// main.cc -- korvex-preview's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "preview/preview.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  preview::remove_unfinished_output_on_signals();
  return preview::preview_main(args, stdout, stderr);
}
