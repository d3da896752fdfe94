// int16.h -- 16-bit wrap-around, the arithmetic of every coordinate.
#pragma once

#include <cstdint>

// The low 16 bits of `value` as a signed number, computed without signed
// overflow.
constexpr int16_t wrap16(int value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value)));
}

static_assert(wrap16(32768) == -32768 && wrap16(-32769) == 32767 && wrap16(65535) == -1);
