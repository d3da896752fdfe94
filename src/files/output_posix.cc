// output_posix.cc -- the POSIX calls of an output file (Linux and Node.js):
// what a name leads to, whose it is, and the writing over a file in place
// under a lock.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

namespace {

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

// The identity of a file the system described.
FileIdentity identity_from(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          true};
}

// The most bytes a file of this process may hold (RLIMIT_FSIZE, `ulimit -f`);
// writing past it fails, or ends the program by SIGXFSZ.
std::uintmax_t largest_file() {
  constexpr std::uintmax_t kUnlimited = std::numeric_limits<std::uintmax_t>::max();
#ifdef __EMSCRIPTEN__
  // Under Node.js the runtime knows no limits; the system's own for the
  // process are in /proc.
  FILE* limits = std::fopen("/proc/self/limits", "r");
  if (limits == nullptr) return kUnlimited;
  std::uintmax_t largest = kUnlimited;
  char line[256];
  while (std::fgets(line, sizeof line, limits) != nullptr) {
    constexpr std::string_view kLabel = "Max file size";
    if (std::string_view(line).substr(0, kLabel.size()) != kLabel) continue;
    unsigned long long soft = 0;
    if (std::sscanf(line + kLabel.size(), "%llu", &soft) == 1) largest = soft;
    break;
  }
  std::fclose(limits);
  return largest;
#else
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return static_cast<std::uintmax_t>(limit.rlim_cur);
#endif
}

#ifdef __EMSCRIPTEN__

// Node.js' own calls for what its runtime does not pass on: the free space
// of a file system and a file's way to the disk. Nothing in the page's
// module, whose files are in memory.
EM_JS(double, node_free_bytes, (int descriptor, int as_root), {
  if (typeof NODERAWFS === 'undefined') return -1;
  const fs = require('fs');
  const stream = FS.getStream(descriptor);
  if (typeof fs.statfsSync !== 'function' || !stream || !stream.path) return -1;
  try {
    const status = fs.statfsSync(Buffer.from(stream.path, 'latin1'));
    return status.bsize * (as_root ? status.bfree : status.bavail);
  } catch (e) {
    return -1;
  }
});

// The device and number of the file open on `descriptor`, or (`path` not
// null) of what `path` names itself, as four 32-bit halves into `halves`;
// 1, 0 where there is no such file, or -1 in the page's module. The
// runtime's own fstat looks the name up again, which tells nothing of a file
// that took the name since.
EM_JS(int, node_identity, (int descriptor, const char* path, std::uint32_t* halves), {
  if (typeof NODERAWFS === 'undefined') return -1;
  const fs = require('fs');
  let status;
  try {
    if (path) {
      status = fs.lstatSync(Buffer.from(HEAPU8.subarray(path, HEAPU8.indexOf(0, path))), {bigint: true});
    } else {
      const stream = FS.getStream(descriptor);
      if (!stream || stream.nfd === undefined) return -1;
      status = fs.fstatSync(stream.nfd, {bigint: true});
    }
  } catch (e) {
    return 0;
  }
  const words = [status.dev, status.ino];
  const half = BigInt(32), low = BigInt(0xFFFFFFFF);
  for (let i = 0; i < 2; ++i) {
    HEAPU32[(halves >> 2) + 2 * i] = Number(words[i] >> half);
    HEAPU32[(halves >> 2) + 2 * i + 1] = Number(words[i] & low);
  }
  return 1;
});

// Node.js' identity of a file, for node_identity's arguments; false in the
// page's module, whose runtime knows its files itself.
bool node_identity_of(int descriptor, const char* path, FileIdentity& identity) {
  std::uint32_t halves[4];
  const int known = node_identity(descriptor, path, halves);
  if (known < 0) return false;
  identity = {};
  if (known > 0)
    identity = {std::uint64_t{halves[0]} << 32 | halves[1],
                std::uint64_t{halves[2]} << 32 | halves[3], true};
  return true;
}

