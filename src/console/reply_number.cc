// reply_number.cc -- the 16-bit decimal reading of a reply and the no test.
// No text literals here: the fuzzing build compiles this file on its own.
#include <cstdint>

#include "console/replies.h"

int16_t reply_number(std::string_view reply) {
  size_t at = 0;
  while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t')) ++at;
  bool negative = false;
  if (at < reply.size() && (reply[at] == '-' || reply[at] == '+')) {
    negative = reply[at] == '-';
    ++at;
  }
  // Unsigned 16 bits: every step keeps only the low bits, like the old int.
  uint16_t value = 0;
  for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9'; ++at)
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(reply[at] - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

bool reply_is_no(std::string_view reply) {
  return !reply.empty() && (reply[0] == 'N' || reply[0] == 'n');
}
