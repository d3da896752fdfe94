// run_test.cc -- whole runs of the built korvex: replies piped in, and the
// console output, the script on disk and the exit code compared byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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

class LiveRun {
 public:
  LiveRun(const std::string& dir, const std::vector<std::string>& args) {
    // Writing replies to a run that has already ended must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    // The break and the broken pipe behave as for a program started from a
    // shell, whatever this test process ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings = {korvex_binary()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int rc = posix_spawn(&pid_, korvex_binary(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start korvex");
    }
  }

  ~LiveRun() {
    close_input();
    if (out_ >= 0) close(out_);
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

  // Reads everything up to the end of the output; false if that end does
  // not come in time.
  bool read_to_end(Clock::time_point deadline) {
    while (read_some(deadline)) {
    }
    return output_ended_;
  }

  void interrupt() { kill(pid_, SIGINT); }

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

 private:
  bool read_some(Clock::time_point deadline) {
    if (output_ended_ || output_.size() > kOutputLimit) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd ready = {out_, POLLIN, 0};
    int rc = poll(&ready, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) return true;
    if (rc <= 0) return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      output_ended_ = true;
      return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
  bool output_ended_ = false;
};

// What one run of the binary left: how it ended and what it printed.
struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // standard output, as bytes
};

// One whole run: all replies written and the input closed, as from a pipe,
// then the output read to its end. A stuck run is killed and fails the test.
RunResult run_piped(const std::string& dir, const std::vector<std::string>& args,
                    std::string_view replies) {
  const auto deadline = Clock::now() + kRunLimit;
  LiveRun run(dir, args);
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
  return replaced(fixture("default.replies"), "\n", line_end);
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

}  // namespace