// 0, or 1 for ENOSPC, 2 for EDQUOT, 3 for any other failure.
EM_JS(int, node_fsync, (int descriptor), {
  if (typeof NODERAWFS === 'undefined') return 0;
  const stream = FS.getStream(descriptor);
  if (!stream || stream.nfd === undefined) return 0;
  try {
    require('fs').fsyncSync(stream.nfd);
    return 0;
  } catch (e) {
    if (e.code === 'EINVAL' || e.code === 'EROFS') return 0;
    return e.code === 'ENOSPC' ? 1 : e.code === 'EDQUOT' ? 2 : 3;
  }
});

#endif

// The bytes free for this process on the file system of the file open on
// `descriptor`; false where the system cannot say.
bool free_bytes(int descriptor, std::uintmax_t& free) {
#ifdef __EMSCRIPTEN__
  const double bytes = node_free_bytes(descriptor, effective_user() == 0);
  if (bytes < 0) return false;
  free = static_cast<std::uintmax_t>(bytes);
  return true;
#else
  struct statvfs system;
  if (fstatvfs(descriptor, &system) != 0 || system.f_frsize == 0) return false;
  // Root may use the blocks the file system keeps back from others.
  const auto blocks = geteuid() == 0 ? system.f_bfree : system.f_bavail;
  free = static_cast<std::uintmax_t>(blocks) * system.f_frsize;
  return true;
#endif
}

}  // namespace

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

#ifdef __EMSCRIPTEN__
// The runtime's getpid says 42 in every run.
EM_JS(int, node_process_id, (), {
  return typeof process === 'object' && typeof process.pid === 'number' ? process.pid : 42;
});

int process_id() { return node_process_id(); }
#else
int process_id() { return static_cast<int>(getpid()); }
#endif

