// output_windows.cc -- the Windows calls of an output file: what a name
// leads to, how many names a file has, and the writing over a file in place.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <cstdint>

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

FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
          true};
}

// Whether `name` is a symbolic link (a reparse point) whose owner is not
// this user: made by someone else, to have this run write where it leads.
bool link_of_another_user(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return false;
  HANDLE link = CreateFileA(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) return true;  // a link nobody may look at is not followed
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  bool other = true;
  HANDLE token = nullptr;
  if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &security) == ERROR_SUCCESS &&
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(TOKEN_USER) unsigned char user[256];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &size))
      other = !EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  }
  if (token != nullptr) CloseHandle(token);
  if (security != nullptr) LocalFree(security);
  CloseHandle(link);
  return other;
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
  if (found.exists && link_of_another_user(name)) {
    failure = "cannot create '" + name + "': it is a symbolic link that another user made";
    return false;
  }
  found.beside = !found.exists || !more_names(name);
  if (found.exists) {
    found.identity = identity_at(name);
    found.size = static_cast<std::uintmax_t>(earlier.st_size);
  }
  return true;
}

void keep_owner_and_permissions(int, const OutputName&) {}

int open_existing(const std::string& path) {
  // Read too, for what it holds to be kept.
  const int descriptor = _open(path.c_str(), _O_RDWR | _O_BINARY);
  return descriptor >= 0 || errno != EACCES ? descriptor : _open(path.c_str(), _O_WRONLY | _O_BINARY);
}

FileIdentity identity_of(int descriptor) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  BY_HANDLE_FILE_INFORMATION information;
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &information)) return {};
  return identity_from(information);
}

FileIdentity identity_at(const std::string& path) {
  // Through a link: Windows writes the name itself, through its link, so
  // the file it leads to is the one compared.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  return known ? identity_from(information) : FileIdentity{};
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

// Windows has no advisory locks of this kind.
Lock lock_whole(int, bool) { return Lock::kNone; }
void unlock_whole(int) {}

bool size_of(int descriptor, std::uintmax_t& size) {
  const __int64 length = _filelengthi64(descriptor);
  if (length < 0) return false;
  size = static_cast<std::uintmax_t>(length);
  return true;
}

int read_whole(int descriptor, std::string& bytes) {
  bytes.clear();
  if (_lseeki64(descriptor, 0, SEEK_SET) != 0) return errno;
  char chunk[1 << 16];
  for (;;) {
    const int got = _read(descriptor, chunk, sizeof chunk);
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

int make_room(int, const std::string& path, std::uintmax_t earlier_size, std::uintmax_t size) {
  if (size <= earlier_size) return 0;
  // Windows reserves no room ahead: the free space for this user says.
  const std::string folder = folder_of(path);
  ULARGE_INTEGER free;
  if (!GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &free, nullptr, nullptr))
    return 0;  // the write itself will tell
  constexpr std::uintmax_t kBlock = 4096;
  const std::uintmax_t blocks = (size + kBlock - 1) / kBlock - earlier_size / kBlock;
  return free.QuadPart < (blocks + 1) * kBlock ? ENOSPC : 0;
}

int write_over(int descriptor, const char* data, size_t size) {
  if (_lseeki64(descriptor, 0, SEEK_SET) != 0 || !write_all(descriptor, data, size) ||
      _chsize_s(descriptor, static_cast<__int64>(size)) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

#endif
