// run_test.cc -- whole runs of the built korvex: replies piped in, and the
// console output, the script on disk and the exit code compared byte for byte.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support.h"

extern char** environ;

namespace {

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
const char* korvex_binary() {
  const char* other = std::getenv("KORVEX_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : KORVEX_BINARY;
}

// ---------------------------------------------------------------------------
// A korvex process on two pipes, every wait bounded.

// How the run's standard output is set up: a pipe the test reads, none at
// all, or a pipe nobody reads any more, as in `korvex S | true`.
enum class Stdout { pipe, closed, unread };

class LiveRun {
 public:
  // `file_blocks`, when above 0, limits the size of every file the run
  // writes to that many blocks of 512 bytes, as `ulimit -f` does.
  LiveRun(const std::string& dir, const std::vector<std::string>& args,
          Stdout stdout_kind = Stdout::pipe, int file_blocks = 0) {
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

  ~LiveRun() {
    close_input();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (pid_ > 0) {  // still running: the test has failed already
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Replies are short; the pipe holds them whole, so this never blocks.
  void send(std::string_view bytes) {
    while (!bytes.empty() && in_ >= 0) {
      ssize_t n = write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the run stopped reading: what it printed tells
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Reads until `text` has arrived (true), or the output ends, grows past its
  // limit or the deadline passes (false).
  bool read_until(std::string_view text, Clock::time_point deadline) {
    while (output_.find(text) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Reads everything up to the end of the output and the errors; false if
  // that end does not come in time.
  bool read_to_end(Clock::time_point deadline) {
    while (read_some(deadline)) {
    }
    return output_ended_ && errors_ended_;
  }

  void interrupt() { send_signal(SIGINT); }
  pid_t pid() const { return pid_; }
  void send_signal(int signal_number) { kill(pid_, signal_number); }

  // The raw wait status, or false when the run has not ended by the deadline.
  bool wait(Clock::time_point deadline, int& status) {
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

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  // Reads what has come on standard output or error; false once both have
  // ended, the output has grown past its limit, or the deadline has passed.
  bool read_some(Clock::time_point deadline) {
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

  static void take(int from, std::string& into, bool& ended) {
    char buffer[4096];
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      ended = true;
      return;
    }
    into.append(buffer, static_cast<size_t>(n));
  }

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
                    std::string_view replies, Stdout stdout_kind = Stdout::pipe) {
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

// ---------------------------------------------------------------------------
// Expected texts.

// The fixtures are UTF-8 with LF and spell the escape character \033 so that
// the banner stays readable.
std::string fixture(const std::string& name) {
  const std::string text = read_file(std::string(KORVEX_TEST_DATA) + "/" + name);
  EXPECT_FALSE(text.empty()) << "missing fixture " << name;
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find("\\033", start)) != std::string::npos; start = at + 4)
    out.append(text, start, at - start).push_back('\x1b');
  return out.append(text, start);
}

// Replaces the one occurrence of `from`; a missing one is a broken fixture.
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

// The first `count` lines of a UTF-8 text, line ends included.
std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int n = 0; n < count; ++n) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// The default scene's script with other image names, and the per-step command as its
// own line after the separator of every numbered block.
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

// Replies to every question of the default scene after the script name: the
// image names, then empty lines for the region (4 and its confirmation), the
// count, the save areas, the line-or-file choice, the line (5 and its
// confirmation) and the per-step command; each line ended by `line_end`.
std::string default_replies(std::string_view line_end = "\n") {
  return replace_all(fixture("default.replies"), "\n", line_end);
}

void expect_bytes(std::string_view what, const std::string& expected, const std::string& actual) {
  EXPECT_TRUE(expected == actual) << what << ": " << first_difference(expected, actual);
}

// Every file below `dir`, as paths relative to it, sorted.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (!entry.is_directory())
      files.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------------------
// The two golden scenes, complete.

TEST(KorvexRun, DefaultSceneWritesItsGoldenScript) {
  TempDir dir;
  RunResult run = run_piped(dir.path(), {}, "SCENE1\n" + default_replies());
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(fixture("default.console.txt")), run.output);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexRun, ClippedSceneWithAnInvisibleStepWritesItsGoldenScript) {
  TempDir dir;
  write_file(dir.file("clipped.zh"), fixture("clipped.zh"));
  // Region, count and save areas by default, then the file branch.
  RunResult run = run_piped(dir.path(), {"SCENE2"}, fixture("clipped.replies"));
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(fixture("clipped.console.txt")), run.output);
  expect_bytes("script", dos(fixture("clipped.mml.txt")), read_file(dir.file("SCENE2.mml")));
}

// ---------------------------------------------------------------------------
// The script's name.

TEST(KorvexRun, ScriptNameGetsMmlOnlyWithoutAnyDot) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* typed;  // the reply to the name prompt; nullptr: not asked
    const char* directory;  // made beforehand, or nullptr
    const char* created;
  };
  const Case cases[] = {
      {"ArgumentWithoutDot", {"SCENE1"}, nullptr, nullptr, "SCENE1.mml"},
      {"ArgumentWithDot", {"SCENE1.TXT"}, nullptr, nullptr, "SCENE1.TXT"},
      {"ArgumentWithDotInDirectory", {"sub.d/SCENE1"}, nullptr, "sub.d", "sub.d/SCENE1"},
      {"ArgumentWithDotOnlyAtTheEnd", {"SCENE1."}, nullptr, nullptr, "SCENE1."},
      {"SecondArgumentIgnored", {"SCENE1", "OTHER.mml"}, nullptr, nullptr, "SCENE1.mml"},
      {"TypedWithoutDot", {}, "SCENE1", nullptr, "SCENE1.mml"},
      {"TypedWithDot", {}, "out.scr", nullptr, "out.scr"},
      {"TypedWithDotInDirectory", {}, "sub.d/SCENE1", "sub.d", "sub.d/SCENE1"},
      {"TypedWithBlanksKeepsThem", {}, " MY SCENE ", nullptr, " MY SCENE .mml"},
      {"TypedEmpty", {}, "", nullptr, ".mml"},
      // Only the help words themselves, alone first, are not a name.
      {"HelpWithADotSlash", {"./--help"}, nullptr, nullptr, "--help"},
      {"HelpWordAfterTheName", {"SCENE1", "--help"}, nullptr, nullptr, "SCENE1.mml"},
      {"HelpWithOneDash", {"-help"}, nullptr, nullptr, "-help.mml"},
      {"HelpInCapitals", {"--HELP"}, nullptr, nullptr, "--HELP.mml"},
      {"HelpTyped", {}, "--help", nullptr, "--help.mml"},
  };
  const std::string console = dos(fixture("default.console.txt"));
  const std::string script = dos(fixture("default.mml.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.directory != nullptr) std::filesystem::create_directory(dir.file(c.directory));
    std::string replies = default_replies();
    if (c.typed != nullptr) replies = std::string(c.typed) + "\n" + replies;
    RunResult run = run_piped(dir.path(), c.args, replies);
    EXPECT_EQ(run.exit_code, 0);
    // The name prompt appears exactly when there is no argument.
    expect_bytes("console", c.typed != nullptr ? console : replaced(console, dos(kNamePrompt), ""),
                 run.output);
    expect_bytes("script", script, read_file(dir.file(c.created)));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{c.created});
  }
}

TEST(KorvexRun, UncreatableScriptEndsWithCode3BeforeAnyOtherQuestion) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    std::string console;
  };
  const std::string message = "\nmmlﾌｧｲﾙが作れません\n";
  const Case cases[] = {
      {"FromArgument", {"nodir/x.mml"}, default_replies(), dos(kBanner + message)},
      {"Typed", {}, "nodir/x\n" + default_replies(),
       dos(std::string(kBanner) + kNamePrompt + message)},
      {"NameOfADirectory", {"sub.d"}, default_replies(), dos(kBanner + message)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub.d"));
    RunResult run = run_piped(dir.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, 3);
    expect_bytes("console", c.console, run.output);
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

TEST(KorvexRun, FailedScriptWriteEndsWithCode3AfterTheDialogue) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.file("FULL.mml"));
  RunResult run = run_piped(dir.path(), {"FULL.mml"}, default_replies());
  EXPECT_EQ(run.exit_code, 3);
  // Every question is asked; the failure shows when the script is closed.
  std::string console = replaced(fixture("default.console.txt"), kNamePrompt, "");
  expect_bytes("console", dos(console + "\nmmlﾌｧｲﾙが作れません\n"), run.output);
}

// ---------------------------------------------------------------------------
// Replies.

TEST(KorvexRun, PercentSignsInRepliesAreWrittenAsText) {
  TempDir dir;
  std::string replies = "%s%d%n\n%%%c%\n";
  for (int n = 0; n < 14; ++n) replies += "\n";
  replies += "P:R8;%s%d%n\n";
  RunResult run = run_piped(dir.path(), {"SCENE1"}, replies);
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(replaced(fixture("default.console.txt"), kNamePrompt, "")),
               run.output);
  expect_bytes("script", dos(default_script_with("%s%d%n", "%%%c%", "P:R8;%s%d%n")),
               read_file(dir.file("SCENE1.mml")));
}

TEST(KorvexRun, CrLfRepliesReadLikeLf) {
  TempDir dir;
  RunResult run = run_piped(dir.path(), {}, "SCENE1\r\n" + default_replies("\r\n"));
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(fixture("default.console.txt")), run.output);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexRun, EndedInputTakesEveryDefault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    const char* created;
    const char* background;
    const char* pieces;
  };
  const Case cases[] = {
      {"NothingAtAll", {"SCENE1"}, "", "SCENE1.mml", "", ""},
      {"NothingAtAllNoArgument", {}, "", ".mml", "", ""},
      {"AfterTheImageNames", {"SCENE1"}, "BACK.MU\nPARTS.MU\n", "SCENE1.mml", "BACK.MU", "PARTS.MU"},
      {"LastLineWithoutLineFeed", {"SCENE1"}, "BACK.MU\nPARTS.MU", "SCENE1.mml", "BACK.MU",
       "PARTS.MU"},
      {"AtCtrlZ", {"SCENE1"}, "BACK.MU\nPARTS.MU\x1a", "SCENE1.mml", "BACK.MU", "PARTS.MU"},
      {"AtCtrlZAfterLineFeed", {"SCENE1"}, "BACK.MU\n\x1a", "SCENE1.mml", "BACK.MU", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunResult run = run_piped(dir.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, 0);
    std::string console = fixture("default.console.txt");
    if (!c.args.empty()) console = replaced(console, kNamePrompt, "");
    expect_bytes("console", dos(console), run.output);
    expect_bytes("script", dos(default_script_with(c.background, c.pieces, "")),
                 read_file(dir.file(c.created)));
  }
}

// ---------------------------------------------------------------------------
// Runs that end early keep what the script held.

TEST(KorvexRun, PathStageFailureLeavesExactlyThePrologue) {
  struct Case {
    const char* name;
    const char* coordinates;  // the content of clipped.zh; nullptr: no such file
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"MissingFile", nullptr, 2, "\n座標ファイルが見あたりません\n"},
      {"TwoPairs", "10 20\n30 40\n", 4, "\n座標が変です\n"},
      {"EmptyFile", "", 4, "\n座標が変です\n"},
  };
  const std::string console = replaced(fixture("clipped.console.txt"), kStepCommandPrompt, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.coordinates != nullptr) write_file(dir.file("clipped.zh"), c.coordinates);
    RunResult run = run_piped(dir.path(), {"SCENE2"}, fixture("clipped.replies"));
    EXPECT_EQ(run.exit_code, c.exit_code);
    expect_bytes("console", dos(console + c.message), run.output);
    expect_bytes("script", dos(first_lines(fixture("clipped.mml.txt"), 24)),
                 read_file(dir.file("SCENE2.mml")));
  }
}

