// replies.h -- the console of a run: how a reply is read and taken, how texts
// reach the screen, and the ways a run can end early.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// The two console streams. They are stdin and stdout in a run; a test may
// point them at memory streams.
struct Console {
  FILE* in = stdin;    // replies, read byte by byte
  FILE* out = stdout;  // prompts, summaries and messages
  bool ended = false;  // the input is over: every later reply is empty
};
extern Console console;

// Prepares the process's own console: byte-exact streams, Ctrl-C ends the
// run with exit code 1.
void console_start();

// Reads the next line of console input into `reply`, without its line end.
// Every CR is dropped wherever it stands; a Ctrl-Z or a failed read ends the
// input for good; a NUL byte ends the reply although the line is consumed to
// its line feed. False only when the input ended before anything of this
// line was stored (the reply is then empty, and so is every later one).
bool read_reply(std::string& reply);

// The reply's leading decimal number in 16 bits, wrapping modulo 65536;
// 0 when no digit follows the blanks, tabs and the one optional sign.
int16_t reply_number(std::string_view reply);

// True exactly when the reply's first byte is N or n.
bool reply_is_no(std::string_view reply);

// The three refusals every numeric question shares.
extern const char* const kStrangeValue;          // out of range, or at odds with an earlier answer
extern const char* const kNotMultipleOf8;        // a left edge X
extern const char* const kNotMultipleOf8Less1;   // a right edge X

// printf into a string; only numbers and whole texts are filled in.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

// Writes `text` to `stream`, every "\n" as CR LF.
void put_text(FILE* stream, std::string_view text);

// Prints `text` on the console, every "\n" as CR LF.
void say(std::string_view text);

// Accepts a value (nullptr) or names the refusal to print before asking
// again. `typed` is false when the value is the default of an empty reply.
using Check = std::function<const char*(int16_t value, bool typed)>;

// Asks until `check` accepts and returns the accepted value; an empty reply
// takes `fallback`, the same every time the prompt repeats.
int16_t ask_number(std::string_view prompt, int16_t fallback, const Check& check);

// As ask_number, but the default is the question's current value: `prompt`
// renders the prompt around the default it shows, and a refused value becomes
// the default of the next asking.
int16_t ask_number_from(const std::function<std::string(int16_t shown)>& prompt,
                        int16_t current, const Check& check);

// Prints the summary and question and reads the answer: false only for a no.
bool confirmed(std::string_view question);

// Prints the prompt and returns the reply as typed, an empty one included.
std::string ask_text(std::string_view prompt);

// Ends the run for fatal code 0 (coordinate file missing), 1 (script cannot
// be written) or 2 (coordinates wrong): the message, every stream closed,
// exit code code + 2. What the script holds stays on disk.
[[noreturn]] void fatal_error(int code);

// Ends the run with exit code 5 when the input is over and the answer a
// question would take is refused, so that asking again could never end.
[[noreturn]] void input_ended_error();

// Runs the whole dialogue and writes the script named by argv[1] or typed.
int run_korvex(int argc, char** argv);
