// replies.h -- how a reply is read from the console and taken: as a number
// with its default, a confirmation, or text. The console's streams, its text
// out and the early exits (fatal_error) are in console/console.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

// The most bytes of one reply that are kept: far more than any name the
// system can open (PATH_MAX) or any per-step command.
constexpr size_t kLongestReply = 4096;

// Reads the next line of console input into `reply`, without its line end.
// Every CR is dropped wherever it stands; a Ctrl-Z or a failed read ends the
// input for good; a NUL byte ends the reply although the line is consumed to
// its line feed. False only when the input ended before any byte of this
// line was read (the reply is then empty, and so is every later one). A line
// longer than kLongestReply is read to its end but cut there, and
// `too_long`, when given, says so. A read that fails with ECANCELED (the
// page's way of taking the input away) ends the run (RunEnd).
bool read_reply(std::string& reply, bool* too_long = nullptr);

// Prints the prompt and reads its reply (read_reply's result). Typed at a
// UTF-8 terminal the reply is turned into cp932; a line holding a character
// cp932 has not is refused with kNotInCp932, and one longer than
// kLongestReply with kTooLong, and the prompt shown again.
bool read_answer(std::string_view prompt, std::string& reply);

// Prints the prompt and returns the name as typed, in the bytes the file
// system knows it by: at a UTF-8 terminal it stays UTF-8, as a name given on
// the command line is. One longer than kLongestReply is asked again.
std::string ask_file_name(std::string_view prompt);

// The reply's leading decimal number in 16 bits, wrapping modulo 65536;
// 0 when no digit follows the blanks, tabs and the one optional sign.
int16_t reply_number(std::string_view reply);

// True exactly when the reply's first byte is N or n.
bool reply_is_no(std::string_view reply);

// The three refusals every numeric question shares.
extern const char* const kStrangeValue;          // out of range, or at odds with an earlier answer
extern const char* const kNotMultipleOf8;        // a left edge X
extern const char* const kNotMultipleOf8Less1;   // a right edge X
extern const char* const kNotInCp932;  // a typed character the script cannot hold
extern const char* const kTooLong;     // a reply longer than kLongestReply

// Runs on every reply to a numeric question, the default of an empty reply
// included (`typed` false), and answers nullptr to accept the value or the
// refusal to print before asking again. A check may also record what the
// reply means beyond acceptance: the piece questions store every value, a
// refused one too, and a typed X moves the proposed Y (see pieces.cc).
using Check = std::function<const char*(int16_t value, bool typed)>;

// Asks until `check` accepts and returns the accepted value; an empty reply
// takes `fallback`, the same every time the prompt repeats. When the input
// has ended and the default is refused, the run ends (input_ended_error).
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
