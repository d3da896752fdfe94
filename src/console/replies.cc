// replies.cc -- reading replies from the console and the shared ways of asking.
#include "console/replies.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "console/events.h"
#include "console/terminal.h"
#include "files/files.h"

const char* refusal_message(Refusal refusal) {
  switch (refusal) {
    case Refusal::not_multiple_of_8:
      return "８の倍数になっていないよ\n";
    case Refusal::not_multiple_of_8_less1:
      return "８の倍数－１になっていないよ\n";
    case Refusal::not_in_cp932:
      return "Shift-JISにない文字が入っているよ\n";
    case Refusal::too_long:
      return "長すぎるよ（4096バイトまでだよ）\n";
    case Refusal::none:
    case Refusal::out_of_range:
      break;
  }
  return "変な値だよ\n";
}

bool read_reply(std::string& reply, bool* too_long) {
  reply.clear();
  if (too_long != nullptr) *too_long = false;
  // The prompt must be on the screen before we wait for its answer, unless
  // nobody can be waiting (console_start says when): then the console text
  // goes out in large writes, as it does at every end of the run.
  if (console.answered_live) std::fflush(console.out);
  // Past a NUL, which ends the reply for every use, or past the longest reply
  // kept, the rest of the line is read but not stored: an input of NULs
  // without end must not fill the memory.
  bool storing = true;
  bool stored = false;
  while (!console.ended) {
    int byte = next_byte(console.in);
    if (byte == EOF && std::ferror(console.in)) {
      const int error = errno;
      if (error == ECANCELED) throw RunEnd{kExitInputWithdrawn};  // no system read fails so; the page does
      // A read that fails (standard input a folder, a disk's error) ends the
      // input as its end does, and the error stream says why.
      report_error("cannot read the replies: " + failure_reason(error) +
                   "; taken as the end of the input");
    }
    if (byte == EOF || byte == 0x1A) {
      console.ended = true;
      break;
    }
    if (byte == '\r') continue;  // dropped anywhere, not only before LF
    if (byte == '\n') return true;
    stored = true;
    if (!storing) continue;
    if (byte == 0) {
      storing = false;
    } else if (reply.size() == kLongestReply) {
      storing = false;
      if (too_long != nullptr) *too_long = true;
    } else {
      reply.push_back(static_cast<char>(byte));
    }
  }
  // The end of the input ended this reply: it still counts when it held a
  // byte, so a last line without its line feed is an ordinary reply.
  return stored;
}

namespace {

// The question asked last, for an early end's record.
const char* asked_last = nullptr;

// What the record of one asking tells beyond the question: the number's
// default and bounds, or the values a confirmation quotes.
struct Told {
  const Question& question;
  const Asking* asking = nullptr;
  std::span<const int> values = {};
};

void tell_asked(const Told& told, std::string_view prompt, int16_t fallback) {
  asked_last = told.question.id;
  if (!listened()) return;
  Record record("asked");
  record.word("id", told.question.id).word("kind", kind_name(told.question.kind));
  if (told.asking != nullptr) {
    if (told.question.per_piece) record.number("piece", told.asking->piece);
    record.number("default", fallback)
        .number("min", told.asking->bounds.min)
        .number("max", told.asking->bounds.max)
        .word("grid", grid_name(told.asking->bounds.grid));
  }
  if (told.question.kind == ReplyKind::yes_no) record.numbers("values", told.values);
  // The prompt is what the console shows next, each LF as CR LF: where it
  // stands there, rather than its hundreds of bytes once more.
  const auto breaks = std::count(prompt.begin(), prompt.end(), '\n');
  record.number("prompt-at", static_cast<int>(console.said))
      .number("prompt-bytes", static_cast<int>(prompt.size() + static_cast<size_t>(breaks)));
  tell(record);
}

void tell_refused(const Told& told, Refusal refusal, std::string_view reply,
                  const int16_t* value = nullptr) {
  if (!listened()) return;
  Record record("refused");
  record.word("id", told.question.id);
  if (told.asking != nullptr && told.question.per_piece)
    record.number("piece", told.asking->piece);
  record.word("reason", refusal_name(refusal)).bytes("reply", reply);
  if (value != nullptr) record.number("value", *value);
  tell(record);
}

// The start of the record of a reply taken, to which its kind adds the
// value.
Record taken(const Told& told) {
  Record record("taken");
  record.word("id", told.question.id);
  if (told.asking != nullptr && told.question.per_piece)
    record.number("piece", told.asking->piece);
  return record;
}

bool read_told_answer(const Told* told, std::string_view prompt, std::string& reply,
                      int16_t fallback = 0) {
  for (;;) {
    if (told != nullptr) tell_asked(*told, prompt, fallback);
    say(prompt);
    bool too_long = false;
    bool input_open = read_reply(reply, &too_long);
    if (too_long) {
      if (told != nullptr) tell_refused(*told, Refusal::too_long, reply);
      say(refusal_message(Refusal::too_long));
      continue;
    }
    // CR, LF, Ctrl-Z and NUL are the same single bytes in UTF-8 and cp932
    // and begin no character of either, so read_reply's rules held for the
    // typed text already; what is left is the characters.
    if (!console.typed_utf8 || cp932_from_utf8(reply)) return input_open;
    // Never a silently different byte: the user types it again.
    if (told != nullptr) tell_refused(*told, Refusal::not_in_cp932, reply);
    say(refusal_message(Refusal::not_in_cp932));
  }
}

// The pattern with each "%d" and "%s" in turn replaced by the next of
// `args`; the patterns are the table's own, and hold no other "%".
std::string filled(const char* pattern, std::span<const std::string> args) {
  std::string text;
  size_t next = 0;
  // The text between two fields goes in whole: the page's dialogue asks
  // hundreds of questions a run, each a prompt of hundreds of bytes.
  const char* plain = pattern;
  for (const char* at = pattern; *at != '\0'; ++at) {
    if (at[0] == '%' && (at[1] == 'd' || at[1] == 's') && next < args.size()) {
      text.append(plain, static_cast<size_t>(at - plain));
      text += args[next++];
      plain = ++at + 1;
    }
  }
  return text.append(plain);
}

// A default as the prompt shows it: in decimal, or in full-width digits.
std::string shown_default(const Question& question, int16_t value) {
  std::string digits = std::to_string(value);
  if (!question.full_width_default) return digits;
  static const char* const kWide[] = {"０", "１", "２", "３", "４",
                                      "５", "６", "７", "８", "９"};
  std::string wide;
  for (const char c : digits) wide += c == '-' ? "－" : kWide[c - '0'];
  return wide;
}

std::string number_prompt(const Asking& asking, int16_t fallback) {
  std::vector<std::string> args;
  if (asking.question.per_piece) args.push_back(std::to_string(asking.piece));
  args.push_back(shown_default(asking.question, fallback));
  return filled(asking.question.prompt, args);
}

// The rule of the grid and the bounds, in the order the console has always
// tested them: the grid first, by the value's bits, so that -8 is on it and
// falls to the bounds after.
Refusal off_grid(int16_t value, Grid grid) {
  if (grid == Grid::left_edge && (value & 7) != 0) return Refusal::not_multiple_of_8;
  if (grid == Grid::right_edge && (value & 7) != 7) return Refusal::not_multiple_of_8_less1;
  return Refusal::none;
}

}  // namespace