TEST(KorvexRun, RefusedDefaultAfterEndOfInputEndsWithCode5) {
  struct Case {
    const char* name;
    std::string replies;
    int right_x_asked;  // times the right X question is asked
  };
  // Left X 320: the right X default 319 is not greater, and is refused.
  const Case cases[] = {
      {"EndRightAfterLeftX", "BACK.MU\nPARTS.MU\n320\n", 1},
      {"OneEmptyReplyBeforeTheEnd", "BACK.MU\nPARTS.MU\n320\n\n\n", 2},
  };
  const std::string right_x =
      "●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）\n"
      "【省略すると 319 になるよ】　　　 ->"
      "変な値だよ\n";
  std::string console = fixture("default.console.txt");
  console = replaced(console, kNamePrompt, "");
  console = console.substr(0, console.find("●転送する領域の右下"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunResult run = run_piped(dir.path(), {"SCENE1"}, c.replies);
    EXPECT_EQ(run.exit_code, 5);
    std::string expected = console;
    for (int n = 0; n < c.right_x_asked; ++n) expected += right_x;
    expected += "正しい値をもらう前に入力が終わっちゃったよ\n";
    expect_bytes("console", dos(expected), run.output);
    expect_bytes("script", dos(first_lines(fixture("default.mml.txt"), 24)),
                 read_file(dir.file("SCENE1.mml")));
  }
}

// ---------------------------------------------------------------------------
// Replies from a file on disk.

// The same run with its replies in a file: korvex reads it as standard input,
// and its console goes to a file too.
RunResult run_from_file(const std::string& dir, const std::vector<std::string>& args,
                        std::string_view replies) {
  write_file(dir + "/replies", replies);
  std::string command = "cd '" + dir + "' && '" + std::string(korvex_binary()) + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " < replies > console";
  RunResult result;
  const int status = std::system(command.c_str());
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.output = read_file(dir + "/console");
  std::filesystem::remove(dir + "/replies");
  std::filesystem::remove(dir + "/console");
  return result;
}

TEST(KorvexRun, RepliesFromAFileGiveWhatALiveRunGives) {
  // Nobody waits for a prompt to answer from a file, so the console text may
  // go out in larger writes; every ending must still show every byte.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    std::optional<std::string> coordinates;  // clipped.zh, when there is one
  };
  const Case cases[] = {
      {"DefaultScene", {}, "SCENE1\n" + default_replies(), std::nullopt},
      {"ClippedScene", {"SCENE2"}, fixture("clipped.replies"), fixture("clipped.zh")},
      {"MissingCoordinateFile", {"SCENE2"}, fixture("clipped.replies"), std::nullopt},
      {"RefusedDefaultAtTheEnd", {"SCENE1"}, "BACK.MU\nPARTS.MU\n320\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir live, from_file;
    for (const TempDir* dir : {&live, &from_file})
      if (c.coordinates) write_file(dir->file("clipped.zh"), *c.coordinates);
    const RunResult expected = run_piped(live.path(), c.args, c.replies);
    const RunResult run = run_from_file(from_file.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, expected.exit_code);
    expect_bytes("console", expected.output, run.output);
    const std::vector<std::string> files = files_in(live.path());
    EXPECT_EQ(files_in(from_file.path()), files);
    for (const std::string& file : files)
      expect_bytes(file, read_file(live.file(file)), read_file(from_file.file(file)));
  }
}

// ---------------------------------------------------------------------------
// The keyboard break.

TEST(KorvexBreak, CtrlCAtAPromptExitsWithCode1) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;  // written before the prompt is awaited
    std::string prompt;
  };
  const Case cases[] = {
      {"AtTheNamePrompt", {}, "", kNamePrompt},
      {"AtTheBackgroundPrompt", {"SCENE1"}, "", "\n背景になるμファイル名を入力してください    ->"},
      {"AtTheStepCommandPrompt", {"SCENE1"},
       default_replies().substr(0, default_replies().size() - 1), kStepCommandPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto deadline = Clock::now() + kRunLimit;
    LiveRun run(dir.path(), c.args);
    run.send(c.replies);
    // The input stays open: the run waits at the prompt for its reply.
    ASSERT_TRUE(run.read_until(dos(c.prompt), deadline))
        << "prompt not seen; output so far:\n" << from_dos(run.output());
    run.interrupt();
    int status = 0;
    ASSERT_TRUE(run.wait(deadline, status)) << "korvex did not end after the break";
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

// ---------------------------------------------------------------------------
// The help words.

TEST(KorvexRun, HelpWordsAnswerAndCreateNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {"Help", {"--help"}, "usage: korvex [SCRIPT]\r\n"},
      {"ShortHelp", {"-h"}, "usage: korvex [SCRIPT]\r\n"},
      {"HelpWithMoreWords", {"--help", "SCENE1"}, "usage: korvex [SCRIPT]\r\n"},
      {"Version", {"--version"}, "korvex " KORVEX_PROJECT_VERSION "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunResult run = run_piped(dir.path(), c.args, default_replies());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.substr(0, c.first_line.size()), c.first_line);
    EXPECT_TRUE(run.output.ends_with("\r\n"));
    EXPECT_EQ(run.output.find("This is"), std::string::npos) << "no banner, no dialogue";
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

TEST(KorvexRun, HelpSaysTheDialogueIsJapaneseAndWhereTheManualIs) {
  TempDir dir;
  RunResult run = run_piped(dir.path(), {"--help"}, "");
  for (const char* words : {"in Japanese", "korvex SCENE1 < SCENE1-answers.txt", "man korvex",
                            "man -l doc/korvex.1"})
    EXPECT_NE(run.output.find(words), std::string::npos) << words;
}

TEST(KorvexRun, HelpThatCannotBeWrittenEndsWithCode3) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    int status = -1;
    const std::string command =
        std::string("exec '") + korvex_binary() + "' " + word + " >/dev/full 2>/dev/null";
    status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
}

// ---------------------------------------------------------------------------
// Standard error names the file and the reason of a fatal end.

TEST(KorvexRun, FatalEndsNameTheFileAndTheReasonOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    std::function<void(const TempDir&)> setup;
    int exit_code;
    std::string errors;
  };
  const auto nothing = [](const TempDir&) {};
  const auto coordinates = [](std::string content) {
    return [content](const TempDir& dir) { write_file(dir.file("clipped.zh"), content); };
  };
  std::string too_many;
  for (int i = 0; i < 501; ++i) too_many += "1 2\n";
  const Case cases[] = {
      {"ScriptInMissingFolder", {"nodir/x"}, default_replies(), nothing, 3,
       "korvex: cannot create 'nodir/x.mml': No such file or directory\n"},
      {"ScriptIsAFolder", {"sub"}, default_replies(),
       [](const TempDir& dir) { std::filesystem::create_directory(dir.file("sub.mml")); }, 3,
       "korvex: cannot create 'sub.mml': Is a directory\n"},
      {"ScriptOnAFullDevice", {"FULL.mml"}, default_replies(),
       [](const TempDir& dir) { std::filesystem::create_symlink("/dev/full", dir.file("FULL.mml")); },
       3, "korvex: cannot write 'FULL.mml': No space left on device\n"},
      {"CoordinateFileMissing", {"SCENE2"}, fixture("clipped.replies"), nothing, 2,
       "korvex: cannot open 'clipped.zh': No such file or directory\n"},
      {"CoordinateFileIsAFolder", {"SCENE2"}, fixture("clipped.replies"),
       [](const TempDir& dir) { std::filesystem::create_directory(dir.file("clipped.zh")); }, 2,
       "korvex: cannot read 'clipped.zh': Is a directory\n"},
      {"TwoPairs", {"SCENE2"}, fixture("clipped.replies"), coordinates("10 20\n30 40\n50\n"), 4,
       "korvex: 'clipped.zh' holds too few complete pairs (2, at least 3)\n"},
      {"FiveHundredAndOnePairs", {"SCENE2"}, fixture("clipped.replies"), coordinates(too_many), 4,
       "korvex: 'clipped.zh' holds too many pairs (more than 500)\n"},
      {"InputEndsAtARefusedDefault", {"SCENE1"}, "BACK.MU\nPARTS.MU\n320\n", nothing, 5,
       "korvex: the input ended before a reply that the question takes: its default, 319, is "
       "out of range\n"},
      // A complete run says nothing there, unless its word looked like an option.
      {"Done", {"SCENE2"}, fixture("clipped.replies"), coordinates(fixture("clipped.zh")), 0, ""},
      {"UnknownOption", {"-v"}, default_replies(), nothing, 0,
       "korvex: writing '-v.mml'; korvex takes no options (see korvex --help)\n"},
      {"OptionsEnd", {"--"}, default_replies(), nothing, 0,
       "korvex: writing '--.mml'; korvex takes no options (see korvex --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == std::string_view("ScriptOnAFullDevice") && !std::filesystem::exists("/dev/full"))
      continue;
    TempDir dir;
    c.setup(dir);
    RunResult run = run_piped(dir.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, c.errors);
  }
}

// ---------------------------------------------------------------------------
// Files a user must not lose.

mode_t mode_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the umask for a scope, so that the runs started in it inherit it.
class Umask {
 public:
  explicit Umask(mode_t mask) : earlier_(umask(mask)) {}
  ~Umask() { umask(earlier_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t earlier_;
};

// A complete script replaces an earlier one; a run that ends early leaves an
// earlier script as it was, and without one puts what it wrote in place.
TEST(KorvexFiles, EarlierScriptIsReplacedOnlyByACompleteOne) {
  struct Case {
    const char* name;
    const char* coordinates;  // clipped.zh; nullptr: none
    std::string replies;
    int exit_code;
    std::string script;  // what a run without an earlier script leaves
  };
  const std::string prologue = first_lines(fixture("clipped.mml.txt"), 24);
  const std::string clipped_zh = fixture("clipped.zh");
  const Case cases[] = {
      {"Done", clipped_zh.c_str(), fixture("clipped.replies"), 0, fixture("clipped.mml.txt")},
      {"CoordinateFileMissing", nullptr, fixture("clipped.replies"), 2, prologue},
      {"TooFewPairs", "1 2\n", fixture("clipped.replies"), 4, prologue},
      {"InputEndsAtARefusedDefault", nullptr, "BACK.MU\nPARTS.MU\n320\n", 5,
       first_lines(fixture("default.mml.txt"), 24)},
  };
  const std::string kept_note =
      "korvex: 'SCENE2.mml' is left as it was: the run ended before its script was complete\n";
  for (const Case& c : cases) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier script" : ", a new name"));
      TempDir dir;
      const std::string kept = "an earlier script\r\n";
      std::vector<std::string> expected_files = {"SCENE2.mml"};
      if (earlier) {
        write_file(dir.file("SCENE2.mml"), kept);
        ASSERT_EQ(chmod(dir.file("SCENE2.mml").c_str(), 0604), 0);
      }
      if (c.coordinates != nullptr) {
        write_file(dir.file("clipped.zh"), c.coordinates);
        expected_files.push_back("clipped.zh");
      }
      RunResult run = run_piped(dir.path(), {"SCENE2"}, c.replies);
      EXPECT_EQ(run.exit_code, c.exit_code);
      const bool replaced = !earlier || c.exit_code == 0;
      expect_bytes("script", replaced ? dos(c.script) : kept, read_file(dir.file("SCENE2.mml")));
      if (earlier) {
        EXPECT_EQ(mode_of(dir.file("SCENE2.mml")), 0604u) << "the earlier script's mode";
      }
      EXPECT_EQ(files_in(dir.path()), expected_files) << "no temporary file is left";
      EXPECT_EQ(run.errors.find(kept_note) != std::string::npos, !replaced) << run.errors;
    }
  }
}

TEST(KorvexFiles, NewScriptGetsTheUsualModeUnderTheUmask) {
  for (mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    Umask scoped(mask);
    RunResult run = run_piped(dir.path(), {"SCENE1"}, default_replies());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(mode_of(dir.file("SCENE1.mml")), 0666u & ~mask);
  }
}

TEST(KorvexFiles, LinkToAScriptIsWrittenThroughAndStaysALink) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  write_file(dir.file("real/SCENE1.mml"), "an earlier script\r\n");
  std::filesystem::create_symlink("real/SCENE1.mml", dir.file("SCENE1.mml"));
  RunResult run = run_piped(dir.path(), {"SCENE1"}, default_replies());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SCENE1.mml")));
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("real/SCENE1.mml")));
  EXPECT_EQ(files_in(dir.file("real")), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexFiles, ScriptWithMoreNamesIsWrittenInPlaceForAllOfThem) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), "an earlier script\r\n");
  std::filesystem::create_hard_link(dir.file("SCENE1.mml"), dir.file("OTHER.mml"));
  RunResult run = run_piped(dir.path(), {"SCENE1"}, default_replies());
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("other name", dos(fixture("default.mml.txt")), read_file(dir.file("OTHER.mml")));
  EXPECT_EQ(std::filesystem::hard_link_count(dir.file("SCENE1.mml")), 2u);
}

