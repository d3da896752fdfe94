// files.h -- the files korvex and korvex-preview read and write, with one
// policy for both: an input opened without waiting for a FIFO's writer, and
// an output put in place only when it is complete, so that a run that fails
// or is broken off never leaves a half-written file, nor a hidden one, under
// or beside the name, and an earlier file of that name is replaced only by a
// complete new one. Nothing here prints; every failure comes back as one
// plain English sentence that names the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// "cannot VERB 'FILE': REASON", REASON being failure_reason(error).
std::string file_failure(const char* verb, const std::string& file, int error);

// Why a call failed with the errno value `error` (0 reads as EIO), in the
// same words on every build ("No space left on device", "File name too
// long"), never the C library's own.
std::string failure_reason(int error);

// The folder part of a path, with its separator ("/", and on Windows "\"
// and a drive's ":" too): "" for a bare name, which is in the current folder.
std::string folder_of(const std::string& path);

// --- Reading ------------------------------------------------------------------

// Opens `name` to be read as bytes. nullptr, with `failure` saying which file
// and why, when it cannot be opened, or when it is a FIFO or pipe that holds
// nothing and that nothing writes into (waiting for a writer could be for
// ever). A pipe something writes into is read as it comes.
FILE* open_to_read(const std::string& name, std::string& failure);

// Reads the whole of `path`, a file taken in as `what` ("a script"), into
// `bytes`: at most `largest` bytes, counted as they are read (a device claims
// no size). A regular file that an OutputFile is writing over in place is
// read once that is done (a shared lock, waited for a few seconds at most).
// A FIFO that nothing writes into reads as empty. False with
// `failure` in plain words naming the file: it cannot be read, is a folder,
// or holds more than `largest` bytes.
bool read_whole_file(const std::string& path, std::string_view what, std::uintmax_t largest,
                     std::string& bytes, std::string& failure);

// --- Writing ------------------------------------------------------------------

// A file as the system tells files apart (its device and its number there),
// whatever names lead to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool known = false;  // false: no file, or the system would not say
  bool operator==(const FileIdentity&) const = default;
};

// One output file, from its opening to the moment it is complete and put in
// place under its name:
//
// - A new name, or a regular file with one name that this user may replace
//   (through a symbolic link: the file it leads to), is written as a
//   temporary file beside it (".NAME-PID.tmp", or ".PID-N.tmp" where that
//   name would be too long) and renamed over it only once the whole output is
//   written and on the disk. It keeps the earlier file's mode and owner; a
//   new one gets 0666 under the umask.
// - Where no temporary can be made or the rename fails (a folder that takes
//   no new file, a name at the length limit of the system), and for a
//   regular file with more names than one (which all keep showing it) or
//   another user's in a sticky folder, the output is gathered whole in memory
//   and written over the file in place at the end, under a lock (waited for
//   a few seconds at most, a break ending the wait), so that two runs at once
//   cannot mix their bytes and a reader that locks never sees half of it.
//   Only into the file the name led to at the start: a name that went away,
//   or that another file or a link took meanwhile, is refused and left as it
//   is. Never cut short: the room is reserved without growing the file, or
//   where the system cannot reserve, the free space and the size limit are
//   looked up, before a byte changes; what the earlier file held (at most
//   256 MiB) is kept, and put back should the write fail all the same. A
//   name made for the output is known to the ending signals until then.
// - A device or a FIFO (which some process must read: one that nothing reads
//   is refused at once) is written straight through, as it goes.
// - A read-only file is refused, as is a symbolic link in a sticky folder
//   that neither this user nor the folder's owner owns (another user's trap;
//   on Windows, a link that another user made), a loop of links, and a name
//   that no file can ever have (a part of it, or the whole, longer than the
//   system holds; on Windows judged on the long form of the name, long_form
//   in system.h).
//
// Until commit() an earlier file of the name stays as it was; abandon() (and
// an ending signal, see remove_unfinished_output_on_signals) takes away what
// was made, and commit() that fails leaves nothing behind either.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons a file that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Begins the output under `name`; false with `failure` (which file, and
  // why it cannot be made) when it cannot be. Never waits for a reader.
  bool open(const std::string& name, std::string& failure);
  // Appends bytes. False once a write has failed: the output cannot be
  // completed, and commit() will say why.
  bool write(const void* bytes, size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Puts the complete output in place under its name; false with `failure`
  // when it could not be done, and then nothing of it is left behind.
  bool commit(std::string& failure);
  // Takes away what was made, when the output is not to be finished; an
  // earlier file of the name stays as it was. (What a device or a FIFO was
  // given is gone already.)
  void abandon();

  // Whether the name led to a file when open() began, which commit() would
  // replace: the earlier output a run that fails should leave alone.
  bool replaces_earlier() const { return replaces_earlier_; }
  const std::string& name() const { return name_; }  // as given
  std::uintmax_t size() const { return written_; }    // bytes given so far
  int error_number() const { return error_number_; }  // of the failed write, or 0

 private:
  enum class Mode { kClosed, kTemporary, kInPlace, kStream };
  bool open_target_in_place(std::string& failure);
  bool flush_buffer();
  bool place_temporary(std::string& failure);
  bool write_in_place(std::string& failure);
  void close_descriptor();

  Mode mode_ = Mode::kClosed;
  std::string name_;
  std::string target_;     // the file replaced: the name, or where its link leads
  std::string temporary_;  // beside target_, in kTemporary mode
  int descriptor_ = -1;    // the temporary, the file in place, or the device
  std::string buffer_;     // bytes not yet written; in kInPlace mode all of them
  std::uintmax_t written_ = 0;
  int error_number_ = 0;
  bool replaces_earlier_ = false;
  bool created_in_place_ = false;  // kInPlace made the name: abandon() removes it
  FileIdentity earlier_;           // the file the name led to at the start
};

// Makes every signal that ends a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGXFSZ) take away the file an OutputFile is making (its
// temporary, or a name made for it), including one being made at that
// moment, before it ends the
// program as it would have: by the signal, or for SIGINT with
// `interrupt_exit_code` when that is 0 or more. A signal the caller ignores
// stays ignored. Set before anything else, so that no break finds the
// program without it. Nothing where the system has no such signals.
void remove_unfinished_output_on_signals(int interrupt_exit_code);

// For a signal handler of the program's own, async-signal-safe: removes the
// file an OutputFile is making, if there is one. On Windows, for a console's
// break handler, which runs on a thread of its own: it waits while the
// output makes, renames or overwrites a file.
void remove_unfinished_output();
