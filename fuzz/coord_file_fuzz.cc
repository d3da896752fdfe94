// coord_file_fuzz.cc -- any bytes as a coordinate file: the pair count stays
// within what a 500-point path can report, nothing is written past the path,
// and the pairs match a reading written apart from the tool's own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace {

constexpr int kGuardPoints = 16;
constexpr int16_t kGuardValue = 0x5A5A;

// The path as the run holds it, with a guard behind it that a write past the
// capacity would change.
struct GuardedPath {
  PathPoint path[kPathCapacity];
  PathPoint guard[kGuardPoints];
};
GuardedPath buffer;

[[noreturn]] void fail(const char* what, long got, long want) {
  std::fprintf(stderr, "%s: got %ld, expected %ld\n", what, got, want);
  std::abort();
}

// The file's numbers read another way: the text is cleaned first (every CR
// out, cut at the first Ctrl-Z), then cut into numbers with the library's
// string searches.
std::vector<int16_t> expected_numbers(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && data[i] != 0x1A; ++i)
    if (data[i] != '\r') text.push_back(static_cast<char>(data[i]));

  std::vector<int16_t> numbers;
  size_t at = 0;
  for (;;) {
    at = text.find_first_not_of(" \t\n\v\f", at);
    if (at == std::string::npos) break;
    bool negative = false;
    size_t digits = at;
    if (text[at] == '-' || text[at] == '+') {
      negative = text[at] == '-';
      ++digits;
    }
    size_t end = text.find_first_not_of("0123456789", digits);
    if (end == std::string::npos) end = text.size();
    if (end == digits) break;  // a number should begin here and does not
    uint32_t value = 0;
    for (size_t i = digits; i < end; ++i)
      value = (value * 10u + static_cast<uint32_t>(text[i] - '0')) % 65536u;
    if (negative) value = (65536u - value) % 65536u;
    numbers.push_back(static_cast<int16_t>(value < 32768u ? static_cast<int32_t>(value)
                                                          : static_cast<int32_t>(value) - 65536));
    at = end;
  }
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (PathPoint& point : buffer.path) point = {0, 0};
  for (PathPoint& point : buffer.guard) point = {kGuardValue, kGuardValue};

  // fmemopen wants a buffer it may own; the fuzzer's bytes are read-only.
  std::vector<char> bytes(data, data + size);
  FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
  if (file == nullptr) fail("fmemopen", 0, 1);
  const int pairs = read_path_file(file, buffer.path, kPathCapacity);
  std::fclose(file);

  if (pairs < 0 || pairs > kPathCapacity + 1) fail("pair count out of range", pairs, kPathCapacity);
  for (int i = 0; i < kGuardPoints; ++i)
    if (buffer.guard[i].x != kGuardValue || buffer.guard[i].y != kGuardValue)
      fail("written past the path at point", kPathCapacity + i, kPathCapacity - 1);

  const std::vector<int16_t> numbers = expected_numbers(data, size);
  const size_t complete = numbers.size() / 2;
  const int want = complete > static_cast<size_t>(kPathCapacity) ? kPathCapacity + 1
                                                                  : static_cast<int>(complete);
  if (pairs != want) fail("pair count", pairs, want);
  const int filled = pairs > kPathCapacity ? kPathCapacity : pairs;
  for (int i = 0; i < filled; ++i) {
    const size_t at = 2 * static_cast<size_t>(i);
    if (buffer.path[i].x != numbers[at]) fail("x of a pair", buffer.path[i].x, numbers[at]);
    if (buffer.path[i].y != numbers[at + 1]) fail("y of a pair", buffer.path[i].y, numbers[at + 1]);
  }
  return 0;
}
