// reasons.cc -- korvex's own words for why a file call failed, one table for
// every build: the C libraries of Linux, of the WebAssembly runtime and of
// Windows each word an errno value their own way, and a user who compares
// two runs, or a log that looks for a full disk, must find one wording.
#include <cerrno>
#include <string>

#include "files/files.h"

namespace {

struct Reason {
  int error;
  const char* words;
};

// The words are those Linux users know from the system's own tools, so that
// korvex on Linux says what it always said. The values are the ones file
// calls give, and those a read of the console or of a coordinate file may;
// where two names stand for one value (EAGAIN, EWOULDBLOCK), the first row
// of it answers.
constexpr Reason kReasons[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
#ifdef ETXTBSY
    {ETXTBSY, "Text file busy"},
#endif
#ifdef ELOOP
    {ELOOP, "Too many levels of symbolic links"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "Value too large for defined data type"},
#endif
#ifdef ENOTSUP
    {ENOTSUP, "Operation not supported"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "Operation not supported"},
#endif
#ifdef EDQUOT
    {EDQUOT, "Disk quota exceeded"},
#endif
#ifdef ESTALE
    {ESTALE, "Stale file handle"},
#endif
#ifdef ECANCELED
    {ECANCELED, "Operation canceled"},
#endif
};

}  // namespace

std::string failure_reason(int error) {
  if (error == 0) error = EIO;
  for (const Reason& reason : kReasons)
    if (reason.error == error) return reason.words;
  return "Unknown error " + std::to_string(error);
}

std::string file_failure(const char* verb, const std::string& file, int error) {
  return std::string("cannot ") + verb + " '" + file + "': " + failure_reason(error);
}
