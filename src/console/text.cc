// text.cc -- the console's texts: patterns filled in without printf, and
// every text printed in one write, its line breaks as CR LF (TextOut).
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "base/text_out.h"
#include "console/console.h"

Console console;

namespace {

void append_number(std::string& out, int value) {
  char digits[kIntRoom];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

}  // namespace

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // Kept from call to call, so that its room is found once; what is returned
  // is one copy of it.
  static std::string text;
  text.clear();
  for (const char* at = pattern;;) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) {
      text += at;
      break;
    }
    text.append(at, percent);
    switch (percent[1]) {
      case 'd':
        append_number(text, va_arg(args, int));
        break;
      case 's':
        text += va_arg(args, const char*);
        break;
      default:
        // The patterns are the program's own, and hold nothing else.
        assert(percent[1] == '%');
        text += '%';
        break;
    }
    at = percent + 2;
  }
  va_end(args);
  return text;
}

void put_text(FILE* stream, std::string_view text) {
  // Kept from text to text, so that its room is found once.
  static TextOut out;
  out.add(text);
  if (stream == console.out) console.said += out.size();
  out.write_to(stream);
}

void say(std::string_view text) { put_text(console.out, text); }
