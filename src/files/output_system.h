// output_system.h -- what OutputFile (output.cc) asks of the system, within
// src/files only: the calls each platform makes its own way
// (output_posix.cc, output_windows.cc), and the record of the temporary that
// an ending signal takes away (signals.cc).
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// --- The platform's calls -----------------------------------------------------

// What a name leads to when an output begins.
struct OutputName {
  bool exists = false;  // a file is there, which the output replaces
  int stream = -1;      // a device or a FIFO, opened to be written straight through
  std::string target;   // the file replaced: the name, or where its link leads
  bool beside = false;  // the file may be replaced by a temporary renamed over it
  // The earlier file's owner and permission bits, which a temporary takes on
  // (POSIX).
  unsigned owner = 0;
  unsigned group = 0;
  unsigned permissions = 0;
};

// Looks at `name` before anything is written: fills `found`, or false with
// `failure` (which file, and why it cannot be made) when the name must be
// refused (a file this user may not write, a planted link, a device that
// cannot be opened).
bool examine_output_name(const std::string& name, OutputName& found, std::string& failure);

int process_id();

// Creates `path`, which must not exist yet, to be written; the descriptor, or
// -1 with errno set. Where the system can remove a file when the process
// that made it ends, however it ends (Windows), it does so with this one
// until keep_temporary() is called.
int create_new(const std::string& path);

// Keeps the file made by create_new, open on `descriptor`, beyond the
// process: 0, or the errno value of the failure.
int keep_temporary(int descriptor);

// Gives a temporary the owner and permissions of the file it will replace.
void keep_owner_and_permissions(int descriptor, const OutputName& earlier);

// Opens `name` to be written in place, made when it is missing and not cut
// short; the descriptor, or -1 with errno set.
int open_in_place(const std::string& name);

// Opens `path` to be read; the descriptor, or -1.
int open_to_read_back(const std::string& path);

// Reads at most `size` bytes: the count, 0 at the end, or less than 0.
long read_some(int descriptor, char* into, size_t size);

// Puts what was written to the descriptor on the disk: 0, or the errno value
// of the failure.
int sync_to_disk(int descriptor);

// Renames `from` over `to`; false with errno set.
bool rename_over(const std::string& from, const std::string& to);

void remove_file(const std::string& path);

// Closes the descriptor: 0, or -1 with errno set.
int close_file(int descriptor);

// Writes `size` bytes over the whole of the file open on `descriptor`, so
// that it holds them and nothing more, on the disk: 0, or the errno value of
// the failure.
int overwrite_whole(int descriptor, const char* data, size_t size);

// --- The temporary, for a signal to take away (signals.cc) --------------------

// Marks the file being made as the one an ending signal removes;
// unmark_unfinished forgets it, and forget_unfinished_descriptor its
// descriptor, once that is closed.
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
