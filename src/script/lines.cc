// lines.cc -- every script line goes out through here, with its CR LF. The
// lines gather in one buffer and reach the C library in large writes; only
// what has been handed over is in the script's stream, which process exit
// writes out and a Ctrl-C drops.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <iterator>
#include <limits>

#include "console/console.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

// Far above the largest block of lines, far below what a long per-step
// command repeated 500 times would hold.
constexpr size_t kHandOverAt = size_t{1} << 16;

std::string pending;  // written, not yet handed to scene.script_file

void hand_over_when_full() {
  if (pending.size() >= kHandOverAt) hand_over_script();
}

}  // namespace

void write_script(std::string_view text) {
  append_text(pending, text);
  hand_over_when_full();
}

void write_script_numbers(std::string_view head, std::initializer_list<int> numbers,
                          std::string_view tail) {
  // Room for the widest int, its comma, and the short head and tail.
  [[maybe_unused]] constexpr size_t kNumberRoom = std::numeric_limits<int>::digits10 + 3;
  char line[160];
  assert(head.size() + numbers.size() * kNumberRoom + tail.size() + 2 <= sizeof line);
  char* end = line;
  char* const last = std::end(line);
  end = std::copy(head.begin(), head.end(), end);
  bool first = true;
  for (const int number : numbers) {
    if (!first) *end++ = ',';
    first = false;
    end = std::to_chars(end, last, number).ptr;
  }
  end = std::copy(tail.begin(), tail.end(), end);
  *end++ = '\r';
  *end++ = '\n';
  pending.append(line, end);
  hand_over_when_full();
}

void hand_over_script() {
  std::fwrite(pending.data(), 1, pending.size(), scene.script_file);
  pending.clear();
}
