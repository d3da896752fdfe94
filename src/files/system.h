// system.h -- the few descriptor-level steps that reading and writing share,
// within src/files only.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef _WIN32

// Opens `path` with `flags`, never waiting: without O_NONBLOCK the open of a
// FIFO waits until some process opens its other end, which may never happen.
// Once open, reads and writes wait again as usual. -1 with errno on failure.
inline int open_without_waiting(const std::string& path, int flags, int mode = 0666) {
  int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (descriptor >= 0) {
    const int now = fcntl(descriptor, F_GETFL);
    if (now >= 0) fcntl(descriptor, F_SETFL, now & ~O_NONBLOCK);
  }
  return descriptor;
}

// Lets reads and writes on `descriptor` wait, or not.
inline void set_waiting(int descriptor, bool wait) {
  const int now = fcntl(descriptor, F_GETFL);
  if (now >= 0) fcntl(descriptor, F_SETFL, wait ? now & ~O_NONBLOCK : now | O_NONBLOCK);
}

#endif

// Closes the descriptor at every way out of a scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  ~Descriptor() {
#ifdef _WIN32
    if (fd >= 0) _close(fd);
#else
    if (fd >= 0) ::close(fd);
#endif
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Writes every byte, going on after an interrupted or partial write; false
// with errno set when a write fails.
inline bool write_all(int descriptor, const char* data, size_t size) {
  while (size > 0) {
#ifdef _WIN32
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(descriptor, data, chunk);
#else
    const ssize_t n = ::write(descriptor, data, size);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
