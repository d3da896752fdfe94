// files.cc -- reading the files the preview takes in, whole and with plain
// words for what went wrong, whatever kind of file the name leads to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "preview/preview.h"

namespace preview {

namespace {

// Closes the descriptor at every way out of the reader.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string cannot_read(const std::string& path, int error_number) {
  return "cannot read " + path + ": " + std::strerror(error_number);
}

}  // namespace

bool read_input_file(const std::string& path, std::string_view what, std::uintmax_t largest,
                     std::string& bytes, std::string& error) {
  // Not blocking on the open: a FIFO that nothing writes to would keep it
  // waiting for ever. Once open, reading blocks as usual, so a pipe that a
  // program is still writing is read to its end.
  Descriptor file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) {
    error = cannot_read(path, errno);
    return false;
  }
  struct stat status;
  if (::fstat(file.fd, &status) != 0) {
    error = cannot_read(path, errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = path + " is a folder, not " + std::string(what);
    return false;
  }
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = cannot_read(path, errno);
    return false;
  }

  // The size a file claims is not trusted (a device claims none): the limit
  // holds for what is read, and one byte past it is enough to refuse.
  auto too_large = [&] {
    error = path + " is not " + std::string(what) + ": it is larger than " +
            std::to_string(largest >> 20) + " MiB";
    return false;
  };
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > largest)
    return too_large();
  try {
    bytes.clear();
    if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<size_t>(status.st_size));
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = cannot_read(path, errno);
        return false;
      }
      if (got == 0) break;
      if (bytes.size() + static_cast<size_t>(got) > largest) return too_large();
      bytes.append(chunk, static_cast<size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    error = "cannot read " + path + ": out of memory";
    return false;
  }
  return true;
}

}  // namespace preview