const char* last_asked() { return asked_last; }

bool read_answer(std::string_view prompt, std::string& reply) {
  return read_told_answer(nullptr, prompt, reply);
}

std::string ask_file_name(const Question& question) {
  const Told told{question};
  std::string name;
  for (bool too_long = true; too_long;) {
    tell_asked(told, question.prompt, 0);
    say(question.prompt);
    read_reply(name, &too_long);
    if (too_long) {
      tell_refused(told, Refusal::too_long, name);
      say(refusal_message(Refusal::too_long));
    }
  }
  if (listened()) {
    Record record = taken(told);
    tell(record.bytes("text", name));
  }
  return name;
}

int16_t ask_number(const Asking& asking) {
  const Told told{asking.question, &asking};
  int16_t fallback = asking.fallback;
  std::string reply;
  for (;;) {
    bool input_open = read_told_answer(&told, number_prompt(asking, fallback), reply, fallback);
    bool typed = !reply.empty();
    int16_t value = typed ? reply_number(reply) : fallback;
    Refusal refusal = off_grid(value, asking.bounds.grid);
    if (refusal == Refusal::none) {
      if (asking.on_grid) asking.on_grid(value, typed);
      if (value < asking.bounds.min || value > asking.bounds.max) refusal = Refusal::out_of_range;
    }
    if (refusal == Refusal::none) {
      if (listened()) {
        Record record = taken(told);
        tell(record.number("value", value).flag("typed", typed));
      }
      return value;
    }
    tell_refused(told, refusal, reply, &value);
    say(refusal_message(refusal));
    // With the input over, the next asking would take the same default and
    // meet the same refusal, for ever.
    if (!input_open) input_ended_error(value, refusal);
    if (asking.keep_refused) fallback = value;
  }
}

bool confirmed(const Question& question, std::span<const int> values, std::string_view shown) {
  std::vector<std::string> args;
  if (!shown.empty()) args.emplace_back(shown);
  for (const int value : values) args.push_back(std::to_string(value));
  const Told told{question, nullptr, values};
  std::string reply;
  read_told_answer(&told, filled(question.prompt, args), reply);
  const bool yes = !reply_is_no(reply);
  if (listened()) {
    Record record = taken(told);
    tell(record.flag("yes", yes));
  }
  return yes;
}

std::string ask_text(const Question& question) {
  const Told told{question};
  std::string reply;
  read_told_answer(&told, question.prompt, reply);
  if (listened()) {
    Record record = taken(told);
    tell(record.bytes("text", reply));
  }
  return reply;
}
