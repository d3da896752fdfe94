// text.cc -- every text korvex prints or writes leaves through here, its line
// breaks as CR LF. Numbers are put in with std::to_chars, and each text
// reaches the C library in one write.
#include <cassert>
#include <charconv>
#include <iterator>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "console/console.h"

Console console;

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  std::string text;
  // Room for the pattern and a few numbers: one allocation, not one a growth.
  text.reserve(std::strlen(pattern) + 32);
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

void append_number(std::string& out, int value) {
  char digits[std::numeric_limits<int>::digits10 + 2];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, end.ptr);
}

void append_text(std::string& out, std::string_view text) {
  // No cp932 trail byte is 0x0A, so every LF here is a line break.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
    const char* const line_end = static_cast<const char*>(lf);
    out.append(at, line_end).append("\r\n", 2);
    at = line_end + 1;
  }
  out.append(at, end);
}

void put_text(FILE* stream, std::string_view text) {
  // Kept from text to text, so that its room is found once.
  static std::string converted;
  converted.clear();
  append_text(converted, text);
  std::fwrite(converted.data(), 1, converted.size(), stream);
}

void say(std::string_view text) { put_text(console.out, text); }
