// output.cc -- the file the GIF is written to: under a temporary name beside
// its final one, put in place only when it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "preview/preview.h"

namespace preview {

namespace {

// The temporary file being written, for a signal that ends the run to take
// away: written before it is marked present, read only by the handler.
char unfinished_path[4096];
volatile std::sig_atomic_t unfinished_present = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_unfinished_and_end(int signal_number) {
  if (unfinished_present) ::unlink(unfinished_path);
  // Raised again with the default action, the signal ends the program as it
  // would have without this handler, once the handler returns and unblocks
  // it. (Not SA_RESETHAND: a second signal sent at once, as timeout(1) does,
  // could then end the program before the handler runs.)
  std::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void mark_unfinished(const std::string& path) {
  if (path.size() >= sizeof unfinished_path) return;  // a name no file system takes
  std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
  unfinished_present = 1;
}

void unmark_unfinished() { unfinished_present = 0; }

std::string folder_and(const std::string& path, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? name : (folder / name).string();
}

// A new file beside `path`, named after it and this process, created with the
// usual mode under the umask; -1 with errno when the folder takes none.
int create_beside(const std::string& path, std::string& temporary) {
  const std::string base = std::filesystem::path(path).filename().string();
  const std::string stem = folder_and(path, base + ".part-" + std::to_string(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A killed run of a process with the same number may have left one.
    temporary = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void remove_unfinished_output_on_signals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A signal that the caller ignores (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
      continue;
    action.sa_handler = remove_unfinished_and_end;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, std::string& error) {
  abandon();
  path_ = path;
  written_ = 0;
  error_number_ = 0;

  // A link to a regular file stays a link: the file it leads to is replaced.
  std::string target = path;
  struct stat status;
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && S_ISREG(status.st_mode)) {
    std::error_code code;
    const std::filesystem::path real = std::filesystem::canonical(path, code);
    if (!code) target = real.string();
  }

  int fd = -1;
  if (!exists || S_ISREG(status.st_mode)) fd = create_beside(target, temporary_);
  if (fd >= 0) {
    mark_unfinished(temporary_);
  } else {
    // A device, a FIFO, or a folder that takes no new file: written in
    // place. Not blocking on the open: a FIFO that no program reads would
    // keep it waiting for ever.
    temporary_.clear();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                0666);
    if (fd < 0) {
      error = "cannot create " + path + ": " +
              (errno == ENXIO ? std::string("it is a FIFO that no program reads")
                              : std::strerror(errno));
      return false;
    }
    struct stat opened;
    in_place_regular_ = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  target_ = target;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    ::close(fd);
    abandon();
    return false;
  }
  // giflib hands over blocks of 255 bytes: a few large writes instead.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
  if (file_ == nullptr) return false;
  if (std::fwrite(bytes, 1, size, file_) != size) {
    error_number_ = errno;
    return false;
  }
  written_ += size;
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (file_ == nullptr) {
    error = "cannot write " + path_ + ": it is not open";
    return false;
  }
  // On the disk whole before it takes the name, so that the name never holds
  // a part of it, even after the machine stops.
  int failure = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    failure = error_number_ != 0 ? error_number_ : errno;
  else if (!temporary_.empty() && ::fsync(::fileno(file_)) != 0)
    failure = errno;
  if (std::fclose(file_) != 0 && failure == 0) failure = errno;
  file_ = nullptr;
  if (failure == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = "cannot put " + path_ + " in place: " + std::strerror(errno);
    abandon();
    return false;
  }
  if (failure != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(failure);
    abandon();
    return false;
  }
  unmark_unfinished();
  temporary_.clear();
  in_place_regular_ = false;
  return true;
}

void OutputFile::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // Half a GIF is no use; but only a file of ours goes, never a device.
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    unmark_unfinished();
  } else if (in_place_regular_) {
    ::unlink(path_.c_str());
  }
  temporary_.clear();
  in_place_regular_ = false;
}

}  // namespace preview
