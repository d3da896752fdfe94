// files.cc -- opening the coordinate file and the output file, and putting
// the output in place; the POSIX and the Windows calls for it side by side.
#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console/console.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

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

#ifdef __EMSCRIPTEN__
// Under Node.js a break ends the program from outside (the command that runs
// korvex.js kills it), so the command is told which temporary to remove.
EM_JS(void, note_temporary, (const char* path), {
  if (Module['noteTemporary']) Module['noteTemporary'](UTF8ToString(path));
});
#else
void note_temporary(const char*) {}
#endif

void prepare_break(const std::string& path, int descriptor) {
  if (path.size() >= sizeof break_path) return;  // never: the open would have failed
  path.copy(break_path, path.size());
  break_path[path.size()] = '\0';
  break_descriptor = descriptor;
  note_temporary(break_path);
}

void forget_break() {
  break_path[0] = '\0';
  break_descriptor = -1;
  note_temporary(break_path);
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

// The folder part of a path, with its separator: "" for a bare name.
std::string folder_of(const std::string& path) {
#ifdef _WIN32
  size_t slash = path.find_last_of("/\\:");
#else
  size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Creates the temporary file beside `final` ("DIR/.NAME-PID.tmp") and hands
// it to the break handler; the descriptor, or -1 with errno set.
int create_beside(const std::string& final, std::string& temporary) {
  const std::string folder = folder_of(final);
  const std::string base = final.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = format("%s.%s-%d", folder.c_str(), base.c_str(), process_id());
    if (attempt > 0) temporary += format("-%d", attempt);
    temporary += ".tmp";
#ifndef _WIN32
    // No break between making the file and noting it for removal.
    sigset_t interrupt;
    sigset_t earlier;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &earlier);
#endif
    int descriptor = open_new(temporary);
    if (descriptor >= 0) prepare_break(temporary, descriptor);
#ifndef _WIN32
    int error = errno;
    sigprocmask(SIG_SETMASK, &earlier, nullptr);
    errno = error;
#endif
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// How an output name is written.
struct Plan {
  bool replace = false;  // a temporary beside `final`, renamed over it at the end
  bool fifo = false;     // written in place, and only with a reader there
  std::string final;     // what is replaced: the name, or its link's target
#ifndef _WIN32
  bool existed = false;
  struct stat earlier = {};  // the file replaced, whose mode and owner it keeps
#endif
};

Plan plan_for(const std::string& name) {
  Plan plan;
  plan.final = name;
#ifdef _WIN32
  struct _stat earlier;
  if (_stat(name.c_str(), &earlier) != 0) {
    plan.replace = true;
    return plan;
  }
  // A read-only file is refused by the open in place, as it always was.
  plan.replace = (earlier.st_mode & _S_IFREG) != 0 && _access(name.c_str(), 2) == 0;
#else
  plan.existed = stat(name.c_str(), &plan.earlier) == 0;
  struct stat link;
  bool is_link = lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (!plan.existed) {
    // A new name; a dangling link is written through, making its target.
    plan.replace = !is_link;
    return plan;
  }
  plan.fifo = S_ISFIFO(plan.earlier.st_mode);
  // In place: what is no regular file; a file this user may not write,
  // which the open refuses as it always did; a file with more names than
  // this one, which all keep showing it.
  if (!S_ISREG(plan.earlier.st_mode) || access(name.c_str(), W_OK) != 0 ||
      plan.earlier.st_nlink > 1)
    return plan;
  if (is_link) {
    // Written through to the target, which is replaced; the link stays.
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return plan;
    plan.final = resolved;
    std::free(resolved);
  }
  // In a sticky folder such as /tmp only the owners may replace a file.
  struct stat folder;
  std::string folder_name = folder_of(plan.final);
  if (stat(folder_name.empty() ? "." : folder_name.c_str(), &folder) != 0) return plan;
  uid_t user = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && user != plan.earlier.st_uid &&
      user != folder.st_uid)
    return plan;
  plan.replace = true;
#endif
  return plan;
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
  Plan plan = plan_for(name);
  if (plan.replace) {
    int descriptor = create_beside(plan.final, output.temporary);
    if (descriptor >= 0) {
#ifndef _WIN32
      if (plan.existed) {
        // Owner first: a change of owner may clear the set-ID bits.
        [[maybe_unused]] int owned = fchown(descriptor, plan.earlier.st_uid, plan.earlier.st_gid);
        fchmod(descriptor, plan.earlier.st_mode & 07777);
      }
#endif
      output.stream = fdopen(descriptor, "wb");
      if (output.stream != nullptr) {
        output.final = plan.final;
        return output.stream;
      }
      forget_break();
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
    if (errno == ENXIO && plan.fifo)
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

#ifdef __EMSCRIPTEN__
// A page stops a run whose answers ran out from outside, as no console can;
// what the script holds so far then goes under its name, as at an early end.
extern "C" EMSCRIPTEN_KEEPALIVE void korvex_place_unfinished_output() {
  std::fflush(nullptr);
  std::string ignored;
  close_output(ignored);
}
#endif