// Replies for the default piece over a line of 499 divisions: a script of
// some 160 KB.
std::string long_line_replies() {
  std::string replies = "BACK.MU\nPARTS.MU\n";
  for (int n = 0; n < 12; ++n) replies += "\n";  // region, count, save areas, line or file, line
  return replies + "499\n\n\n";                  // divisions, confirmation, step command
}

// A small file system of its own in a fresh folder, where this process may
// mount one (root, outside a locked-down container); `options` as mount(8)
// takes them, "size=64k,nr_inodes=4" say.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& options) {
    mounted_ = geteuid() == 0 &&
               mount("korvex-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST(KorvexRun, FullDiskLeavesTheEarlierScript) {
  // An earlier script of 20,000 bytes on a disk of 64 KB: the new one, far
  // longer, cannot be written whole, and must not replace it.
  SmallDisk disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
  const std::string kept(20000, 'k');
  write_file(disk.dir().file("SCENE1.mml"), kept);
  RunResult run = run_piped(disk.dir().path(), {"SCENE1"}, long_line_replies());
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(read_file(disk.dir().file("SCENE1.mml")), kept);
  EXPECT_EQ(files_in(disk.dir().path()), std::vector<std::string>{"SCENE1.mml"});
  EXPECT_EQ(run.errors, "korvex: cannot write 'SCENE1.mml': No space left on device\n");
}

