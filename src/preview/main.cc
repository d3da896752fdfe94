// main.cc -- korvex-preview's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "preview/preview.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return preview::preview_main(args, stdout, stderr);
}
