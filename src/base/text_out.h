// text_out.h -- text on its way out, gathered with every line break as CR LF
// and handed on in one piece: the console's texts and the script's lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>

// Characters of the widest int: its sign and digits10 + 1 digits.
constexpr std::size_t kIntRoom = std::numeric_limits<int>::digits10 + 2;

// Text on its way to a stream: gathered here with every "\n" as CR LF, and
// handed to the C library in one write.
class TextOut {
 public:
  // Room for `capacity` bytes is taken at once; more is found when needed.
  explicit TextOut(std::size_t capacity = 0);
  // Adds `text`, every "\n" as CR LF.
  void add(std::string_view text);
  // Adds one line of numbers: `head`, the numbers in decimal apart by commas,
  // `tail` and CR LF. Head and tail are short, as in "G:Display(" and ");".
  void add_numbers_line(std::string_view head, std::initializer_list<int> numbers,
                        std::string_view tail);
  std::size_t size() const { return used_; }
  // What is gathered, until the next add or clear.
  std::string_view view() const { return {bytes_.get(), used_}; }
  void clear() { used_ = 0; }
  // Writes everything gathered to `stream` in one write, and starts empty.
  void write_to(FILE* stream);

 private:
  // Where the next `bytes` bytes at most may go.
  char* room(std::size_t bytes) {
    if (capacity_ - used_ < bytes) grow(bytes);
    return bytes_.get() + used_;
  }
  void grow(std::size_t bytes);

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};
