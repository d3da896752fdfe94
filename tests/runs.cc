// runs.cc -- whole runs of the built korvex: the process on its pipes, the
// golden texts, and what the file cases share.
#include "runs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

// Starts a program as a child process, feeds its standard input, collects its output and errors
// under a deadline, and builds the texts those are compared with. A LiveRun forks in its
// constructor and keeps the test's ends of three pipes; read_some and take are the one path by
// which bytes reach the stored output. The child is reaped by wait or else by the destructor, and
// a successful wait sets pid_ to -1 so that it is not killed later. run_piped drives a LiveRun
// from start to end, while run_from_file goes through a shell and has no deadline. The text
// helpers record a bad fixture as a test failure and carry on.
extern char** environ;

namespace runs {

const char* korvex_binary() {
  const char* other = std::getenv("KORVEX_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : KORVEX_BINARY;
}

bool starts_as(uid_t user) {
  // The ids are dropped in a child because a process that has given up root this way cannot take
  // it back.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Groups go first and the user id last: once the user id has changed, the process may no
    // longer change its groups.
    if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
      _exit(2);
    // access() checks with the real ids, which the calls above have set along with the effective
    // ones.
    _exit(access(korvex_binary(), R_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// This process's environment with `settings` (NAME=VALUE) over it.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    // The name keeps its '=', so a setting "PATH=/x" replaces the entry "PATH=/bin" but leaves
    // "PATHS=/y" alone.
    const std::string_view name = setting.substr(0, setting.find('=') + 1);
    if (std::none_of(settings.begin(), settings.end(),
                     [&](const std::string& s) { return s.starts_with(name); }))
      result.emplace_back(setting);
  }
  result.insert(result.end(), settings.begin(), settings.end());
  return result;
}

// The pointers lead into the strings of `words`, which must outlive them and stay unchanged; the
// closing null is the end mark execve needs.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

LiveRun::LiveRun(const std::string& dir, const std::vector<std::string>& args,
                 const Start& start) {
  // Writing replies to a run that has already ended must not end the tests.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  int errors_from_child[2];
  int unread[2] = {-1, -1};
  // O_CLOEXEC closes the child's spare pipe ends at exec. Otherwise korvex would hold the writing
  // end of its own input and never see that input end.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
      pipe2(errors_from_child, O_CLOEXEC) != 0 ||
      (start.stdout_kind == Stdout::unread && pipe2(unread, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe2 failed");

  // Everything the child needs is made before it is forked: between fork and
  // exec it may only make calls that are safe in a signal handler.
  std::vector<std::string> words = {korvex_binary()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers_to(words);
  std::vector<std::string> settings = environment_with(start.environment);
  std::vector<char*> envp = pointers_to(settings);
  // A file_blocks of 3 gives 1536 bytes; 0 leaves the limit as inherited.
  const rlim_t file_limit = static_cast<rlim_t>(start.file_blocks) * 512;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start korvex");
  if (pid_ == 0) {
    setpgid(0, 0);
    // The path is opened before chdir and before the change of user, so a relative one starts from
    // the test's own folder and is opened with the test's rights.
    const int input = start.input.empty() ? to_child[0] : open(start.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) _exit(125);
    // The copies made by dup2 do not carry O_CLOEXEC, so descriptors 0, 1 and 2 stay open through
    // exec.
    dup2(input, 0);
    if (start.stdout_kind == Stdout::closed)
      close(1);
    else
      dup2(start.stdout_kind == Stdout::unread ? unread[1] : from_child[1], 1);
    dup2(errors_from_child[1], 2);
    // The break and the broken pipe behave as for a program started from a
    // shell, whatever this test process ignores or blocks.
    for (const int signal_number : kEndingSignals) std::signal(signal_number, SIG_DFL);
    // Runs after the defaults are set, so a signal in both lists ends up ignored; an ignored
    // signal stays ignored across exec.
    for (const int signal_number : start.ignored) std::signal(signal_number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (file_limit > 0) {
      const rlimit files = {file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &files);
    }
    // The folder is entered before the user changes, so that user needs no right to reach it. Exit
    // codes 125, 126 and 127 tell a failed input, a failed setup and a failed exec apart.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (start.user != 0 && (setgroups(0, nullptr) != 0 || setresgid(start.user, start.user, start.user) != 0 ||
                            setresuid(start.user, start.user, start.user) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // as the child does, whichever comes first
  // With both ends closed here and the child's spare ones closed by exec, the pipe has no reader
  // left and a write to it fails with EPIPE or raises SIGPIPE.
  if (unread[0] >= 0) {
    close(unread[0]);
    close(unread[1]);
  }
  // The test must give up its copies of the child's ends: while it held a writing end, reading the
  // output would never reach the end of file.
  close(to_child[0]);
  close(from_child[1]);
  close(errors_from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  err_ = errors_from_child[0];
}

LiveRun::LiveRun(const std::string& dir, const std::vector<std::string>& args,
                 Stdout stdout_kind, int file_blocks)
    : LiveRun(dir, args, [&] {
        Start start;
        start.stdout_kind = stdout_kind;
        start.file_blocks = file_blocks;
        return start;
      }()) {}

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
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void LiveRun::close_input() {
  if (in_ >= 0) close(in_);
  // The -1 makes a second close harmless and turns later sends into no-ops.
  in_ = -1;
}

bool LiveRun::read_until(std::string_view text, Clock::time_point deadline) {
  // Searches all output since the start, so a text that has already arrived returns true at once,
  // even when a later repeat of it is meant.
  while (output_.find(text) == std::string::npos) {
    if (!read_some(deadline)) return false;
  }
  return true;
}

bool LiveRun::read_to_end(Clock::time_point deadline) {
  while (read_some(deadline)) {
  }
  // read_some also stops at the deadline or the size limit, so only the two flags tell that the
  // end was reached.
  return output_ended_ && errors_ended_;
}

void LiveRun::send_signal(int signal_number) { kill(pid_, signal_number); }

void LiveRun::send_signal_to_group(int signal_number) { kill(-pid_, signal_number); }

int LiveRun::finish(bool keep_input) {
  if (!keep_input) close_input();
  const auto deadline = Clock::now() + kRunLimit;
  int status = -1;
  // Reading comes before waiting, because a child blocked on a full pipe cannot exit. Both share
  // one deadline. The result is a raw status: exit code 1 comes back as 256.
  read_to_end(deadline);
  return wait(deadline, status) ? status : -1;
}

bool LiveRun::wait(Clock::time_point deadline, int& status) {
  for (;;) {
    // WNOHANG with short sleeps bounds the wait, which a blocking waitpid could not do. The status
    // is checked at least once, even when the deadline has already passed.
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
  // Checked before each read of at most 4096 bytes, so the output can pass the limit by one read
  // at most. Standard error is not counted.
  if (output_.size() > kOutputLimit) return false;
  if (output_ended_ && errors_ended_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left <= 0ms) return false;
  // poll skips a descriptor of -1, so a stream that has ended does not wake it again and again.
  pollfd ready[2] = {{output_ended_ ? -1 : out_, POLLIN, 0},
                     {errors_ended_ ? -1 : err_, POLLIN, 0}};
  int rc = poll(ready, 2, static_cast<int>(left.count()));
  // True here means only that the caller should try again; no bytes need have arrived.
  if (rc < 0 && errno == EINTR) return true;
  if (rc <= 0) return false;
  // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read that
  // follows is what notes the end.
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
  // A run ended by a signal keeps exit_code -1 without a failure here. After a timeout the
  // destructor kills the child.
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
  // Folder, binary and arguments stand in single quotes, so none of them may contain one. After
  // the cd, the redirections land in `dir`.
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
  // Each four-character escape becomes one byte, so the search resumes at `at + 4`.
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
  // For "a\nb\nc\n" and a count of 2, `end` goes 2, then 4. The text must hold at least `count`
  // line ends, since a failed find wraps to 0 and starts over.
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
    // Each line, the last included, must end in a newline for `start` to move on.
    size_t end = text.find('\n', start) + 1;
    std::string_view line(text.data() + start, end - start);
    std::string_view number = line.substr(0, line.size() - 2);  // without ";\n"
    // The prefix is 7 characters long, so "C:*****12;" leaves the digits "12". The size test rules
    // out a separator without a number, which all_of would accept as empty. The command goes in
    // just ahead of the separator line.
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
  // Comparing inside EXPECT_TRUE makes a failure print the first difference instead of both whole
  // texts.
  EXPECT_TRUE(expected == actual) << what << ": " << first_difference(expected, actual);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  // symlink_status keeps a link to a folder in the list, and the walk does not enter it. Empty
  // folders leave no entry.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (!std::filesystem::is_directory(entry.symlink_status()))
      files.push_back(entry.path().lexically_relative(dir).string());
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

SmallDisk::SmallDisk(const std::string& options, int ext2_kib) {
  // Without root nothing is mounted, so callers must ask mounted() first.
  if (geteuid() != 0) return;
  if (ext2_kib == 0) {
    mounted_ = mount("korvex-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    return;
  }
  // The image lies in a folder of its own, outside the one the mount covers.
  const std::string image = image_.file("ext2.img");
  const std::string make = "truncate -s " + std::to_string(ext2_kib) + "K " + image +
                           " && mkfs.ext2 -q -F -m 0 -N 16 " + image +
                           " >/dev/null 2>&1 && mount -o loop " + image + " " + dir_.path() +
                           " 2>/dev/null";
  mounted_ = std::system(make.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Runs before the members are destroyed, so the folder is unmounted before dir_ goes; MNT_DETACH
  // works even while files there are open.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace runs
