// run_break_test.cc -- runs of the built korvex broken off: a Ctrl-C at a
// prompt, every ending signal, signals at any moment of a run (over a
// script written beside it or in place), a console nobody reads and the
// file size limit; an earlier script stays byte for byte, and no temporary
// is left. Signals the caller ignores stay ignored, and a break in a run's
// first moments ends it as a later one does.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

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
// How a run starts: what its caller ignores, and its first moments.

// Whether the process `pid` catches `signal_number` by now (its SigCgt).
bool catches(pid_t pid, int signal_number) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (signal_number - 1)) & 1;
}

TEST(KorvexBreak, SignalsTheCallerIgnoresStayIgnored) {
  // nohup ignores SIGHUP; a shell ignores SIGINT for a command it starts in
  // the background. Sent to the run alone and to its process group, as a
  // terminal sends them, they do nothing.
  const std::string replies = default_replies();
  for (const int signal_number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    Start start;
    start.ignored = {signal_number};
    LiveRun run(dir.path(), {"SCENE1"}, start);
    run.send(replies.substr(0, replies.size() - 1));
    ASSERT_TRUE(run.read_until(dos(kStepCommandPrompt), Clock::now() + kRunLimit));
    run.send_signal(signal_number);
    run.send_signal_to_group(signal_number);
    std::this_thread::sleep_for(200ms);
    run.send("\n");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(dir.file("SCENE1.mml")) == dos(fixture("default.mml.txt")));
  }
}

TEST(KorvexBreak, ABreakInTheFirstMomentsEndsTheRunAsLaterOnes) {
  // From the moment the program catches its first signal, a break ends the
  // run with 1 and any other ending signal as itself, however early it
  // comes; the run asks its first question and leaves nothing behind.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGINT};
  unsigned seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int n = 0; n < 24; ++n) {
    const int signal_number = signals[n % std::size(signals)];
    const auto after = std::chrono::microseconds(next() % 250'000);
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " +
                 std::to_string(after.count()) + " µs");
    TempDir dir;
    LiveRun run(dir.path(), {"SCENE1"});
    const auto deadline = Clock::now() + kRunLimit;
    while (!catches(run.pid(), SIGINT) && Clock::now() < deadline) std::this_thread::sleep_for(100us);
    std::this_thread::sleep_for(after);
    run.send_signal(signal_number);
    // The input stays open: the run ends by the signal or not at all.
    const int status = run.finish(true);
    if (signal_number == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      EXPECT_TRUE(ended_by(status, signal_number)) << status;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

}  // namespace
}  // namespace runs
