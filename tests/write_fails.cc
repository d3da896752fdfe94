// write_fails.cc -- a library that tests put before the C library's
// (LD_PRELOAD) to make a write fail half-way, as a disk's error would: the
// first write of more than KORVEX_TEST_WRITE_FAILS_PAST bytes to a regular
// file writes that many and no more, and the write after it fails with EIO.
// Every other write goes through.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

enum class Stage { kWaiting, kCut, kDone };
Stage stage = Stage::kWaiting;

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* const past = std::getenv("KORVEX_TEST_WRITE_FAILS_PAST");
  struct stat status;
  if (past == nullptr || stage == Stage::kDone || fstat(descriptor, &status) != 0 ||
      !S_ISREG(status.st_mode))
    return real(descriptor, bytes, size);
  if (stage == Stage::kCut) {
    stage = Stage::kDone;
    errno = EIO;
    return -1;
  }
  const size_t most = std::strtoul(past, nullptr, 10);
  if (size <= most) return real(descriptor, bytes, size);
  stage = Stage::kCut;
  return real(descriptor, bytes, most);
}
