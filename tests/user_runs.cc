// user_runs.cc -- korvex run whole as a user's shell would start it.
#include "user_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// Forks and executes korvex with pipes on its standard streams, then drives it from the test's
// side. Replies are written by send, while wait_for and finish both draw on read_some, which
// gathers the output in console_ and errors_ and notes when each stream has ended. The run's pid
// is held until finish collects its status, so signals have to be sent before that. The destructor
// kills and collects a run that finish did not.
extern char** environ;

namespace user_runs {

using namespace std::chrono_literals;

const char* korvex_binary() {
  const char* other = std::getenv("KORVEX_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : KORVEX_BINARY;
}

// The groups change first because giving up root's user id also gives up the right to change them.
// Real, effective and saved ids are all set, leaving none to switch back to.
bool become(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

UserRun::UserRun(const std::string& dir, const std::vector<std::string>& args, const Start& start) {
  std::signal(SIGPIPE, SIG_IGN);  // a reply to a run that ended must not end the tests
  int in[2], out[2], err[2];
  // Close-on-exec keeps the originals out of korvex, while the dup2 copies on 0, 1 and 2 lack the
  // flag and stay open. If korvex inherited in[1], it would never see its own input end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  std::vector<std::string> words = {korvex_binary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change from here until execve.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    const int input = start.input.empty() ? in[0] : open(start.input.c_str(), O_RDONLY | O_CLOEXEC);
    // A start that fails in the child shows only as an exit code: 125 for the input, 126 for the
    // folder or user, 127 for execve.
    if (input < 0) _exit(125);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Ignored signals stay ignored across execve, SIGPIPE from above among them, so defaults are
    // restored first and start.ignored is applied after.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
      std::signal(signal_number, SIG_DFL);
    for (int signal_number : start.ignored) std::signal(signal_number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.file_limit > 0) {
      const rlimit files = {start.file_limit, start.file_limit};
      setrlimit(RLIMIT_FSIZE, &files);
    }
    for (const std::string& setting : start.environment) putenv(const_cast<char*>(setting.c_str()));
    if (chdir(dir.c_str()) != 0 || (start.user != 0 && !become(start.user))) _exit(126);
    execve(argv[0], argv.data(), environ);
    // _exit skips the exit handlers and the stdio buffers copied from the test process.
    _exit(127);
  }
  setpgid(pid_, pid_);  // as the child does, whichever comes first
  // The parent must drop the child's ends: with out[1] or err[1] still open here, reading would
  // never come to an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

UserRun::~UserRun() {
  close_input();
  close(out_);
  close(err_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// A pipe may take only part of the bytes, so the rest is sent in further rounds. Does nothing once
// the input is closed.
void UserRun::send(std::string_view bytes) {
  while (!bytes.empty() && in_ >= 0) {
    const ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the run stopped reading: what it printed tells
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void UserRun::close_input() {
  if (in_ >= 0) close(in_);
  // Marks the input closed, so a second call, such as the destructor's after finish, closes
  // nothing.
  in_ = -1;
}

void UserRun::send_signal(int signal_number) { kill(pid_, signal_number); }

void UserRun::send_signal_to_group(int signal_number) { kill(-pid_, signal_number); }

// Searches everything printed since the start, so a text that an earlier wait already found
// matches again at once.
bool UserRun::wait_for(std::string_view text) {
  const auto deadline = Clock::now() + kRunLimit;
  while (console_.find(text) == std::string::npos)
    if (!read_some(deadline)) return false;
  return true;
}

int UserRun::finish(bool keep_input) {
  if (!keep_input) close_input();
  const auto deadline = Clock::now() + kRunLimit;
  // Output is drained before waiting, as a run blocked on a full pipe could not end. One deadline
  // covers both loops.
  while (read_some(deadline)) {
  }
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The pid is free for reuse once collected; -1 keeps the destructor from killing a stranger.
      pid_ = -1;
      return status;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
}

// Does one poll and at most one read per stream. True means that reading may go on, even if a
// signal interrupted it and nothing came; false means both streams ended, time ran out or poll
// failed.
bool UserRun::read_some(Clock::time_point deadline) {
  if (out_ended_ && err_ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left <= 0ms) return false;
  // poll skips a negative descriptor, so a stream that has ended no longer wakes it.
  pollfd ready[2] = {{out_ended_ ? -1 : out_, POLLIN, 0}, {err_ended_ ? -1 : err_, POLLIN, 0}};
  const int rc = poll(ready, 2, static_cast<int>(left.count()));
  if (rc < 0 && errno == EINTR) return true;
  if (rc <= 0) return false;
  auto take = [](int from, std::string& into, bool& ended) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) ended = true;
    else into.append(buffer, static_cast<size_t>(n));
  };
  // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
  // returning 0 is what sets the ended flag.
  if (ready[0].revents != 0) take(out_, console_, out_ended_);
  if (ready[1].revents != 0) take(err_, errors_, err_ended_);
  return !(out_ended_ && err_ended_);
}

}  // namespace user_runs
