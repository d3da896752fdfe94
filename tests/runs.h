// runs.h -- whole runs of the built korvex, for the tests that run it as a
// user does: a process on pipes with every wait bounded, the golden texts it
// must print and write, and the small disks and modes the file cases need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"

namespace runs {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous enough for a sanitizer build on a loaded machine; a run that takes
// longer is stuck, not slow.
constexpr auto kRunLimit = 30s;
// A run that goes on asking after its input has ended prints without end.
constexpr size_t kOutputLimit = 1 << 20;

// The korvex under test: this build's own, or another form of it named by
// KORVEX_TEST_BINARY, such as build/web/korvex-node, which runs korvex.js
// under Node.js.
const char* korvex_binary();

// Whether the user `user` may start korvex_binary(): every folder on its
// path entered, the file read and run (not so where the tree is in root's
// own home, say). Needs root.
bool starts_as(uid_t user);

// ---------------------------------------------------------------------------
// A korvex process on two pipes, every wait bounded.

// How the run's standard output is set up: a pipe the test reads, none at
// all, or a pipe nobody reads any more, as in `korvex S | true`.
enum class Stdout { pipe, closed, unread };

// How a run is started, as a user's shell may start it. Whatever this test
// process ignores or blocks, every ending signal (INT, TERM, HUP, QUIT, PIPE,
// XFSZ) starts at its default and none is blocked, but for those `ignored`.
struct Start {
  Stdout stdout_kind = Stdout::pipe;
  // Above 0: the most blocks of 512 bytes a file the run writes may take,
  // as `ulimit -f` sets it.
  int file_blocks = 0;
  uid_t user = 0;             // another user, in that user's group; 0: as this process
  std::vector<int> ignored;   // signals ignored, as nohup or a background job leaves them
  std::string input;          // standard input opened from this path; empty: the replies' pipe
  std::vector<std::string> environment;  // NAME=VALUE over this process's environment
};

// A run in a process group of its own, as a shell with job control starts a
// command.
class LiveRun {
 public:
  LiveRun(const std::string& dir, const std::vector<std::string>& args, const Start& start);
  LiveRun(const std::string& dir, const std::vector<std::string>& args,
          Stdout stdout_kind = Stdout::pipe, int file_blocks = 0);
  ~LiveRun();

  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Replies are short; the pipe holds them whole, so this never blocks.
  void send(std::string_view bytes);

  void close_input();

  // Reads until `text` has arrived (true), or the output ends, grows past its
  // limit or the deadline passes (false).
  bool read_until(std::string_view text, Clock::time_point deadline);

  // Reads everything up to the end of the output and the errors; false if
  // that end does not come in time.
  bool read_to_end(Clock::time_point deadline);

  void interrupt() { send_signal(SIGINT); }
  pid_t pid() const { return pid_; }
  void send_signal(int signal_number);
  // To the run's process group, as a terminal sends Ctrl-C.
  void send_signal_to_group(int signal_number);

  // The raw wait status, or false when the run has not ended by the deadline.
  bool wait(Clock::time_point deadline, int& status);

  // Closes the input (unless `keep_input`: then the run must end by
  // itself), reads everything and waits for the end, within kRunLimit: the
  // raw wait status, or -1 when the run did not end in time.
  int finish(bool keep_input = false);

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  // Reads what has come on standard output or error; false once both have
  // ended, the output has grown past its limit, or the deadline has passed.
  bool read_some(Clock::time_point deadline);

  static void take(int from, std::string& into, bool& ended);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
  std::string errors_;
  bool output_ended_ = false;
  bool errors_ended_ = false;
};

// What one run of the binary left: how it ended and what it printed.
struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // standard output, as bytes
  std::string errors;  // standard error
};

// One whole run: all replies written and the input closed, as from a pipe,
// then the output read to its end. A stuck run is killed and fails the test.
RunResult run_piped(const std::string& dir, const std::vector<std::string>& args,
                    std::string_view replies, Stdout stdout_kind = Stdout::pipe);

// The same run with its replies in a file: korvex reads it as standard input,
// and its console and its standard error go to files too.
RunResult run_from_file(const std::string& dir, const std::vector<std::string>& args,
                        std::string_view replies);

// ---------------------------------------------------------------------------
// Expected texts.

// The fixtures are UTF-8 with LF and spell the escape character \033 so that
// the banner stays readable.
std::string fixture(const std::string& name);

// Replaces the one occurrence of `from`; a missing one is a broken fixture.
std::string replaced(std::string text, std::string_view from, std::string_view to);

extern const char* const kBanner;
extern const char* const kNamePrompt;
extern const char* const kStepCommandPrompt;

// The first `count` lines of a UTF-8 text, line ends included.
std::string first_lines(const std::string& text, int count);

// The default scene's script with other image names, and the per-step command as its
// own line after the separator of every numbered block.
std::string default_script_with(std::string_view background, std::string_view pieces,
                                std::string_view step_command);

// Replies to every question of the default scene after the script name: the
// image names, then empty lines for the region (4 and its confirmation), the
// count, the save areas, the line-or-file choice, the line (5 and its
// confirmation) and the per-step command; each line ended by `line_end`.
std::string default_replies(std::string_view line_end = "\n");

void expect_bytes(std::string_view what, const std::string& expected, const std::string& actual);

// Every file below `dir` (a link as itself, not as what it leads to), as
// paths relative to it, sorted.
std::vector<std::string> files_in(const std::string& dir);

// ---------------------------------------------------------------------------
// Files a user must not lose.

mode_t mode_of(const std::string& path);

// Replies for the default piece over a line of 499 divisions: a script of
// some 78 KB.
std::string long_line_replies();

// A small file system of its own in a fresh folder, where this process may
// mount one (root, outside a locked-down container): a tmpfs, `options` as
// mount(8) takes them, "size=64k,nr_inodes=4" say; or, with `ext2_kib`, an
// ext2 of that many KiB (mkfs.ext2 on a loop device), which cannot reserve
// room ahead, and holds its lost+found.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& options, int ext2_kib = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir image_;  // the ext2's image
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace runs
