// main.cc -- korvex-preview's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Every ending signal, a break included, ends the run as itself, the
  // unfinished animation taken away first.
  remove_unfinished_output_on_signals(-1);
  return preview::preview_main(args, stdout, stderr);
}
