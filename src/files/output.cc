// output.cc -- an output file put in place only when it is complete, and the
// signals that take its temporary away; the POSIX and the Windows calls for
// it side by side.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "files/system.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Bytes gathered before a write: few large writes, whatever the caller hands
// over (giflib hands over blocks of 255 bytes).
constexpr size_t kWriteAt = size_t{64} << 10;

// --- The temporary, for a signal to take away ---------------------------------

// Its path and descriptor, written before it is marked present and read only
// by remove_unfinished_output, which may neither allocate nor lock.
char unfinished_path[4096 + 64];
volatile std::sig_atomic_t unfinished_present = 0;
volatile int unfinished_descriptor = -1;

void mark_unfinished(const std::string& path, int descriptor) {
  if (path.size() >= sizeof unfinished_path) return;  // never: the open would have failed
  std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
  unfinished_descriptor = descriptor;
  unfinished_present = 1;
}

void unmark_unfinished() {
  unfinished_present = 0;
  unfinished_descriptor = -1;
}

#ifdef _WIN32

// Windows delivers its break on a thread of its own and has no signal mask.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {}
};

#else

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
int interrupt_exit = -1;  // SIGINT's exit code, or -1: SIGINT ends as the signal

// No ending signal between the steps of a scope (a temporary made and marked,
// renamed and unmarked, an earlier file overwritten): one that comes waits
// for the end of the scope.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &earlier_);
  }
  ~EndingSignalsHeld() {
    const int error = errno;
    sigprocmask(SIG_SETMASK, &earlier_, nullptr);
    errno = error;
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t earlier_;
};

extern "C" void on_ending_signal(int signal_number) {
  remove_unfinished_output();
  if (signal_number == SIGINT && interrupt_exit >= 0) _exit(interrupt_exit);
  // Raised again with the default action, the signal ends the program as it
  // would have without this handler once the handler returns and unblocks it.
  // (Not SA_RESETHAND: a second signal sent at once, as timeout(1) does,
  // could then end the program before the handler has run.)
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

#endif

// --- Names and kinds ----------------------------------------------------------

// The folder part of a path, with its separator: "" for a bare name.
std::string folder_of(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\:");
#else
  const size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

int create_new(const std::string& path) {
#ifdef _WIN32
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  // 0666 under the umask: the mode of any new file a user makes.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
#endif
}

// Creates the temporary file beside `target` and marks it for the signals;
// the descriptor, or -1 with errno set. Its name is ".NAME-PID.tmp", which
// says what it is for; where that is too long for the system (a name near
// the length limit), ".PID.tmp". A number is added where a killed run of a
// process with the same number left one behind.
int create_beside(const std::string& target, std::string& temporary) {
  const std::string folder = folder_of(target);
  const std::string base = target.substr(folder.size());
  const std::string pid = std::to_string(process_id());
  for (const bool named : {true, false}) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary = folder;
      temporary += '.';
      if (named) {
        temporary += base;
        temporary += '-';
      }
      temporary += pid;
      if (attempt > 0) {
        temporary += '-';
        temporary += std::to_string(attempt);
      }
      temporary += ".tmp";
      int descriptor;
      {
        EndingSignalsHeld held;  // no signal between making the file and marking it
        descriptor = create_new(temporary);
        if (descriptor >= 0) mark_unfinished(temporary, descriptor);
      }
      if (descriptor >= 0) return descriptor;
      if (errno != EEXIST) break;  // the short name may still be made
    }
  }
  temporary.clear();
  return -1;
}

#ifdef _WIN32

// Whether the file has more names than one (hard links), which must all go
// on showing it.
bool more_names(const std::string& name) {
  HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool more = GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1;
  CloseHandle(file);
  return more;
}

#else

// Where a symbolic link leads, followed link by link: the file a rename must
// replace for the link to stay. The name itself when it is no link or the
// chain cannot be read.
std::string link_target(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string to(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), to.data(), to.size());
    if (length < 0 || static_cast<size_t>(length) >= to.size()) return name;
    to.resize(static_cast<size_t>(length));
    path = to.starts_with('/') ? to : folder_of(path) + to;
  }
  return name;
}

