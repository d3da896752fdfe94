// text_out.cc -- every text korvex prints or writes gathers here, its line
// breaks as CR LF and its numbers put in with std::to_chars, and reaches the
// C library in one write.
#include "base/text_out.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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
