// user_runs.h -- korvex run whole as a user's shell would start it, for the
// tests that need what such a start sets: another user, a limit on the size
// of files, signals the caller ignores. Its replies go in on a pipe, its
// console and errors are read, and every wait is bounded. The korvex run is
// this build's, or another form of it named by KORVEX_TEST_BINARY.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace user_runs {

using Clock = std::chrono::steady_clock;

// Generous for a sanitizer build on a loaded machine; a run that takes longer
// is stuck, not slow.
constexpr auto kRunLimit = std::chrono::seconds(30);

const char* korvex_binary();

// How the run is started.
struct Start {
  uid_t user = 0;             // another user and that user's group; 0: as this process
  rlim_t file_limit = 0;      // the most bytes a file may take (`ulimit -f`); 0: none
  std::vector<int> ignored;   // signals ignored, as nohup or a background job leaves them
  std::string input;          // standard input opened from this path; empty: the replies' pipe
  std::vector<std::string> environment;  // NAME=VALUE added to this process's environment
};

class UserRun {
 public:
  // Starts korvex with `args` in the folder `dir`, in a process group of its
  // own, as a shell starts a command. Every ending signal the start does not
  // ignore is at its default, none is blocked.
  UserRun(const std::string& dir, const std::vector<std::string>& args, const Start& start = {});
  ~UserRun();  // a run still going is killed: the test has failed already
  UserRun(const UserRun&) = delete;
  UserRun& operator=(const UserRun&) = delete;

  void send(std::string_view bytes);
  void close_input();
  void send_signal(int signal_number);
  // To the run's process group, as a terminal sends Ctrl-C.
  void send_signal_to_group(int signal_number);
  pid_t pid() const { return pid_; }

  // Reads the console until it holds `text` (true), or it ends or the time
  // is up (false).
  bool wait_for(std::string_view text);

  // Closes the input (unless `keep_input`: then the run must end by
  // itself), reads everything and waits for the end: the raw wait status,
  // or -1 when the run did not end in time.
  int finish(bool keep_input = false);

  const std::string& console() const { return console_; }
  const std::string& errors() const { return errors_; }

 private:
  bool read_some(Clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string console_, errors_;
  bool out_ended_ = false, err_ended_ = false;
};

// Takes `uid` as this process's user, and its group of the same number.
bool become(uid_t uid);

}  // namespace user_runs
