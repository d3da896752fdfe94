// text.cc -- every text korvex prints or writes leaves through here, its line
// breaks as CR LF. Numbers are put in with std::to_chars, and each text
// reaches the C library in one write.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <limits>

#include "console/console.h"

Console console;

namespace {

// Characters of the widest int: its sign and digits10 + 1 digits.
constexpr size_t kIntRoom = std::numeric_limits<int>::digits10 + 2;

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

TextOut::TextOut(size_t capacity) { room(capacity); }

void TextOut::add(std::string_view text) {
  // Room for the most it can become: every byte a line break.
  char* out = room(2 * text.size());
  // No cp932 trail byte is 0x0A, so every LF here is a line break. Most texts
  // are one line with its LF at the end: one search and one copy.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (found == nullptr) {
      out = std::copy(at, end, out);
      break;
    }
    const char* const lf = static_cast<const char*>(found);
    out = std::copy(at, lf, out);
    *out++ = '\r';
    *out++ = '\n';
    at = lf + 1;
  }
  used_ = static_cast<size_t>(out - bytes_.get());
}

void TextOut::add_numbers_line(std::string_view head, std::initializer_list<int> numbers,
                               std::string_view tail) {
  // The widest int and its comma for every number.
  const size_t most = head.size() + numbers.size() * kIntRoom + tail.size() + 2;
  char* out = std::copy(head.begin(), head.end(), room(most));
  bool first = true;
  for (const int number : numbers) {
    if (!first) *out++ = ',';
    first = false;
    out = std::to_chars(out, out + kIntRoom, number).ptr;
  }
  out = std::copy(tail.begin(), tail.end(), out);
  *out++ = '\r';
  *out++ = '\n';
  used_ = static_cast<size_t>(out - bytes_.get());
}

void TextOut::write_to(FILE* stream) {
  // A TextOut that never held a byte has no room at all to point at.
  if (used_ > 0) std::fwrite(bytes_.get(), 1, used_, stream);
  used_ = 0;
}

void TextOut::grow(size_t bytes) {
  // Doubled, so that a long text is copied only a few times.
  const size_t capacity = std::max({size_t{256}, 2 * capacity_, used_ + bytes});
  std::unique_ptr<char[]> grown(new char[capacity]);
  std::copy(bytes_.get(), bytes_.get() + used_, grown.get());
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

void put_text(FILE* stream, std::string_view text) {
  // Kept from text to text, so that its room is found once.
  static TextOut out;
  out.add(text);
  out.write_to(stream);
}

void say(std::string_view text) { put_text(console.out, text); }