// The user this process acts as. The WebAssembly runtime has no user (its
// geteuid, where it has one, says 0); under Node.js the owner of /proc/self
// is the one the system sees.
uid_t effective_user() {
#ifdef __EMSCRIPTEN__
  struct stat self;
  return stat("/proc/self", &self) == 0 ? self.st_uid : 0;
#else
  return geteuid();
#endif
}

// A folder whose files only their owners (and the folder's) may rename or
// remove, as the system's temporary folder is; `status` is the folder's.
bool sticky(const std::string& folder, struct stat& status) {
  return stat(folder.empty() ? "." : folder.c_str(), &status) == 0 &&
         (status.st_mode & S_ISVTX) != 0;
}

// A link another user planted in a folder that everybody may write, to make
// someone else's run overwrite a file of theirs: refused, as the system's
// protected_symlinks refuses to follow it on an open.
bool planted_link(const std::string& name, const struct stat& link) {
  struct stat folder;
  return sticky(folder_of(name), folder) && (folder.st_mode & S_IWOTH) != 0 &&
         link.st_uid != effective_user() && link.st_uid != folder.st_uid;
}

// Whether this user may replace `target` by renaming over it: in a sticky
// folder only the file's owner, the folder's and root may.
bool may_rename_over(const std::string& target, const struct stat& file) {
  struct stat folder;
  const uid_t user = effective_user();
  return !sticky(folder_of(target), folder) || user == 0 || user == file.st_uid ||
         user == folder.st_uid;
}

// Takes (F_WRLCK, waiting for another holder) or gives back (F_UNLCK) the
// lock on the whole file; false where the file system has no locks.
bool lock_whole(int descriptor, short type) {
  struct flock whole;
  std::memset(&whole, 0, sizeof whole);
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  int done;
  do done = fcntl(descriptor, type == F_UNLCK ? F_SETLK : F_SETLKW, &whole);
  while (done != 0 && errno == EINTR);
  return done == 0;
}

// Room for `size` bytes in the file, found before a byte of it changes, so
// that a full disk refuses the output before it has touched an earlier file.
// True where the file system cannot say in advance.
bool reserve(int descriptor, std::uintmax_t size) {
#ifdef __linux__
  if (size == 0) return true;
  if (fallocate(descriptor, 0, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EFBIG && errno != EDQUOT;
#else
  (void)descriptor;
  (void)size;
  return true;
#endif
}

#endif

}  // namespace

// --- OutputFile -----------------------------------------------------------------

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& name, std::string& failure) {
  abandon();
  name_ = name;
  target_ = name;
  written_ = 0;
  error_number_ = 0;
  replaces_earlier_ = false;
  created_in_place_ = false;
#ifdef _WIN32
  struct _stat earlier;
  const bool exists = _stat(name.c_str(), &earlier) == 0;
  if (exists && (earlier.st_mode & _S_IFREG) == 0) {
    // A device such as NUL or CON, written straight through.
    descriptor_ = _open(name.c_str(), _O_WRONLY | _O_BINARY);
    if (descriptor_ < 0) {
      failure = file_failure("create", name, errno);
      return false;
    }
    mode_ = Mode::kStream;
    return true;
  }
  replaces_earlier_ = exists;
  // A read-only file is refused, as it always was.
  if (exists && _access(name.c_str(), 2) != 0) {
    failure = file_failure("create", name, errno);
    return false;
  }
#else
  struct stat link;
  const bool is_link = lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (is_link && planted_link(name, link)) {
    failure = "cannot create '" + name +
              "': it is a symbolic link that another user made in a folder everybody may write";
    return false;
  }
  struct stat earlier;
  const bool exists = stat(name.c_str(), &earlier) == 0;
  if (exists && !S_ISREG(earlier.st_mode)) {
    // A device, a FIFO some process reads: straight through, as it goes. A
    // FIFO that nothing reads fails at once rather than wait for a reader.
    descriptor_ = open_without_waiting(name, O_WRONLY);
    if (descriptor_ < 0) {
      failure = errno == ENXIO && S_ISFIFO(earlier.st_mode)
                    ? "cannot create '" + name + "': it is a FIFO that nothing reads"
                    : file_failure("create", name, errno);
      return false;
    }
    mode_ = Mode::kStream;
    return true;
  }
  // Through a link, the file it leads to is replaced and the link stays.
  if (is_link) target_ = link_target(name);
  replaces_earlier_ = exists;
  if (exists && access(name.c_str(), W_OK) != 0) {
    // A file this user may not write is refused, as it always was.
    failure = file_failure("create", name, errno);
    return false;
  }
  bool beside = !exists || (earlier.st_nlink == 1 && may_rename_over(target_, earlier));
#endif
#ifdef _WIN32
  bool beside = !exists || !more_names(name);
#endif
  if (beside) {
    const int descriptor = create_beside(target_, temporary_);
    if (descriptor >= 0) {
#ifndef _WIN32
      if (exists) {
        // Owner first: a change of owner may clear the set-ID bits.
        [[maybe_unused]] int owned = fchown(descriptor, earlier.st_uid, earlier.st_gid);
        fchmod(descriptor, earlier.st_mode & 07777);
      }
#endif
      descriptor_ = descriptor;
      mode_ = Mode::kTemporary;
      return true;
    }
  }
  // In place: opened now, so that a name that cannot be written is refused
  // before anything else happens, but not cut short before the end.
#ifdef _WIN32
  descriptor_ = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  descriptor_ = open_without_waiting(name, O_WRONLY | O_CREAT);
#endif
  if (descriptor_ < 0) {
    failure = file_failure("create", name, errno);
    return false;
  }
  created_in_place_ = !exists;
  mode_ = Mode::kInPlace;
  return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
  if (mode_ == Mode::kClosed || error_number_ != 0) return false;
  try {
    buffer_.append(static_cast<const char*>(bytes), size);
  } catch (const std::bad_alloc&) {
    error_number_ = ENOMEM;
    return false;
  }
  written_ += size;
  return mode_ == Mode::kInPlace || buffer_.size() < kWriteAt || flush_buffer();
}