int create_new(const std::string& path) {
  // 0666 under the umask: the mode of any new file a user makes.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

int create_temporary(const std::string& path) {
  // Read too: a temporary that cannot take the name is read back.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

bool examine_output_name(const std::string& name, OutputName& found, std::string& failure) {
  found = OutputName{};
  found.target = name;
  struct stat link;
  const bool is_link = lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (is_link && planted_link(name, link)) {
    failure = "cannot create '" + name +
              "': it is a symbolic link that another user made in a folder everybody may write";
    return false;
  }
  struct stat earlier;
  found.exists = stat(name.c_str(), &earlier) == 0;
  if (!found.exists && errno == ENAMETOOLONG) {
    // A part of the name (or of where its link leads) longer than its file
    // system takes, or the whole longer than the system's paths: no file
    // can ever be made under it, whatever its temporary would be called.
    failure = file_failure("create", name, ENAMETOOLONG);
    return false;
  }
  if (is_link && !found.exists && errno != ENOENT) {
    // A loop of links, or one that leads through a folder this user may not
    // search: no file can be made there, and the link is not replaced.
    failure = file_failure("create", name, errno);
    return false;
  }
  if (found.exists && !S_ISREG(earlier.st_mode)) {
    // A device, a FIFO some process reads: straight through, as it goes. A
    // FIFO that nothing reads fails at once rather than wait for a reader.
    found.stream = open_without_waiting(name, O_WRONLY);
    if (found.stream < 0) {
      failure = errno == ENXIO && S_ISFIFO(earlier.st_mode)
                    ? "cannot create '" + name + "': it is a FIFO that nothing reads"
                    : file_failure("create", name, errno);
      return false;
    }
    return true;
  }
  // Through a link, the file it leads to is replaced and the link stays.
  if (is_link) found.target = link_target(name);
  if (found.exists && access(name.c_str(), W_OK) != 0) {
    // A file this user may not write is refused, as it always was.
    failure = file_failure("create", name, errno);
    return false;
  }
  found.beside = !found.exists || (earlier.st_nlink == 1 && may_rename_over(found.target, earlier));
  if (found.exists) {
    found.identity = identity_at(found.target);
    found.size = static_cast<std::uintmax_t>(earlier.st_size);
    found.owner = earlier.st_uid;
    found.group = earlier.st_gid;
    found.permissions = earlier.st_mode & 07777;
  }
  return true;
}

// A temporary that a kill (SIGKILL) ends the process over stays: POSIX has no
// file that goes with its process; every other ending signal takes it away.
int keep_temporary(int) { return 0; }

void keep_owner_and_permissions(int descriptor, const OutputName& earlier) {
  if (!earlier.exists) return;
  // Owner first: a change of owner may clear the set-ID bits.
  [[maybe_unused]] int owned = fchown(descriptor, earlier.owner, earlier.group);
  fchmod(descriptor, earlier.permissions);
}

int open_existing(const std::string& path) {
  // Read too, for what it holds to be kept; without waiting, so that a FIFO
  // that took the name cannot hold the run.
  const int descriptor = open_without_waiting(path, O_RDWR | O_NOFOLLOW);
  if (descriptor >= 0 || errno != EACCES) return descriptor;
  return open_without_waiting(path, O_WRONLY | O_NOFOLLOW);
}

FileIdentity identity_of(int descriptor) {
#ifdef __EMSCRIPTEN__
  if (FileIdentity identity; node_identity_of(descriptor, nullptr, identity)) return identity;
#endif
  struct stat status;
  return fstat(descriptor, &status) == 0 ? identity_from(status) : FileIdentity{};
}

FileIdentity identity_at(const std::string& path) {
#ifdef __EMSCRIPTEN__
  // In the same numbers as identity_of.
  if (FileIdentity identity; node_identity_of(-1, path.c_str(), identity)) return identity;
#endif
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? identity_from(status) : FileIdentity{};
}

int sync_to_disk(int descriptor) {
#ifdef __EMSCRIPTEN__
  // The runtime's fsync does nothing: Node.js does it.
  constexpr int kErrors[] = {0, ENOSPC, EDQUOT, EIO};
  return kErrors[node_fsync(descriptor)];
#else
  // A device or file system that keeps nothing to sync says EINVAL or EROFS.
  if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
#endif
}

int put_in_place(int, const std::string& temporary, const std::string& target) {
  return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

int close_file(int descriptor) { return ::close(descriptor); }

Lock lock_whole(int descriptor, bool shared) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + std::chrono::seconds(kLockWaitSeconds);
  struct flock whole;
  std::memset(&whole, 0, sizeof whole);
  whole.l_type = shared ? F_RDLCK : F_WRLCK;
  whole.l_whence = SEEK_SET;
  // Asked again and again rather than waited for (F_SETLKW), so that the
  // wait has an end; between the askings an ending signal ends the program
  // at once.
  for (;;) {
    if (fcntl(descriptor, F_SETLK, &whole) == 0) return Lock::kTaken;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Lock::kNone;
    if (Clock::now() >= give_up) return Lock::kHeldByAnother;
    const timespec pause = {0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
}

void unlock_whole(int descriptor) {
  struct flock whole;
  std::memset(&whole, 0, sizeof whole);
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(descriptor, F_SETLK, &whole);
}

bool size_of(int descriptor, std::uintmax_t& size) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}

int read_whole(int descriptor, std::string& bytes) {
  bytes.clear();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = pread(descriptor, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

int make_room(int descriptor, const std::string&, std::uintmax_t earlier_size,
              std::uintmax_t size) {
  if (size <= earlier_size) return 0;  // the file's own blocks hold it
  // Reserving does not grow the file, so the kernel does not hold it to the
  // limit: that is looked up first.
  if (size > largest_file()) return EFBIG;
#ifdef __linux__
  if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return errno;
  // A file system that cannot reserve (ext2, a network one): its free space
  // says instead.
#endif
  std::uintmax_t free = 0;
  if (!free_bytes(descriptor, free)) return 0;  // the write itself will tell
  // The new blocks, and the blocks that point at them on file systems that
  // have such (one in every 128 at the least); in whole blocks of 4 KiB.
  constexpr std::uintmax_t kBlock = 4096;
  const std::uintmax_t blocks = (size + kBlock - 1) / kBlock - earlier_size / kBlock;
  const std::uintmax_t needed = (blocks + blocks / 128 + 1) * kBlock;
  return free < needed ? ENOSPC : 0;
}

int write_over(int descriptor, const char* data, size_t size) {
  if (lseek(descriptor, 0, SEEK_SET) != 0 || !write_all(descriptor, data, size) ||
      ftruncate(descriptor, static_cast<off_t>(size)) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

#endif
