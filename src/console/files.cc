// files.cc -- opening the coordinate file and the output file, and putting
// the output in place; the POSIX and the Windows calls for it side by side.
#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "console/console.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The one output file of a run.
struct Output {
  FILE* stream = nullptr;
  std::string name;       // as the user gave it, for messages
  std::string final;      // where it goes: the name, or a symbolic link's target
  std::string temporary;  // beside `final`; empty when written in place
};
Output output;

// The temporary's path and descriptor, ready for the break handler, which
// may neither allocate nor lock. The path is empty when there is none.
char break_path[4096 + 64];
volatile int break_descriptor = -1;

void prepare_break(const std::string& path, int descriptor) {
  if (path.size() >= sizeof break_path) return;  // never: the open would have failed
  path.copy(break_path, path.size());
  break_path[path.size()] = '\0';
  break_descriptor = descriptor;
}

void forget_break() {
  break_path[0] = '\0';
  break_descriptor = -1;
}

#ifdef _WIN32

int open_new(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int process_id() { return _getpid(); }

bool move_into_place(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

int open_new(const std::string& path) {
  // 0666 under the umask: the mode of any new file a user makes.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int process_id() { return static_cast<int>(getpid()); }

bool move_into_place(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

// Creates the temporary file beside `final` ("DIR/.NAME-PID.tmp"), or -1.
int create_beside(const std::string& final, std::string& temporary) {
  size_t slash = final.find_last_of(
#ifdef _WIN32
      "/\\:"
#else
      "/"
#endif
  );
  std::string folder = slash == std::string::npos ? "" : final.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = format("%s.%s-%d", folder.c_str(), base.c_str(), process_id());
    if (attempt > 0) temporary += format("-%d", attempt);
    temporary += ".tmp";
    int descriptor = open_new(temporary);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// What an output name is, as far as it decides how to write it.
struct Target {
  bool replaceable = false;  // absent or a regular file: a temporary goes beside it
  bool fifo = false;
  std::string final;         // the file to replace: the name or its link's target
#ifndef _WIN32
  struct stat earlier = {};  // the file being replaced
  bool existed = false;
#endif
};

Target look_at(const std::string& name) {
  Target target;
  target.final = name;
#ifdef _WIN32
  struct _stat earlier;
  target.replaceable = _stat(name.c_str(), &earlier) != 0 || (earlier.st_mode & _S_IFREG) != 0;
#else
  target.existed = stat(name.c_str(), &target.earlier) == 0;
  struct stat link;
  bool is_link = lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (!target.existed) {
    // A new name; a dangling link is written through, making its target.
    target.replaceable = !is_link;
    return target;
  }
  target.fifo = S_ISFIFO(target.earlier.st_mode);
  target.replaceable = S_ISREG(target.earlier.st_mode);
  if (target.replaceable && is_link) {
    // Written through to the target, which is replaced; the link stays.
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
      target.replaceable = false;
    } else {
      target.final = resolved;
      std::free(resolved);
    }
  }
#endif
  return target;
}

}  // namespace

FILE* open_to_read(const std::string& name, std::string& failure) {
#ifdef _WIN32
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) failure = file_failure("open", name, errno);
  return file;
#else
  // Without O_NONBLOCK a FIFO's open waits until some process opens it for
  // writing, which may never happen.
  int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    failure = file_failure("open", name, errno);
    return nullptr;
  }
  struct stat kind;
  int first = EOF;
  if (fstat(descriptor, &kind) == 0 && S_ISFIFO(kind.st_mode)) {
    // A read that cannot wait tells the three cases apart: data (kept for
    // the parser), no data yet from a writer that is there, or no writer.
    unsigned char byte = 0;
    ssize_t n;
    do n = read(descriptor, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
      close(descriptor);
      failure = format("cannot read '%s': nothing writes into it", name.c_str());
      return nullptr;
    }
    if (n == 1) first = byte;
  }
  // From here on a read waits for what the writer still has to say.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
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

FILE* open_output(const std::string& name, std::string& failure) {
  output = Output{};
  output.name = name;
  Target target = look_at(name);
  if (target.replaceable) {
    int descriptor = create_beside(target.final, output.temporary);
    if (descriptor >= 0) {
#ifndef _WIN32
      if (target.existed) {
        // The script keeps its owner, where this user may give it, and mode.
        [[maybe_unused]] int owned =
            fchown(descriptor, target.earlier.st_uid, target.earlier.st_gid);
        fchmod(descriptor, target.earlier.st_mode & 07777);
      }
#endif
      output.stream = fdopen(descriptor, "wb");
      if (output.stream != nullptr) {
        output.final = target.final;
        prepare_break(output.temporary, descriptor);
        return output.stream;
      }
      close(descriptor);
      std::remove(output.temporary.c_str());
    }
    // The folder takes no new file: the name is written in place, as an
    // existing file in a closed folder still can be.
    output.temporary.clear();
  }
  output.final = name;
#ifdef _WIN32
  output.stream = std::fopen(name.c_str(), "wb");
  if (output.stream == nullptr) failure = file_failure("create", name, errno);
#else
  // Without O_NONBLOCK a FIFO's open waits for a reader, perhaps for ever;
  // with it the open fails at once when there is none.
  int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == ENXIO && target.fifo)
      failure = format("cannot create '%s': it is a FIFO that nothing reads", name.c_str());
    else
      failure = file_failure("create", name, errno);
    return nullptr;
  }
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  output.stream = fdopen(descriptor, "wb");
  if (output.stream == nullptr) {
    failure = file_failure("create", name, errno);
    close(descriptor);
  }
#endif
  return output.stream;
}

bool close_output(std::string& failure) {
  if (output.stream == nullptr) return true;
  int error = 0;
  bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
  if (!written) error = errno;
  if (std::fclose(output.stream) != 0 && written) {
    written = false;
    error = errno;
  }
  output.stream = nullptr;
  // The break handler must not close the descriptor again: it is gone.
  break_descriptor = -1;
  if (!written) failure = file_failure("write", output.name, error);
  if (!output.temporary.empty()) {
    if (!move_into_place(output.temporary, output.final)) {
      if (written) failure = file_failure("create", output.name, errno);
      written = false;
      std::remove(output.temporary.c_str());
    }
    forget_break();
  }
  return written;
}

void remove_unplaced_output() {
  if (break_path[0] == '\0') return;
#ifdef _WIN32
  // Windows removes no file that is still open.
  if (break_descriptor >= 0) _close(break_descriptor);
  _unlink(break_path);
#else
  unlink(break_path);
#endif
}
