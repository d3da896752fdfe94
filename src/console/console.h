// console.h -- the console of korvex: its three streams, text out with
// CR LF, the process's console set-up, the exit codes and the ways a run ends
// early. Nothing here knows about scenes or scripts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "console/question.h"

// The console's streams. They are stdin, stdout and stderr in a run; a test
// may point them at memory streams.
struct Console {
  FILE* in = stdin;    // replies, read byte by byte
  FILE* out = stdout;  // prompts, summaries and messages
  FILE* err = stderr;  // plain English lines for logs, each from report_error
  bool ended = false;  // the input is over: every later reply is empty
  bool typed_utf8 = false;  // replies are typed at a UTF-8 terminal (terminal.cc)
  // Someone may be waiting to see a prompt before answering it: false only
  // when the replies come from a file on disk, which nobody types into, and
  // the prompts go to no screen.
  bool answered_live = true;
  // The bytes put on `out` so far (put_text): where a listener finds a
  // prompt in the console (console/events.h).
  std::size_t said = 0;
};
extern Console console;

// Prepares the process's own console, the ending signals first, so that no
// break finds the run without them: Ctrl-C ends the run with exit code 1 and
// every other ending signal as itself, each taking an unfinished output file
// away (files/files.h); descriptors 0 to 2 open; byte-exact streams; a UTF-8
// terminal served in UTF-8 (terminal.cc); and whether the replies are
// answered live.
void console_start();

// Whether the person reads Japanese, as the locale (or on Windows the
// language of the user's interface) says: for the words around the
// dialogue, such as the help, which is in Japanese then and in English
// otherwise. The dialogue itself is always Japanese.
bool reads_japanese();

// A pattern with its %d (int) and %s (C string) filled in, as printf would;
// no other conversion, width or flag is known.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

// Writes `text` to `stream` in one write, every "\n" as CR LF.
void put_text(FILE* stream, std::string_view text);

// Prints `text` on the console, every "\n" as CR LF.
void say(std::string_view text);

// Exit codes of a run.
constexpr int kExitDone = 0;
constexpr int kExitBreak = 1;              // Ctrl-C
constexpr int kExitCoordFileMissing = 2;   // the coordinate file cannot be opened or read
constexpr int kExitScriptUnwritable = 3;   // the script cannot be created or written
constexpr int kExitCoordinatesWrong = 4;   // too few or too many pairs in the coordinate file
constexpr int kExitInputEnded = 5;         // the input ended while a question's default was refused
// The input was taken away from the run by the program that runs the
// dialogue itself (the page stops a run at the question it has no answer
// for): no console ever ends so.
constexpr int kExitInputWithdrawn = 6;

// How a run ends early: thrown by fatal_error and input_ended_error, and
// when the input is withdrawn, and caught by the driver, which alone decides
// what becomes of the script. Whoever runs dialogues (the driver, the
// dialogue fuzzer, a test) catches it where the run began.
struct RunEnd {
  int exit_code;
};

// Writes "korvex: TEXT" as one line on the error stream, after what the
// console holds so far, so that a terminal shows the two in their order: the
// one way korvex speaks there.
void report_error(std::string_view text);

// Ends the run for an exit code of 2 to 4: an empty line and the code's
// message on the console, `detail` (which file and why, in English) as one
// line "korvex: detail" on the error stream, then RunEnd.
[[noreturn]] void fatal_error(int exit_code, std::string_view detail);

// Ends the run with exit code 5 when the input is over and the answer a
// question would take, its default `value`, is refused with `refusal`, so
// that asking again could never end: the console's line, one English line on
// the error stream, then RunEnd.
[[noreturn]] void input_ended_error(int value, Refusal refusal);
