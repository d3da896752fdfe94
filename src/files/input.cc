// input.cc -- opening and reading the files korvex and korvex-preview take
// in, whatever kind of file a name leads to, without waiting for a FIFO.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

#ifdef _WIN32
#include <windows.h>
#endif

FILE* open_to_read(const std::string& name, std::string& failure) {
#ifdef _WIN32
  // In its long form, so that a name of any length opens; a folder, which
  // Windows will not open, fails as reading one fails on Linux.
  const std::wstring path = long_form(name);
  const DWORD kind = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    failure = file_failure("read", name, EISDIR);
    return nullptr;
  }
  FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
  if (file == nullptr) failure = file_failure("open", name, errno);
  return file;
#else
  int descriptor = open_without_waiting(name, O_RDONLY);
  if (descriptor < 0) {
    failure = file_failure("open", name, errno);
    return nullptr;
  }
  struct stat kind;
  int first = EOF;
  if (fstat(descriptor, &kind) == 0 && S_ISFIFO(kind.st_mode)) {
    // One read that cannot wait tells the three cases apart: data (kept for
    // the parser), no data yet from a writer that is there, or no writer.
    set_waiting(descriptor, false);
    unsigned char byte = 0;
    ssize_t n;
    do n = read(descriptor, &byte, 1);
    while (n < 0 && errno == EINTR);
    set_waiting(descriptor, true);
    if (n == 0) {
      close(descriptor);
      failure = "cannot read '" + name + "': nothing writes into it";
      return nullptr;
    }
    if (n == 1) first = byte;
  }
  FILE* file = fdopen(descriptor, "rb");
  if (file == nullptr) {
    failure = file_failure("open", name, errno);
    close(descriptor);
    return nullptr;
  }
  if (first != EOF) std::ungetc(first, file);
  return file;
#endif
}

#ifndef _WIN32

bool read_whole_file(const std::string& path, std::string_view what, std::uintmax_t largest,
                     std::string& bytes, std::string& failure) {
  auto cannot_read = [&](int error) {
    failure = "cannot read " + path + ": " + failure_reason(error);
    return false;
  };
  // Once open, reading waits as usual, so a pipe that a program is still
  // writing is read to its end; one that nothing writes into reads as empty.
  Descriptor file(open_without_waiting(path, O_RDONLY));
  if (file.fd < 0) return cannot_read(errno);
  struct stat status;
  if (fstat(file.fd, &status) != 0) return cannot_read(errno);
  if (S_ISDIR(status.st_mode)) {
    failure = path + " is a folder, not " + std::string(what);
    return false;
  }
  // The size a file claims is not trusted (a device claims none): the limit
  // holds for what is read, and one byte past it is enough to refuse.
  auto too_large = [&] {
    failure = path + " is not " + std::string(what) + ": it is larger than " +
              std::to_string(largest >> 20) + " MiB";
    return false;
  };
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > largest)
    return too_large();
  // A file that korvex or korvex-preview is writing over in place is read
  // once that is done, never half-way; another program's lock held longer
  // than the wait is not this reader's to keep to.
  if (S_ISREG(status.st_mode)) lock_whole(file.fd, true);
  try {
    bytes.clear();
    if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<size_t>(status.st_size));
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = read(file.fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return cannot_read(errno);
      if (got == 0) break;
      if (bytes.size() + static_cast<size_t>(got) > largest) return too_large();
      bytes.append(chunk, static_cast<size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    failure = "cannot read " + path + ": out of memory";
    return false;
  }
  return true;
}

#endif