// The default scene into `name`, to its end or broken off with a Ctrl-C at
// the per-step command; the exit code, or -1 when the run did not exit.
int run_default_scene(const std::string& dir, const std::string& name, bool broken) {
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir, {name});
  if (broken) {
    run.send(default_replies().substr(0, default_replies().size() - 1));
    if (!run.read_until(dos(kStepCommandPrompt), deadline)) return -1;
    run.interrupt();
  } else {
    run.send(default_replies());
    run.close_input();
    if (!run.read_to_end(deadline)) return -1;
  }
  int status = 0;
  if (!run.wait(deadline, status) || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(KorvexBreak, FolderThatTakesNoNewFileKeepsTheEarlierScriptUntilTheEnd) {
  // No inode left for a temporary: the script is written in place, but only
  // at the end, so a break before it leaves the earlier one whole.
  for (const bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "broken off" : "to the end");
    SmallDisk disk("size=1m,nr_inodes=2");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    const std::string kept = "an earlier script\r\n";
    write_file(disk.dir().file("SCENE1.mml"), kept);
    ASSERT_EQ(read_file(disk.dir().file("SCENE1.mml")), kept);
    EXPECT_EQ(run_default_scene(disk.dir().path(), "SCENE1", broken), broken ? 1 : 0);
    expect_bytes("script", broken ? kept : dos(fixture("default.mml.txt")),
                 read_file(disk.dir().file("SCENE1.mml")));
    EXPECT_EQ(files_in(disk.dir().path()), std::vector<std::string>{"SCENE1.mml"});
  }
}

