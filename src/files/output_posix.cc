// output_posix.cc -- the POSIX calls of an output file (Linux and Node.js):
// what a name leads to, whose it is, and the writing over a file in place
// under a lock.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

}  // namespace

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int process_id() { return static_cast<int>(getpid()); }

int create_new(const std::string& path) {
  // 0666 under the umask: the mode of any new file a user makes.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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

int open_in_place(const std::string& name) { return open_without_waiting(name, O_WRONLY | O_CREAT); }

int open_to_read_back(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

long read_some(int descriptor, char* into, size_t size) {
  ssize_t got;
  do got = ::read(descriptor, into, size);
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

int sync_to_disk(int descriptor) {
  // A device or file system that keeps nothing to sync says EINVAL or EROFS.
  if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

bool rename_over(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

int close_file(int descriptor) { return ::close(descriptor); }

int overwrite_whole(int descriptor, const char* data, size_t size) {
  int error = 0;
  // Two runs at once on one file (two names of it) each write it whole
  // under the lock: the file holds one of the two, never a mix.
  const bool locked = lock_whole(descriptor, F_WRLCK);
  if (!reserve(descriptor, size) || lseek(descriptor, 0, SEEK_SET) != 0 ||
      !write_all(descriptor, data, size) || ftruncate(descriptor, static_cast<off_t>(size)) != 0)
    error = errno != 0 ? errno : EIO;
  else
    error = sync_to_disk(descriptor);
  if (locked) lock_whole(descriptor, F_UNLCK);
  return error;
}

#endif
