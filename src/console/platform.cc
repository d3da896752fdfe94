// platform.cc -- the one place where the platforms differ in setting up the
// console: how the standard streams are made byte-exact, which code page a
// Windows console speaks, and how a keyboard break ends the run.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/terminal.h"
#include "files/files.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The console's code pages before the run, put back at every ending; 0 when
// the run has no console or has not changed them.
UINT earlier_input_code_page = 0;
UINT earlier_output_code_page = 0;

void restore_code_pages() {
  if (earlier_input_code_page != 0) SetConsoleCP(earlier_input_code_page);
  if (earlier_output_code_page != 0) SetConsoleOutputCP(earlier_output_code_page);
}

// Every ending but the break, which puts them back itself: each returns
// from main, which runs the exit handlers.
extern "C" void restore_code_pages_at_exit() { restore_code_pages(); }

// The console's events, on a thread of their own. A break (Ctrl-C or
// Ctrl-Break) ends the run straight out, as it arrives: what sits in buffers
// is lost, the script being written is removed so that its name keeps what
// it held, and the console gets its code pages back (the Windows runtime
// would still write out open files on _Exit). A closed console, a logoff or
// a shutdown ends it as the system would, the script's temporary removed.
BOOL WINAPI on_console_event(DWORD event) {
  remove_unfinished_output();
  restore_code_pages();
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  TerminateProcess(GetCurrentProcess(), kExitBreak);
  return TRUE;
}

// Set as the program is loaded, before any of its code runs: a break that
// comes while Wine still starts the program waits for the loader, and
// would otherwise find only Wine's own handler, which ends the run with 0
// as if it had succeeded.
void NTAPI set_break_at_load(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetConsoleCtrlHandler(on_console_event, TRUE);
}
#else
// A descriptor from 0 to 2 that the caller left closed would be the next one
// open() hands out, and the script would become standard output: each one
// gets /dev/null instead.
void open_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    // The lowest free descriptor: this one, as those below it are open.
    int null = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != descriptor) close(null);
  }
}
#endif

}  // namespace

#ifdef _WIN32
// A callback of the program's thread-local storage: the loader calls it
// before the program's entry point.
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK korvex_set_break_at_load = set_break_at_load;
#endif

void console_start() {
#ifdef _WIN32
  // Every line end is written as CR LF by the tool itself, and CR and Ctrl-Z
  // are read as bytes; the runtime's text mode would double the CR.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // A console reads and shows the tool's cp932 bytes in code page 932,
  // whatever it was set to; it gets its own code pages back at the end.
  UINT input_code_page = GetConsoleCP();
  UINT output_code_page = GetConsoleOutputCP();
  if (input_code_page != 0 && output_code_page != 0) {
    earlier_input_code_page = input_code_page;
    earlier_output_code_page = output_code_page;
    std::atexit(restore_code_pages_at_exit);
    SetConsoleCP(932);
    SetConsoleOutputCP(932);
  }
  // Let a console window show the banner's colours instead of the escape
  // sequences; the bytes written stay the same, and pipes are left alone.
  HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(screen, &mode))
    SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  // A break ends the run with exit code 1 rather than as death by signal,
  // the shell's ordinary way of telling a break.
  remove_unfinished_output_on_signals(kExitBreak);
  open_standard_descriptors();
  serve_utf8_terminal();
#endif
  // A screen shows every prompt the moment it is made; otherwise only when
  // someone may be waiting for it, which is never so when the replies come
  // from a file on disk.
  struct stat input;
  const bool replies_from_file = fstat(fileno(console.in), &input) == 0 && S_ISREG(input.st_mode);
  // Standard output's own descriptor: a UTF-8 terminal is written through a
  // converting stream, which has none.
  console.answered_live = !replies_from_file || isatty(fileno(stdout));
}

bool reads_japanese() {
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
#else
  // The messages' locale as the C library would choose it: LC_ALL, then
  // LC_MESSAGES, then LANG, the first one set.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value[0] == 'j' && value[1] == 'a';
  }
  return false;
#endif
}
