// replies.h -- how a reply is read from the console and taken: as a number
// with its default, a confirmation, or text. The console's streams, its text
// out and the early exits (fatal_error) are in console/console.h.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/question.h"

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
// cp932 has not is refused (Refusal::not_in_cp932), and one longer than
// kLongestReply (Refusal::too_long), and the prompt shown again. The ways
// of asking below do the same and tell the listener (events.h) of it.
bool read_answer(std::string_view prompt, std::string& reply);

// The reply's leading decimal number in 16 bits, wrapping modulo 65536;
// 0 when no digit follows the blanks, tabs and the one optional sign.
int16_t reply_number(std::string_view reply);

// True exactly when the reply's first byte is N or n.
bool reply_is_no(std::string_view reply);

// The console's message of a refusal (not of Refusal::none).
const char* refusal_message(Refusal refusal);

// One asking of a numeric question: the table's question with what holds
// when it is asked.
struct Asking {
  const Question& question;
  int piece = 0;  // the piece's number as the prompt shows it (per_piece)
  int16_t fallback = question.fallback;  // what an empty reply takes
  Bounds bounds = question.bounds;       // narrowed by earlier answers
  // A refused value becomes the default of the next asking.
  bool keep_refused = false;
  // Called with each value on the grid before its bounds are tested, for a
  // reply that means more than acceptance (the typed-X rule of pieces.cc).
  std::function<void(int16_t value, bool typed)> on_grid = nullptr;
};

// Asks until a value is on the grid and within the bounds, and returns it.
// When the input has ended and the default is refused, the run ends
// (input_ended_error).
int16_t ask_number(const Asking& asking);

// Prints the question's prompt filled with `values` (or with `shown`, for a
// prompt holding a "%s"), and reads the answer: false only for a no.
bool confirmed(const Question& question, std::span<const int> values,
               std::string_view shown = {});
inline bool confirmed(const Question& question, std::initializer_list<int> values = {}) {
  return confirmed(question, std::span<const int>(values.begin(), values.size()));
}

// Prints the prompt and returns the reply as typed, an empty one included.
std::string ask_text(const Question& question);

// Prints the prompt and returns the name as typed, in the bytes the file
// system knows it by: at a UTF-8 terminal it stays UTF-8, as a name given on
// the command line is. One longer than kLongestReply is asked again.
std::string ask_file_name(const Question& question);