TEST(KorvexBreak, NameTooLongForItsTemporaryKeepsTheSafeSave) {
  // A last component of 254 bytes: ".NAME-PID.tmp" would pass 255.
  const std::string name = std::string(250, 'L') + ".mml";
  for (const bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "broken off" : "to the end");
    TempDir dir;
    const std::string kept = "an earlier script\r\n";
    write_file(dir.file(name), kept);
    EXPECT_EQ(run_default_scene(dir.path(), name, broken), broken ? 1 : 0);
    expect_bytes("script", broken ? kept : dos(fixture("default.mml.txt")), read_file(dir.file(name)));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{name});
  }
}

TEST(KorvexFiles, LinkAnotherUserPlantedInAStickyFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  const std::string victim = "a file of the folder's owner\r\n";
  write_file(dir.file("victim"), victim);
  std::filesystem::create_symlink("victim", dir.file("SCENE1.mml"));
  ASSERT_EQ(lchown(dir.file("SCENE1.mml").c_str(), 4242, 4242), 0);
  RunResult run = run_piped(dir.path(), {"SCENE1"}, default_replies());
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(read_file(dir.file("victim")), victim);
  EXPECT_EQ(run.errors,
            "korvex: cannot create 'SCENE1.mml': it is a symbolic link that another user made in "
            "a folder everybody may write\n");
  // The folder's owner's own link is followed, as the system follows it.
  ASSERT_EQ(lchown(dir.file("SCENE1.mml").c_str(), 0, 0), 0);
  run = run_piped(dir.path(), {"SCENE1"}, default_replies());
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("victim")));
}