bool OutputFile::flush_buffer() {
  if (error_number_ == 0 && !write_all(descriptor_, buffer_.data(), buffer_.size()))
    error_number_ = errno != 0 ? errno : EIO;
  buffer_.clear();
  return error_number_ == 0;
}

void OutputFile::close_descriptor() {
  if (descriptor_ < 0) return;
#ifdef _WIN32
  if (_close(descriptor_) != 0 && error_number_ == 0) error_number_ = errno;
#else
  if (::close(descriptor_) != 0 && error_number_ == 0) error_number_ = errno;
#endif
  descriptor_ = -1;
}

bool OutputFile::commit(std::string& failure) {
  switch (mode_) {
    case Mode::kClosed:
      failure = "cannot write '" + name_ + "': it is not open";
      return false;
    case Mode::kStream:
      flush_buffer();
      close_descriptor();
      mode_ = Mode::kClosed;
      if (error_number_ != 0) {
        failure = file_failure("write", name_, error_number_);
        return false;
      }
      return true;
    case Mode::kInPlace:
      return write_in_place(failure);
    case Mode::kTemporary:
      return place_temporary(failure);
  }
  return false;
}

bool OutputFile::place_temporary(std::string& failure) {
  flush_buffer();
  // On the disk whole before it takes the name, so that the name never holds
  // a part of it, even after the machine stops.
#ifdef _WIN32
  if (error_number_ == 0 && _commit(descriptor_) != 0) error_number_ = errno;
#else
  if (error_number_ == 0 && fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS)
    error_number_ = errno;
#endif
  close_descriptor();
  if (error_number_ != 0) {
    // A write that failed (a full disk, a size limit) never reaches the
    // name: the earlier file stays.
    failure = file_failure("write", name_, error_number_);
    abandon();
    return false;
  }
  bool moved;
  {
    EndingSignalsHeld held;  // the name holds the new file once it is unmarked
#ifdef _WIN32
    // A file being renamed is open no more; the break must not close it.
    unfinished_descriptor = -1;
    moved = MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    moved = std::rename(temporary_.c_str(), target_.c_str()) == 0;
#endif
    if (moved) unmark_unfinished();
  }
  if (moved) {
    temporary_.clear();
    mode_ = Mode::kClosed;
    return true;
  }
  // The rename fails where the name is near the system's length limit, say:
  // the complete output goes in place instead, never under a hidden name.
  const int rename_error = errno;
  buffer_.clear();
  bool read_back = false;
  {
#ifdef _WIN32
    Descriptor temporary(_open(temporary_.c_str(), _O_RDONLY | _O_BINARY));
#else
    Descriptor temporary(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
#endif
    if (temporary.fd >= 0) {
      char chunk[1 << 16];
      for (;;) {
#ifdef _WIN32
        const int got = _read(temporary.fd, chunk, sizeof chunk);
#else
        const ssize_t got = ::read(temporary.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
#endif
        if (got <= 0) {
          read_back = got == 0;
          break;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
      }
    }
  }
  // The temporary goes either way.
#ifdef _WIN32
  _unlink(temporary_.c_str());
  descriptor_ =
      read_back ? _open(name_.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE) : -1;
#else
  ::unlink(temporary_.c_str());
  descriptor_ = read_back ? open_without_waiting(name_, O_WRONLY | O_CREAT) : -1;
#endif
  unmark_unfinished();
  temporary_.clear();
  if (!read_back || descriptor_ < 0) {
    close_descriptor();
    buffer_.clear();
    mode_ = Mode::kClosed;
    failure = "cannot put '" + name_ + "' in place: " + std::strerror(rename_error);
    return false;
  }
  created_in_place_ = !replaces_earlier_;
  mode_ = Mode::kInPlace;
  return write_in_place(failure);
}

bool OutputFile::write_in_place(std::string& failure) {
  if (error_number_ != 0) {
    failure = file_failure("write", name_, error_number_);
    abandon();
    return false;
  }
  {
    // No break half-way: the earlier file is overwritten whole or not at all.
    EndingSignalsHeld held;
    const char* data = buffer_.data();
    const size_t size = buffer_.size();
#ifdef _WIN32
    if (_lseek(descriptor_, 0, SEEK_SET) != 0 || !write_all(descriptor_, data, size) ||
        _chsize_s(descriptor_, static_cast<__int64>(size)) != 0 || _commit(descriptor_) != 0)
      error_number_ = errno != 0 ? errno : EIO;
#else
    // Two runs at once on one file (two names of it) each write it whole
    // under the lock: the file holds one of the two, never a mix.
    const bool locked = lock_whole(descriptor_, F_WRLCK);
    if (!reserve(descriptor_, size) || lseek(descriptor_, 0, SEEK_SET) != 0 ||
        !write_all(descriptor_, data, size) || ftruncate(descriptor_, static_cast<off_t>(size)) != 0)
      error_number_ = errno != 0 ? errno : EIO;
    else if (fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS)
      error_number_ = errno;
    if (locked) lock_whole(descriptor_, F_UNLCK);
#endif
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  close_descriptor();
  if (error_number_ != 0) {
    failure = file_failure("write", name_, error_number_);
    // A name made for this output alone goes again; an earlier file is left
    // as the failed write left it.
    abandon();
    return false;
  }
  created_in_place_ = false;
  mode_ = Mode::kClosed;
  return true;
}

void OutputFile::abandon() {
  close_descriptor();
  if (!temporary_.empty()) {
#ifdef _WIN32
    _unlink(temporary_.c_str());
#else
    ::unlink(temporary_.c_str());
#endif
    unmark_unfinished();
    temporary_.clear();
  }
  if (created_in_place_) {
#ifdef _WIN32
    _unlink(name_.c_str());
#else
    ::unlink(name_.c_str());
#endif
    created_in_place_ = false;
  }
  buffer_.clear();
  mode_ = Mode::kClosed;
}

// --- Signals --------------------------------------------------------------------

void remove_unfinished_output() {
  if (!unfinished_present) return;
#ifdef _WIN32
  // Windows removes no file that is still open.
  if (unfinished_descriptor >= 0) _close(unfinished_descriptor);
  _unlink(unfinished_path);
#else
  unlink(unfinished_path);
#endif
  unfinished_present = 0;
}

void remove_unfinished_output_on_signals(int interrupt_exit_code) {
#ifdef _WIN32
  (void)interrupt_exit_code;
#else
  interrupt_exit = interrupt_exit_code;
  for (const int signal_number : kEndingSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A signal that the caller ignores (nohup, a shell's SIGPIPE) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = on_ending_signal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
#endif
}
