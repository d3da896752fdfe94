// bytes.h -- reading a stream a byte at a time, as the console and the
// coordinate file are read.
#pragma once

#include <cstdio>

// The next byte of `stream`, or EOF. The run has one thread, so where the C
// library offers it the stream's lock, which getc takes for every byte, is
// left alone.
inline int next_byte(FILE* stream) {
#if defined(_WIN32)
  return std::getc(stream);
#else
  return getc_unlocked(stream);
#endif
}