TEST(KorvexFiles, TwoRunsAtOnceOnAHardLinkedScriptNeverMix) {
  const std::string short_script = dos(fixture("default.mml.txt"));
  TempDir reference;
  run_piped(reference.path(), {"LONG"}, long_line_replies());
  const std::string long_script = read_file(reference.file("LONG.mml"));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    write_file(dir.file("SCENE1.mml"), "an earlier script\r\n");
    std::filesystem::create_hard_link(dir.file("SCENE1.mml"), dir.file("OTHER.mml"));
    const auto deadline = Clock::now() + kRunLimit;
    LiveRun one(dir.path(), {"SCENE1"});
    LiveRun two(dir.path(), {"SCENE1"});
    one.send(long_line_replies());
    two.send(default_replies());
    one.close_input();
    two.close_input();
    ASSERT_TRUE(one.read_to_end(deadline) && two.read_to_end(deadline));
    int status = 0;
    ASSERT_TRUE(one.wait(deadline, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(two.wait(deadline, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string script = read_file(dir.file("OTHER.mml"));
    EXPECT_TRUE(script == short_script || script == long_script) << script.size() << " bytes";
  }
}

TEST(KorvexBounds, EndlessNulsAtAPromptTakeNoMemory) {
  // korvex SCENE1 </dev/zero: 64 MB of NUL bytes without a line feed.
  TempDir dir;
  LiveRun run(dir.path(), {"SCENE1"});
  const std::string zeros(1 << 20, '\0');
  for (int n = 0; n < 64; ++n) run.send(zeros);
  std::string status = read_file("/proc/" + std::to_string(run.pid()) + "/status");
  const size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos) << status;
  const long peak_kib = std::strtol(status.c_str() + at + 6, nullptr, 10);
  EXPECT_LT(peak_kib, 48 << 10) << "peak resident KiB";
}

TEST(KorvexFiles, ClosedStandardOutputLeavesACleanScript) {
  TempDir dir;
  RunResult run = run_piped(dir.path(), {"SCENE1"}, default_replies(), Stdout::closed);
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
}

TEST(KorvexFiles, FifoWithoutItsOtherEndEndsTheRunAtOnce) {
  {
    SCOPED_TRACE("coordinate file nothing writes into");
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("clipped.zh").c_str(), 0644), 0);
    RunResult run = run_piped(dir.path(), {"SCENE2"}, fixture("clipped.replies"));
    EXPECT_EQ(run.exit_code, 2);
    expect_bytes("console",
                 dos(replaced(fixture("clipped.console.txt"), kStepCommandPrompt, "") +
                     "\n座標ファイルが見あたりません\n"),
                 run.output);
    EXPECT_EQ(run.errors, "korvex: cannot read 'clipped.zh': nothing writes into it\n");
  }
  {
    SCOPED_TRACE("script nothing reads");
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("OUT.mml").c_str(), 0644), 0);
    RunResult run = run_piped(dir.path(), {"OUT"}, default_replies());
    EXPECT_EQ(run.exit_code, 3);
    expect_bytes("console", dos(kBanner + std::string("\nmmlﾌｧｲﾙが作れません\n")), run.output);
    EXPECT_EQ(run.errors, "korvex: cannot create 'OUT.mml': it is a FIFO that nothing reads\n");
  }
}

TEST(KorvexFiles, ScriptIntoAFifoThatIsReadGoesThroughIt) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("OUT.mml").c_str(), 0644), 0);
  // The reader is there before the run; the whole script fits the pipe.
  int reader = open(dir.file("OUT.mml").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult run = run_piped(dir.path(), {"OUT"}, default_replies());
  EXPECT_EQ(run.exit_code, 0);
  std::string script;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
    script.append(buffer, static_cast<size_t>(n));
  close(reader);
  expect_bytes("script", dos(fixture("default.mml.txt")), script);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"OUT.mml"});
  EXPECT_EQ(std::filesystem::status(dir.file("OUT.mml")).type(), std::filesystem::file_type::fifo);
}

