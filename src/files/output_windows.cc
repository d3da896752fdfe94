// output_windows.cc -- the Windows calls of an output file: a narrow name in
// the long form that the wide calls take, what a name leads to, how many
// names a file has, a temporary that goes with the process until it is
// kept, and the writing over a file in place.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

namespace {

// The most characters (UTF-16 units) one part of a name may have on
// Windows' file systems (NTFS, FAT32 and exFAT alike), and the most a long
// form may have in all.
constexpr size_t kLongestPart = 255;
constexpr size_t kLongestPath = 32767;

// Whether the files live in Linux folders under Wine, which keeps every part
// of a name as UTF-8 there: one character of it may take three bytes, and
// Linux holds 255 bytes a part. (Wine cuts a longer part of some characters
// down to 255 bytes instead of refusing it: the script would be written
// under another name.)
bool under_wine() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

bool parts_kept_as_utf8() { return under_wine(); }

// Where the first part of the long form `path` starts that is longer than
// the file system holds; npos when every part fits.
size_t first_part_too_long(const std::wstring& path) {
  for (size_t start = 4; start < path.size();) {  // past \\?\ .
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const int length = static_cast<int>(end - start);
    if (static_cast<size_t>(length) > kLongestPart) return start;
    if (length > 0 && parts_kept_as_utf8() &&
        WideCharToMultiByte(CP_UTF8, 0, path.data() + start, length, nullptr, 0, nullptr, nullptr) >
            static_cast<int>(kLongestPart))
      return start;
    start = end + 1;
  }
  return std::wstring::npos;
}

// Why the long form `path` can name no file, as Linux would say it, which
// walks a path from its start: a folder missing before the first part too
// long (ENOENT), that part (ENAMETOOLONG), or the whole too long; 0 when
// the name fits.
int why_no_file(const std::wstring& path) {
  const size_t part = first_part_too_long(path);
  if (part != std::wstring::npos) {
    const std::wstring folder = path.substr(0, part - 1);
    return folder.size() <= 6 || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES
               ? ENAMETOOLONG
               : ENOENT;
  }
  return path.size() >= kLongestPath ? ENAMETOOLONG : 0;
}

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// A descriptor that owns `file`; -1 with errno set when `file` is none, the
// system's error then being the last one.
int descriptor_of(HANDLE file, int flags) {
  if (file == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    errno = EMFILE;
  }
  return descriptor;
}

// Opens the file of `name`, in its long form, as CreateFileW does; -1 with
// errno set.
int open_long(const std::string& name, DWORD access, DWORD share, DWORD how, int flags,
              DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring path = long_form(name);
  if (path.empty()) return -1;
  return descriptor_of(CreateFileW(path.c_str(), access, share, nullptr, how, attributes, nullptr), flags);
}

// Makes the system remove the file open on `file` when its last handle is
// closed, which is at the latest when the process ends, however it ends
// (Ctrl-C, a kill, Wine ended by a signal), or keep it again.
bool goes_with_its_handle(HANDLE file, bool goes) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = static_cast<BOOLEAN>(goes);
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Lifts the mark of a file opened to be removed when its last handle is
// closed (FILE_FLAG_DELETE_ON_CLOSE), which the plain disposition above
// leaves in force. Windows 10 (1809) and later can, on NTFS; Wine cannot.
bool keep_past_its_handle(HANDLE file) {
  struct {
    ULONG Flags;
  } disposition = {0x8};  // FILE_DISPOSITION_FLAG_ON_CLOSE, without _DELETE
  constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  return SetFileInformationByHandle(file, kDispositionInfoEx, &disposition, sizeof disposition) != 0;
}

// Gives the file open on `file` the name of the long form `target`, over
// whatever that named (a symbolic link there is replaced, not followed):
// as a second name (a hard link) or, `renamed`, as its only one. 0, or the
// system's error.
DWORD name_over(HANDLE file, const std::wstring& target, bool renamed) {
  using SetInformation = LONG(NTAPI*)(HANDLE, void*, void*, ULONG, ULONG);
  using ToError = ULONG(NTAPI*)(LONG);
  static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const auto set_information = reinterpret_cast<SetInformation>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
  static const auto to_error = reinterpret_cast<ToError>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (set_information == nullptr || to_error == nullptr) return ERROR_NOT_SUPPORTED;
  // The system's own form of the name: \??\ in place of \\?\ .
  const std::wstring name = L"\\??\\" + target.substr(4);
  // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION alike.
  struct Request {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG name_bytes;
    WCHAR name[1];
  };
  const size_t bytes = offsetof(Request, name) + name.size() * sizeof(WCHAR);
  std::vector<ULONG_PTR> room(bytes / sizeof(ULONG_PTR) + 1);  // aligned as the request
  auto* request = reinterpret_cast<Request*>(room.data());
  request->replace_if_exists = TRUE;
  request->root_directory = nullptr;
  request->name_bytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  std::memcpy(request->name, name.data(), name.size() * sizeof(WCHAR));
  IO_STATUS_BLOCK result;
  constexpr ULONG kRename = 10, kLink = 11;  // FileRenameInformation, FileLinkInformation
  const LONG status =
      set_information(file, &result, request, static_cast<ULONG>(bytes), renamed ? kRename : kLink);
  return status >= 0 ? 0 : to_error(status);
}

// Whether the file has more names than one (hard links), which must all go
// on showing it.
bool more_names(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// What Windows holds of the file that the long form `path` leads to,
// through a link at its end; false when nothing is there.
bool information_at(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  return known;
}

// Whether the long form `path` names a symbolic link (a reparse point) whose
// owner is not this user: made by someone else, to have this run write where
// it leads.
bool link_of_another_user(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return false;
  HANDLE link = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

int errno_of(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

std::wstring long_form(const std::string& name) {
  // The code page the narrow calls (CreateFileA) would read the name in.
  const UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int size = static_cast<int>(name.size());
  const int characters = MultiByteToWideChar(page, 0, name.data(), size, nullptr, 0);
  if (characters <= 0) {
    errno = ENOENT;
    return {};
  }
  std::wstring wide(static_cast<size_t>(characters), L'\0');
  MultiByteToWideChar(page, 0, name.data(), size, wide.data(), characters);
  // Made full as the narrow calls make it (the current folder, "." and
  // "..", "/" read as "\", the dots and blanks at the end of a part left
  // out), since the long form takes every character as it stands.
  DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  if (length > 0) length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    errno = length == 0 ? errno_of(GetLastError()) : ENAMETOOLONG;
    return {};
  }
  full.resize(length);
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;  // a device
  full.insert(0, full.starts_with(L"\\\\") ? L"\\\\?\\UNC" : L"\\\\?\\");
  if (full.starts_with(L"\\\\?\\UNC\\\\")) full.erase(7, 1);  // \\server\share
  if (const int error = why_no_file(full); error != 0) {
    errno = error;
    return {};
  }
  return full;
}

bool write_all(int descriptor, const char* data, size_t size) {
  HANDLE file = handle_of(descriptor);
  while (size > 0) {
    const DWORD chunk = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) {
      errno = errno_of(GetLastError());
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int process_id() { return _getpid(); }

namespace {

// Whether the file open on `file` is on a file system where a file may have
// more names than one (NTFS, not FAT or exFAT). Wine makes them wherever
// Linux does, though it says it does not.
bool names_can_be_added(HANDLE file) {
  DWORD flags = 0;
  return under_wine() || (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
                          (flags & FILE_SUPPORTS_HARD_LINKS) != 0);
}

// create_new with the access `access` and the descriptor's `flags`.
int create_marked(const std::string& path, DWORD access, int flags) {
  const int descriptor = open_long(path, access | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, flags);
  if (descriptor >= 0 && !goes_with_its_handle(handle_of(descriptor), true)) {
    // Then the file cannot go by itself: it is not used.
    const int error = errno_of(GetLastError());
    _close(descriptor);
    remove_file(path);
    errno = error;
    return -1;
  }
  return descriptor;
}

}  // namespace

int create_new(const std::string& path) { return create_marked(path, GENERIC_WRITE, _O_WRONLY); }

int keep_temporary(int descriptor) {
  return goes_with_its_handle(handle_of(descriptor), false) ? 0 : errno_of(GetLastError());
}

int create_temporary(const std::string& path) {
  // Marked as it is made: a kill (TerminateProcess, or Wine ended by a
  // signal) in the moment after CreateFileW would otherwise leave it.
  const int descriptor = open_long(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   CREATE_NEW, _O_RDWR, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
  if (descriptor < 0 || names_can_be_added(handle_of(descriptor))) return descriptor;
  // Where the file cannot take the target's name as a second one, what it
  // holds could be kept only where Windows can lift that mark: closed, it
  // goes, and it is made again as create_new makes a file, marked a moment
  // after it is made.
  _close(descriptor);
  return create_marked(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR);
}

int put_in_place(int descriptor, const std::string&, const std::string& target) {
  const std::wstring path = long_form(target);
  if (path.empty()) return errno;
  const HANDLE file = handle_of(descriptor);
  // The target's name as a second name of the file, in one step: until
  // then the name holds the earlier file, from then on the new one, and
  // the temporary's own name still goes with the handle however the
  // process ends. Nothing is ever left beside the target.
  const DWORD link_error = name_over(file, path, false);
  if (link_error == 0) return 0;
  // Otherwise the mark lifted, then the file renamed: a kill between the
  // two leaves the complete temporary beside the target. On a file system
  // without hard links (FAT, exFAT) the temporary was marked after it was
  // made, and its mark is lifted as any; one made marked only where
  // Windows can lift that mark (Windows 10 and later), and otherwise
  // (Wine, where the target's name is held open, say) the output goes in
  // place.
  if (!(names_can_be_added(file) ? keep_past_its_handle(file) : goes_with_its_handle(file, false)))
    return errno_of(link_error);
  const DWORD rename_error = name_over(file, path, true);
  if (rename_error == 0) return 0;
  goes_with_its_handle(file, true);
  return errno_of(rename_error);
}

bool examine_output_name(const std::string& name, OutputName& found, std::string& failure) {
  found = OutputName{};
  found.target = name;
  const std::wstring path = long_form(name);
  if (path.empty()) {
    // ENAMETOOLONG: longer than the file system holds, so never made.
    failure = file_failure("create", name, errno);
    return false;
  }
  if (path.starts_with(L"\\\\.\\")) {
    // A device such as NUL or CON, written straight through.
    found.stream = descriptor_of(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr),
                                 _O_WRONLY);
    if (found.stream < 0) {
      failure = file_failure("create", name, errno);
      return false;
    }
    return true;
  }
  WIN32_FILE_ATTRIBUTE_DATA earlier;
  found.exists = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &earlier) != 0;
  if (found.exists && (earlier.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    failure = file_failure("create", name, EISDIR);
    return false;
  }
  // A read-only file is refused, as it always was.
  if (found.exists && (earlier.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    failure = file_failure("create", name, EACCES);
    return false;
  }
  if (found.exists && link_of_another_user(path)) {
    failure = "cannot create '" + name + "': it is a symbolic link that another user made";
    return false;
  }
  found.beside = !found.exists || !more_names(path);
  BY_HANDLE_FILE_INFORMATION information;
  if (found.exists && information_at(path, information)) {
    // Of the file written, through a link at the end of the name.
    found.identity = identity_from(information);
    found.size = static_cast<std::uintmax_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  }
  return true;
}

void keep_owner_and_permissions(int, const OutputName&) {}

int open_existing(const std::string& path) {
  // Read too, for what it holds to be kept.
  const int descriptor = open_long(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, _O_RDWR);
  return descriptor >= 0 || errno != EACCES
             ? descriptor
             : open_long(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, _O_WRONLY);
}

FileIdentity identity_of(int descriptor) {
  BY_HANDLE_FILE_INFORMATION information;
  const HANDLE file = handle_of(descriptor);
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &information)) return {};
  return identity_from(information);
}

FileIdentity identity_at(const std::string& path) {
  // Through a link: Windows writes the name itself, through its link, so
  // the file it leads to is the one compared.
  const std::wstring wide = long_form(path);
  BY_HANDLE_FILE_INFORMATION information;
  return !wide.empty() && information_at(wide, information) ? identity_from(information) : FileIdentity{};
}

int sync_to_disk(int descriptor) { return _commit(descriptor) != 0 ? errno : 0; }

void remove_file(const std::string& path) {
  const std::wstring wide = long_form(path);
  if (!wide.empty()) DeleteFileW(wide.c_str());
}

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
  // Windows reserves no room ahead: the free space for this user on the
  // file's own volume says.
  const std::wstring wide = long_form(path);
  const size_t slash = wide.find_last_of(L'\\');
  if (slash == std::wstring::npos) return 0;  // a device: the write itself will tell
  const std::wstring folder = wide.substr(0, slash + 1);
  ULARGE_INTEGER free;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr))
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
