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

#ifdef _WIN32

// Writes every byte, going on after a partial write; false with errno set,
// from the system's own error, when a write fails (output_windows.cc: the
// C runtime words a full disk after a partial write by an older error).
bool write_all(int descriptor, const char* data, size_t size);

// The errno value that says what the Windows error `error` says.
int errno_of(unsigned long error);

// `name` in the form Windows' wide calls take at any length: its bytes read
// in the code page of the narrow calls (the ANSI one, cp932 on a Japanese
// Windows), made a full path and given the \\?\ that lifts the limit of 260
// characters (a device such as NUL keeps its own form). Empty, with errno
// set, where it cannot be made: ENAMETOOLONG for a name with a part longer
// than the file system holds, or ENOENT where a folder before that part is
// missing, as Linux says (output_windows.cc).
std::wstring long_form(const std::string& name);

#else

// Writes every byte, going on after an interrupted or partial write; false
// with errno set when a write fails.
inline bool write_all(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(descriptor, data, size);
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

#endif