TEST(KorvexFiles, CoordinatesFromAFifoSomethingWritesIntoAreRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("clipped.zh").c_str(), 0644), 0);
  // Read and write at once, the open waits for nobody; the test is the writer.
  int writer = open(dir.file("clipped.zh").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string coordinates = fixture("clipped.zh");
  ASSERT_EQ(write(writer, coordinates.data(), coordinates.size()),
            static_cast<ssize_t>(coordinates.size()));
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir.path(), {"SCENE2"});
  run.send(fixture("clipped.replies"));
  run.close_input();
  // Once the run has taken every byte it waits for more; the writer's end
  // then ends its data.
  int unread = 1;
  while (Clock::now() < deadline && ioctl(writer, FIONREAD, &unread) == 0 && unread > 0)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(unread, 0) << "the run did not read the FIFO";
  close(writer);
  ASSERT_TRUE(run.read_to_end(deadline));
  int status = 0;
  ASSERT_TRUE(run.wait(deadline, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_bytes("console", dos(fixture("clipped.console.txt")), run.output());
  expect_bytes("script", dos(fixture("clipped.mml.txt")), read_file(dir.file("SCENE2.mml")));
}

TEST(KorvexBreak, CtrlCLeavesAnEarlierScriptByteForByte) {
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "over an earlier script" : "a new name");
    TempDir dir;
    const std::string kept = "an earlier script\r\n";
    if (earlier) {
      write_file(dir.file("SCENE1.mml"), kept);
      ASSERT_EQ(chmod(dir.file("SCENE1.mml").c_str(), 0600), 0);
    }
    const auto deadline = Clock::now() + kRunLimit;
    LiveRun run(dir.path(), {"SCENE1"});
    // Everything but the per-step command: the script is half written.
    run.send(default_replies().substr(0, default_replies().size() - 1));
    ASSERT_TRUE(run.read_until(dos(kStepCommandPrompt), deadline));
    run.interrupt();
    int status = 0;
    ASSERT_TRUE(run.wait(deadline, status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    if (earlier) {
      EXPECT_EQ(read_file(dir.file("SCENE1.mml")), kept);
      EXPECT_EQ(mode_of(dir.file("SCENE1.mml")), 0600u);
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
    } else {
      EXPECT_TRUE(files_in(dir.path()).empty());
    }
  }
}

// Whether a wait status tells of a run ended by `signal_number`: the signal
// itself, or (where the system cannot die of it, as Node.js cannot of
// SIGPIPE) the exit code a shell shows for it.
bool ended_by(int status, int signal_number) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number);
}

TEST(KorvexBreak, EveryEndingSignalEndsAsItselfLeavingTheEarlierScript) {
  for (int signal_number : {SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    const std::string kept = "an earlier script\r\n";
    write_file(dir.file("SCENE1.mml"), kept);
    const auto deadline = Clock::now() + kRunLimit;
    LiveRun run(dir.path(), {"SCENE1"});
    run.send(default_replies().substr(0, default_replies().size() - 1));
    ASSERT_TRUE(run.read_until(dos(kStepCommandPrompt), deadline));
    run.send_signal(signal_number);
    int status = 0;
    ASSERT_TRUE(run.wait(deadline, status));
    EXPECT_TRUE(ended_by(status, signal_number)) << status;
    EXPECT_EQ(read_file(dir.file("SCENE1.mml")), kept);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
  }
}

TEST(KorvexBreak, ConsoleNobodyReadsEndsTheRunAsABrokenPipe) {
  // korvex SCENE1 | true: the first prompt that goes out meets no reader.
  TempDir dir;
  const std::string kept = "an earlier script\r\n";
  write_file(dir.file("SCENE1.mml"), kept);
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir.path(), {"SCENE1"}, Stdout::unread);
  run.send(default_replies());
  run.close_input();
  int status = 0;
  ASSERT_TRUE(run.wait(deadline, status));
  EXPECT_TRUE(ended_by(status, SIGPIPE)) << status;
  EXPECT_EQ(read_file(dir.file("SCENE1.mml")), kept);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexBreak, FileSizeLimitEndsTheRunLeavingTheEarlierScript) {
  // ulimit -f 2: the default scene's script is larger than 1024 bytes.
  TempDir dir;
  const std::string kept = "an earlier script\r\n";
  write_file(dir.file("SCENE1.mml"), kept);
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir.path(), {"SCENE1"}, Stdout::pipe, 2);
  run.send(default_replies());
  run.close_input();
  ASSERT_TRUE(run.read_to_end(deadline));
  int status = 0;
  ASSERT_TRUE(run.wait(deadline, status));
  EXPECT_TRUE(ended_by(status, SIGXFSZ)) << status;
  EXPECT_EQ(read_file(dir.file("SCENE1.mml")), kept);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

// Every ending signal at moments spread over a whole run, many runs, with an
// earlier script in half of them, written beside it and renamed or in place
// (over a script with two names, in a folder that takes no new file), some
// under a size limit: no temporary file is ever left, the script is the
// earlier one byte for byte (or none, where there was none) or the new one
// complete, and a run that says it is done has written it. The moments are
// spread over about the length of one whole run here; where every signal
// comes before the script is in place, or every one after, the spread widens
// or narrows, so that they keep reaching into the run whatever the machine's
// speed.
TEST(KorvexBreak, EndingSignalsAtAnyMomentLeaveNoTemporaryAndNoHalfScript) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
  const char* const ways[] = {"renamed", "in place over two names", "in place, no new file"};
  const std::string kept = "an earlier script\r\n";
  const std::string complete = dos(fixture("default.mml.txt"));
  TempDir timing;
  const auto started = Clock::now();
  run_piped(timing.path(), {"SCENE1"}, default_replies());
  auto spread = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  unsigned seed = 1;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int kept_count = 0, replaced_count = 0;
  for (int n = 0; n < 400 && (n < 120 || kept_count == 0 || replaced_count == 0); ++n) {
    if (n % 20 == 19 && replaced_count == 0) spread *= 2;
    if (n % 20 == 19 && kept_count == 0) spread /= 2;
    const int signal_number = signals[n % std::size(signals)];
    const bool earlier = n % 2 == 0;
    const int way = earlier ? n / 2 % 3 : 0;  // in place only over an earlier script
    const int file_blocks = n % 7 == 6 ? 2 : 0;  // the script takes more than 1,024 bytes
    std::optional<SmallDisk> disk;
    TempDir plain;
    std::string dir = plain.path();
    if (way == 2) {
      disk.emplace("size=1m,nr_inodes=2");  // the earlier script takes the last inode
      if (disk->mounted()) dir = disk->dir().path();
    }
    std::vector<std::string> names;
    if (earlier) {
      write_file(dir + "/SCENE1.mml", kept);
      names.push_back("SCENE1.mml");
    }
    if (way == 1) {
      std::filesystem::create_hard_link(dir + "/SCENE1.mml", dir + "/OTHER.mml");
      names.insert(names.begin(), "OTHER.mml");
    }
    const auto deadline = Clock::now() + kRunLimit;
    LiveRun run(dir, {"SCENE1"}, Stdout::pipe, file_blocks);
    run.send(default_replies());
    run.close_input();
    std::this_thread::sleep_for(spread * (next() % 1200) / 1000);
    run.send_signal(signal_number);
    ASSERT_TRUE(run.read_to_end(deadline));
    int status = 0;
    ASSERT_TRUE(run.wait(deadline, status));
    SCOPED_TRACE(std::string(strsignal(signal_number)) + ", run " + std::to_string(n) + ", " +
                 ways[way] + (earlier ? ", over an earlier script" : "") +
                 (file_blocks > 0 ? ", size limit" : ""));
    const bool made = std::filesystem::exists(dir + "/SCENE1.mml");
    const std::string script = made ? read_file(dir + "/SCENE1.mml") : "";
    if (made && !earlier) names.push_back("SCENE1.mml");
    EXPECT_EQ(files_in(dir), names) << "no temporary";
    EXPECT_TRUE(script == (earlier ? kept : "") || script == complete) << script.size() << " bytes";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_TRUE(script == complete) << "a run that ends with 0 has written its script";
    }
    if (way == 1) {
      EXPECT_EQ(read_file(dir + "/OTHER.mml"), script) << "both names, one file";
    }
    (script == complete ? replaced_count : kept_count) += 1;
  }
  // Both outcomes came, so the moments did reach into the run.
  EXPECT_GT(kept_count, 0);
  EXPECT_GT(replaced_count, 0);
}

