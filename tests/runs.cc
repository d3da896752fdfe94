// runs.cc -- whole runs of the built korvex: the process on its pipes, the
// golden texts, and what the file cases share.
#include "runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace runs {

const char* korvex_binary() {
  const char* other = std::getenv("KORVEX_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : KORVEX_BINARY;
}

LiveRun::LiveRun(const std::string& dir, const std::vector<std::string>& args,
                 Stdout stdout_kind, int file_blocks) {
  // Writing replies to a run that has already ended must not end the tests.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  int errors_from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
      pipe2(errors_from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  int unread[2] = {-1, -1};
  if (stdout_kind == Stdout::unread && pipe2(unread, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  if (stdout_kind == Stdout::closed)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (stdout_kind == Stdout::unread)
    posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
  else
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors_from_child[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  // The break and the broken pipe behave as for a program started from a
  // shell, whatever this test process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_strings = {korvex_binary()};
  if (file_blocks > 0)
    argv_strings = {"/bin/sh", "-c", "ulimit -f " + std::to_string(file_blocks) + "; exec \"$@\"",
                    "sh", korvex_binary()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (unread[0] >= 0) {
    close(unread[0]);
    close(unread[1]);
  }
  close(to_child[0]);
  close(from_child[1]);
  close(errors_from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  err_ = errors_from_child[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start korvex");
  }
}

LiveRun::~LiveRun() {
  close_input();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
  if (pid_ > 0) {  // still running: the test has failed already
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void LiveRun::send(std::string_view bytes) {
  while (!bytes.empty() && in_ >= 0) {
    ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the run stopped reading: what it printed tells
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void LiveRun::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool LiveRun::read_until(std::string_view text, Clock::time_point deadline) {
  while (output_.find(text) == std::string::npos) {
    if (!read_some(deadline)) return false;
  }
  return true;
}

bool LiveRun::read_to_end(Clock::time_point deadline) {
  while (read_some(deadline)) {
  }
  return output_ended_ && errors_ended_;
}

void LiveRun::send_signal(int signal_number) { kill(pid_, signal_number); }

bool LiveRun::wait(Clock::time_point deadline, int& status) {
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return true;
    }
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool LiveRun::read_some(Clock::time_point deadline) {
  if (output_.size() > kOutputLimit) return false;
  if (output_ended_ && errors_ended_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left <= 0ms) return false;
  pollfd ready[2] = {{output_ended_ ? -1 : out_, POLLIN, 0},
                     {errors_ended_ ? -1 : err_, POLLIN, 0}};
  int rc = poll(ready, 2, static_cast<int>(left.count()));
  if (rc < 0 && errno == EINTR) return true;
  if (rc <= 0) return false;
  if (ready[0].revents != 0) take(out_, output_, output_ended_);
  if (ready[1].revents != 0) take(err_, errors_, errors_ended_);
  return !(output_ended_ && errors_ended_);
}

void LiveRun::take(int from, std::string& into, bool& ended) {
  char buffer[4096];
  ssize_t n = read(from, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    ended = true;
    return;
  }
  into.append(buffer, static_cast<size_t>(n));
}

RunResult run_piped(const std::string& dir, const std::vector<std::string>& args,
                    std::string_view replies, Stdout stdout_kind) {
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir, args, stdout_kind);
  run.send(replies);
  run.close_input();
  RunResult result;
  bool ended = run.read_to_end(deadline);
  int status = 0;
  if (ended && run.wait(deadline, status)) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "korvex did not finish within its time or output limit";
  }
  result.output = run.output();
  result.errors = run.errors();
  return result;
}

RunResult run_from_file(const std::string& dir, const std::vector<std::string>& args,
                        std::string_view replies) {
  write_file(dir + "/replies", replies);
  std::string command = "cd '" + dir + "' && '" + std::string(korvex_binary()) + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " < replies > console 2> errors";
  RunResult result;
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.output = read_file(dir + "/console");
  result.errors = read_file(dir + "/errors");
  for (const char* file : {"/replies", "/console", "/errors"}) std::filesystem::remove(dir + file);
  return result;
}

std::string fixture(const std::string& name) {
  const std::string text = read_file(std::string(KORVEX_TEST_DATA) + "/" + name);
  EXPECT_FALSE(text.empty()) << "missing fixture " << name;
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find("\\033", start)) != std::string::npos; start = at + 4)
    out.append(text, start, at - start).push_back('\x1b');
  return out.append(text, start);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const char* const kBanner =
    "This is \033[5;46mKORVEX\033[0;37m   Quilmore Supporter\n"
    "        Ver.0.1\n";
const char* const kNamePrompt = "作成する.MMLファイル名を入れてください -> ";
const char* const kStepCommandPrompt =
    "転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）\n"
    "【省略すると何も入りません】　　　 ->";

std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int n = 0; n < count; ++n) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

std::string default_script_with(std::string_view background, std::string_view pieces,
                                std::string_view step_command) {
  std::string text = fixture("default.mml.txt");
  text = replaced(text, "G:Mu(BACK.MU);", "G:Mu(" + std::string(background) + ");");
  text = replaced(text, "G:Mu(PARTS.MU);", "G:Mu(" + std::string(pieces) + ");");
  if (step_command.empty()) return text;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start) + 1;
    std::string_view line(text.data() + start, end - start);
    std::string_view number = line.substr(0, line.size() - 2);  // without ";\n"
    if (number.starts_with("C:*****") && number.size() > 7 &&
        std::all_of(number.begin() + 7, number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      out += std::string(step_command) + "\n";
    out += line;
    start = end;
  }
  return out;
}

std::string default_replies(std::string_view line_end) {
  return replace_all(fixture("default.replies"), "\n", line_end);
}

void expect_bytes(std::string_view what, const std::string& expected, const std::string& actual) {
  EXPECT_TRUE(expected == actual) << what << ": " << first_difference(expected, actual);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (!entry.is_directory())
      files.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

mode_t mode_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::string long_line_replies() {
  std::string replies = "BACK.MU\nPARTS.MU\n";
  for (int n = 0; n < 12; ++n) replies += "\n";  // region, count, save areas, line or file, line
  return replies + "499\n\n\n";                  // divisions, confirmation, step command
}

SmallDisk::SmallDisk(const std::string& options) {
  mounted_ = geteuid() == 0 &&
             mount("korvex-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace runs
