// output_windows.cc -- the Windows calls of an output file: what a name
// leads to, how many names a file has, and the writing over a file in place.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

namespace {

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

}  // namespace

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int process_id() { return _getpid(); }

int create_new(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool examine_output_name(const std::string& name, OutputName& found, std::string& failure) {
  found = OutputName{};
  found.target = name;
  struct _stat earlier;
  found.exists = _stat(name.c_str(), &earlier) == 0;
  if (found.exists && (earlier.st_mode & _S_IFREG) == 0) {
    // A device such as NUL or CON, written straight through.
    found.stream = _open(name.c_str(), _O_WRONLY | _O_BINARY);
    if (found.stream < 0) {
      failure = file_failure("create", name, errno);
      return false;
    }
    return true;
  }
  // A read-only file is refused, as it always was.
  if (found.exists && _access(name.c_str(), 2) != 0) {
    failure = file_failure("create", name, errno);
    return false;
  }
  found.beside = !found.exists || !more_names(name);
  return true;
}

void keep_owner_and_permissions(int, const OutputName&) {}

int open_in_place(const std::string& name) {
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int open_to_read_back(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }

long read_some(int descriptor, char* into, size_t size) {
  return _read(descriptor, into, static_cast<unsigned>(size));
}

int sync_to_disk(int descriptor) { return _commit(descriptor) != 0 ? errno : 0; }

bool rename_over(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string& path) { _unlink(path.c_str()); }

int close_file(int descriptor) { return _close(descriptor); }

int overwrite_whole(int descriptor, const char* data, size_t size) {
  if (_lseek(descriptor, 0, SEEK_SET) != 0 || !write_all(descriptor, data, size) ||
      _chsize_s(descriptor, static_cast<__int64>(size)) != 0 || _commit(descriptor) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

#endif