// ---------------------------------------------------------------------------
// At a terminal.

struct TerminalResult {
  bool started = false;  // false where this system gives no pseudo-terminal
  int exit_code = -1;
  std::string screen;  // everything the run wrote to the terminal
};

// Runs korvex on a pseudo-terminal in the locale `locale`, the terminal
// neither echoing nor turning LF into CR LF, so that the screen holds exactly
// the bytes korvex wrote. The lines are typed once the banner is there.
TerminalResult run_on_terminal(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& locale, std::string_view typed) {
  std::vector<std::string> argv_strings = {korvex_binary()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string locale_setting = "LC_ALL=" + locale;
  // The path too, for a form of korvex that a launcher starts.
  std::string path_setting = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "");
  std::vector<char*> env = {locale_setting.data(), path_setting.data(), nullptr};

  TerminalResult result;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;  // a chroot without /dev/pts, say
  result.started = true;
  if (pid == 0) {
    termios settings;
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    signal(SIGINT, SIG_DFL);
    if (chdir(dir.c_str()) == 0) execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  const auto deadline = Clock::now() + kRunLimit;
  bool typed_yet = false;
  for (;;) {
    if (!typed_yet && result.screen.find("Ver.0.1") != std::string::npos) {
      for (size_t sent = 0; sent < typed.size();) {
        ssize_t n = write(terminal, typed.data() + sent, typed.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      typed_yet = true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready = {terminal, POLLIN, 0};
    if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "korvex did not finish on the terminal; screen so far:\n" << result.screen;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the run has ended and closed the terminal
    result.screen.append(buffer, static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// The UTF-8 text with every LF as CR LF, as korvex's console reads in UTF-8.
std::string crlf(const std::string& utf8) { return replace_all(utf8, "\n", "\r\n"); }

void expect_screen(const std::string& utf8, const std::string& screen) {
  EXPECT_TRUE(utf8 == screen) << "screen: " << first_difference(dos(utf8), dos(screen));
}

// Whether this system has the locale the terminal runs are made in.
bool have_utf8_locale() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

TEST(KorvexTerminal, Utf8TerminalReadsInUtf8AndTypedNamesLandAsCp932) {
  // The second locale is installed nowhere: its name alone says UTF-8.
  for (const char* locale : {"C.UTF-8", "xx_YY.utf8"}) {
    SCOPED_TRACE(locale);
    if (locale == std::string_view("C.UTF-8") && !have_utf8_locale()) continue;
    TempDir dir;
    std::string typed = "背景.MU\nパーツ.MU\n" + std::string(14, '\n') + "P:R8;\n";
    TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, locale, typed);
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(run.exit_code, 0);
    expect_screen(crlf(replaced(fixture("default.console.txt"), kNamePrompt, "")), run.screen);
    expect_bytes("script", dos(default_script_with("背景.MU", "パーツ.MU", "P:R8;")),
                 read_file(dir.file("SCENE1.mml")));
  }
}

TEST(KorvexTerminal, CharacterCp932LacksIsRefusedAndAskedAgain) {
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale here";
  TempDir dir;
  std::string typed = "背景😀.MU\n背景.MU\nPARTS.MU\n" + std::string(15, '\n');
  TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, "C.UTF-8", typed);
  if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.exit_code, 0);
  const std::string prompt = "\n背景になるμファイル名を入力してください    ->";
  std::string console = replaced(fixture("default.console.txt"), kNamePrompt, "");
  console = replaced(console, prompt, prompt + "Shift-JISにない文字が入っているよ\n" + prompt);
  expect_screen(crlf(console), run.screen);
  expect_bytes("script", dos(default_script_with("背景.MU", "PARTS.MU", "")),
               read_file(dir.file("SCENE1.mml")));
}

TEST(KorvexTerminal, OtherLocalesGetTheRawBytes) {
  // LC_ALL=C is the way to keep cp932 at a terminal set to Shift-JIS.
  TempDir dir;
  TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, "C", default_replies());
  if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("screen", dos(replaced(fixture("default.console.txt"), kNamePrompt, "")),
               run.screen);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
}

}  // namespace
