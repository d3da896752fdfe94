// replies.cc -- reading replies from the console and the shared ways of asking.
#include "console/replies.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "console/terminal.h"

const char* const kStrangeValue = "変な値だよ\n";
const char* const kNotMultipleOf8 = "８の倍数になっていないよ\n";
const char* const kNotMultipleOf8Less1 = "８の倍数－１になっていないよ\n";
const char* const kNotInCp932 = "Shift-JISにない文字が入っているよ\n";

const char* const kTooLong = "長すぎるよ（4096バイトまでだよ）\n";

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
      std::fflush(console.out);
      std::fprintf(console.err,
                   "korvex: cannot read the replies: %s; taken as the end of the input\n",
                   std::strerror(error != 0 ? error : EIO));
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

bool read_answer(std::string_view prompt, std::string& reply) {
  for (;;) {
    say(prompt);
    bool too_long = false;
    bool input_open = read_reply(reply, &too_long);
    if (too_long) {
      say(kTooLong);
      continue;
    }
    // CR, LF, Ctrl-Z and NUL are the same single bytes in UTF-8 and cp932
    // and begin no character of either, so read_reply's rules held for the
    // typed text already; what is left is the characters.
    if (!console.typed_utf8 || cp932_from_utf8(reply)) return input_open;
    // Never a silently different byte: the user types it again.
    say(kNotInCp932);
  }
}

std::string ask_file_name(std::string_view prompt) {
  std::string name;
  for (bool too_long = true; too_long;) {
    say(prompt);
    read_reply(name, &too_long);
    if (too_long) say(kTooLong);
  }
  return name;
}

namespace {

int16_t ask(const std::function<std::string(int16_t)>& prompt, int16_t fallback,
            bool refused_becomes_default, const Check& check) {
  std::string reply;
  for (;;) {
    bool input_open = read_answer(prompt(fallback), reply);
    bool typed = !reply.empty();
    int16_t value = typed ? reply_number(reply) : fallback;
    const char* refusal = check(value, typed);
    if (refusal == nullptr) return value;
    say(refusal);
    // With the input over, the next asking would take the same default and
    // meet the same refusal, for ever.
    if (!input_open) input_ended_error(value, refusal);
    if (refused_becomes_default) fallback = value;
  }
}

}  // namespace

int16_t ask_number(std::string_view prompt, int16_t fallback, const Check& check) {
  return ask([prompt](int16_t) { return std::string(prompt); }, fallback, false, check);
}

int16_t ask_number_from(const std::function<std::string(int16_t shown)>& prompt,
                        int16_t current, const Check& check) {
  return ask(prompt, current, true, check);
}

bool confirmed(std::string_view question) {
  std::string reply;
  read_answer(question, reply);
  return !reply_is_no(reply);
}

std::string ask_text(std::string_view prompt) {
  std::string reply;
  read_answer(prompt, reply);
  return reply;
}
