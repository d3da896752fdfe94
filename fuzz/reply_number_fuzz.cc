// reply_number_fuzz.cc -- any bytes as one reply: the number read from it and
// the no test, each against a reading written apart from the tool's own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/replies.h"

namespace {

// The 16-bit value the reply begins with, found another way: the digit run is
// cut out first and its digits weighed by powers of ten from the right, each
// term kept modulo 65536 in 32-bit arithmetic.
int32_t expected_number(std::string_view reply) {
  const size_t start = reply.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  std::string_view rest = reply.substr(start);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::string_view digits = rest.substr(0, rest.find_first_not_of("0123456789"));
  uint32_t sum = 0;
  uint32_t weight = 1;
  for (size_t i = digits.size(); i-- > 0;) {
    sum = (sum + static_cast<uint32_t>(digits[i] - '0') * weight) % 65536u;
    weight = weight * 10u % 65536u;
  }
  if (negative) sum = (65536u - sum) % 65536u;
  return sum < 32768u ? static_cast<int32_t>(sum) : static_cast<int32_t>(sum) - 65536;
}

bool expected_no(std::string_view reply) {
  // Setting bit 5 folds N (0x4E) onto n (0x6E) and nothing else onto n.
  return !reply.empty() && (static_cast<unsigned char>(reply.front()) | 0x20u) == 'n';
}

void fail(const char* what, long got, long want) {
  std::fprintf(stderr, "%s: got %ld, expected %ld\n", what, got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  const int16_t number = reply_number(reply);
  const int32_t want = expected_number(reply);
  if (number != want) fail("reply_number", number, want);

  // What "%d" prints for a value must read back as that value.
  const std::string printed = std::to_string(number);
  if (reply_number(printed) != number) fail("reply_number of its own %d", reply_number(printed), number);

  const bool no = reply_is_no(reply);
  if (no != expected_no(reply)) fail("reply_is_no", no, !no);
  return 0;
}
