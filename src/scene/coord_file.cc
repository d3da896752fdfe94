// coord_file.cc -- reading the pairs of a coordinate file, byte by byte.
// No text literals here: the fuzzing build compiles this file on its own.
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "scene/scene.h"

namespace {

constexpr int kCtrlZ = 0x1A;

// The file's bytes with every CR left out; a Ctrl-Z ends the data wherever it
// stands, as the end of the file does.
class Bytes {
 public:
  explicit Bytes(FILE* file) : file_(file) {}

  int peek() {
    if (!has_next_) {
      next_ = fetch();
      has_next_ = true;
    }
    return next_;
  }
  void take() { has_next_ = false; }

 private:
  int fetch() {
    if (ended_) return EOF;
    int byte;
    do byte = next_byte(file_);
    while (byte == '\r');
    if (byte == EOF || byte == kCtrlZ) {
      ended_ = true;
      return EOF;
    }
    return byte;
  }

  FILE* file_;
  int next_ = EOF;
  bool has_next_ = false;
  bool ended_ = false;
};

bool is_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f';
}
bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Reads one number: white space, an optional sign directly before the digits,
// the digits. False where a number should begin and does not; the data ends.
bool read_number(Bytes& bytes, int16_t& number) {
  while (is_space(bytes.peek())) bytes.take();
  bool negative = false;
  if (bytes.peek() == '-' || bytes.peek() == '+') {
    negative = bytes.peek() == '-';
    bytes.take();
    if (!is_digit(bytes.peek())) return false;
  }
  if (!is_digit(bytes.peek())) return false;
  uint16_t value = 0;
  for (; is_digit(bytes.peek()); bytes.take())
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(bytes.peek() - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  number = static_cast<int16_t>(value);
  return true;
}

}  // namespace

int read_path_file(FILE* file, PathPoint* path, int capacity) {
  Bytes bytes(file);
  int pairs = 0;
  for (;;) {
    int16_t x = 0;
    int16_t y = 0;
    if (!read_number(bytes, x) || !read_number(bytes, y)) return pairs;
    if (pairs == capacity) return capacity + 1;
    path[pairs++] = {x, y};
  }
}

std::string path_file_text(const PathPoint* path, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += std::to_string(path[i].x);
    text += ' ';
    text += std::to_string(path[i].y);
    text += "\r\n";
  }
  return text;
}
