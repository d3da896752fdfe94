// output_system.h -- what OutputFile (output.cc) asks of the system, within
// src/files only: the calls each platform makes its own way
// (output_posix.cc, output_windows.cc), and the record of the file that an
// ending signal takes away (signals.cc).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/files.h"

// --- The platform's calls -----------------------------------------------------

// What a name leads to when an output begins.
struct OutputName {
  bool exists = false;  // a file is there, which the output replaces
  int stream = -1;      // a device or a FIFO, opened to be written straight through
  std::string target;   // the file replaced: the name, or where its link leads
  bool beside = false;  // the file may be replaced by a temporary renamed over it
  FileIdentity identity;    // of the earlier file
  std::uintmax_t size = 0;  // of the earlier file, in bytes
  // The earlier file's owner and permission bits, which a temporary takes on
  // (POSIX).
  unsigned owner = 0;
  unsigned group = 0;
  unsigned permissions = 0;
};

// Looks at `name` before anything is written: fills `found`, or false with
// `failure` (which file, and why it cannot be made) when the name must be
// refused (a file this user may not write, a planted link, a loop of links,
// a device that cannot be opened).
bool examine_output_name(const std::string& name, OutputName& found, std::string& failure);

int process_id();

// Creates `path`, which must not exist yet (a link there counts as a file),
// to be written; the descriptor, or -1 with errno set. Where the system can
// remove a file when the process that made it ends, however it ends
// (Windows), it does so with this one until keep_temporary() is called.
int create_new(const std::string& path);

// Keeps the file made by create_new, open on `descriptor`, beyond the
// process: 0, or the errno value of the failure.
int keep_temporary(int descriptor);

// Creates the temporary `path`, which must not exist yet, to be written and
// read back; the descriptor, or -1 with errno set. Where the system can
// remove a file when the process that made it ends, however it ends
// (Windows), this one is made so from its first moment: no ending comes
// between its making and its mark, and only put_in_place gives what it holds
// a name that outlives the process.
int create_temporary(const std::string& path);

// Gives the complete temporary `temporary`, open on `descriptor`, the name
// `target` in place of whatever that named, the earlier file or the new one
// there at every moment: 0, or the errno value of the failure, the
// temporary then still there and open. Once the descriptor is closed, the
// temporary's own name is gone too (Windows, where the file holds the
// target's name beside it until then) or was never left (POSIX, where it
// was renamed).
int put_in_place(int descriptor, const std::string& temporary, const std::string& target);

// Opens the existing file `path` to be read (where this user may) and
// written without cutting it short, and without following a symbolic link
// at the end of the path (ELOOP on POSIX where one is there); the
// descriptor, or -1 with errno set.
int open_existing(const std::string& path);

// The identity of the file open on `descriptor`; unknown where the system
// cannot say.
FileIdentity identity_of(int descriptor);

// The identity of what `path` itself names: a symbolic link at its end is
// not followed, so that it is a file of its own (POSIX; Windows, which
// writes a name through its link, follows it). Unknown when nothing is
// there.
FileIdentity identity_at(const std::string& path);

// Gives a temporary the owner and permissions of the file it will replace.
void keep_owner_and_permissions(int descriptor, const OutputName& earlier);

// Puts what was written to the descriptor on the disk: 0, or the errno value
// of the failure.
int sync_to_disk(int descriptor);

void remove_file(const std::string& path);

// Closes the descriptor: 0, or -1 with errno set.
int close_file(int descriptor);

// How a wait for the lock on a whole file ended.
enum class Lock { kTaken, kNone, kHeldByAnother };

// Takes the write lock on the whole file (or, `shared`, the read lock that
// readers share), waiting at most kLockWaitSeconds for another holder to give
// it back; an ending signal may end the program while it waits. kNone where
// the file system has no locks. The lock goes when the descriptor is closed.
constexpr int kLockWaitSeconds = 5;
Lock lock_whole(int descriptor, bool shared = false);
void unlock_whole(int descriptor);

// The size of the file open on `descriptor`; false with errno set.
bool size_of(int descriptor, std::uintmax_t& size);

// Reads the whole file open on `descriptor` from its start into `bytes`: 0,
// or the errno value of the failure.
int read_whole(int descriptor, std::string& bytes);

// Makes sure that the file open on `descriptor` (named `path`), `earlier_size` bytes now,
// can grow to `size` bytes before a byte of it changes: room reserved where
// the file system can reserve it without the file growing (so that no
// reader meets bytes that were never written), otherwise the free space and
// the limit on a file's size looked up. 0, or the errno value that writing
// would end with (ENOSPC, EDQUOT, EFBIG).
int make_room(int descriptor, const std::string& path, std::uintmax_t earlier_size,
              std::uintmax_t size);

// Writes `size` bytes over the file open on `descriptor` from its start, so
// that it holds them and nothing more: 0, or the errno value of the failure.
int write_over(int descriptor, const char* data, size_t size);

// --- The unfinished file, for a signal to take away (signals.cc) --------------

// Marks the file being made (a temporary, or a name made for an output in
// place) as the one an ending signal removes, as long as `path` still names
// the file open on `descriptor`; unmark_unfinished forgets it, and
// forget_unfinished_descriptor its descriptor, once that is closed.
void mark_unfinished(const std::string& path, int descriptor);
void unmark_unfinished();
void forget_unfinished_descriptor();

// No ending signal between the steps of a scope (a temporary made and marked,
// renamed and unmarked, an earlier file overwritten): one that comes waits
// for the end of the scope. (Windows delivers its break on a thread of its
// own, which waits for the scope's lock.)
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t earlier_;
#endif
};
