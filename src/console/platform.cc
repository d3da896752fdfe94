// platform.cc -- the one place where the platforms differ: how the standard
// streams are made byte-exact and how a keyboard break ends the run.
#include <csignal>
#include <cstdlib>

#include "console/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

extern "C" void on_break(int) {
  // Straight out, as the break arrives: what sits in buffers is lost, and the
  // shell sees an ordinary exit status of 1 rather than death by signal.
#ifdef _WIN32
  // The Windows runtime would still write out open files on _Exit.
  TerminateProcess(GetCurrentProcess(), kExitBreak);
#endif
  std::_Exit(kExitBreak);
}

}  // namespace

void console_start() {
#ifdef _WIN32
  // Every line end is written as CR LF by the tool itself, and CR and Ctrl-Z
  // are read as bytes; the runtime's text mode would double the CR.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Let a console window show the banner's colours instead of the escape
  // sequences; the bytes written stay the same, and pipes are left alone.
  HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(screen, &mode))
    SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
  std::signal(SIGINT, on_break);
}
