// edges_test.cc -- the edges of a whole run of korvex (this build's, or the
// form KORVEX_TEST_BINARY names): the signals its caller ignores, a break in
// its first moments, an input that cannot be read, a name that is a device
// or a loop of links.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "user_runs.h"

namespace {

using namespace std::chrono_literals;
using user_runs::Clock;
using user_runs::Start;
using user_runs::UserRun;

std::string data(const std::string& name) {
  return read_file(std::string(KORVEX_TEST_DATA) + "/" + name);
}

const std::string kReplies = data("default.replies");
const std::string kScript = dos(data("default.mml.txt"));
const std::string kLastPrompt = dos("【省略すると何も入りません】");

bool ended_by(int status, int signal_number) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number);
}

// Whether the process `pid` catches `signal_number` by now (its SigCgt).
bool catches(pid_t pid, int signal_number) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (signal_number - 1)) & 1;
}

// ---------------------------------------------------------------------------
// How a run starts and ends.

TEST(KorvexBreak, SignalsTheCallerIgnoresStayIgnored) {
  // nohup ignores SIGHUP; a shell ignores SIGINT for a command it starts in
  // the background. Sent to the run alone and to its process group, as a
  // terminal sends them, they do nothing.
  for (const int signal_number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    Start start;
    start.ignored = {signal_number};
    UserRun run(dir.path(), {"SCENE1"}, start);
    run.send(kReplies.substr(0, kReplies.size() - 1));
    ASSERT_TRUE(run.wait_for(kLastPrompt));
    run.send_signal(signal_number);
    run.send_signal_to_group(signal_number);
    std::this_thread::sleep_for(200ms);
    run.send("\n");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(dir.file("SCENE1.mml")) == kScript);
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
    UserRun run(dir.path(), {"SCENE1"});
    const auto deadline = Clock::now() + user_runs::kRunLimit;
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

// ---------------------------------------------------------------------------
// What it reads and writes.

TEST(KorvexRun, InputThatCannotBeReadEndsAsTheEndOfTheInputAndSaysWhy) {
  // korvex SCENE1 < / : the dialogue's rules take a failed read as the end
  // of the input, so the run is that of an empty input, and standard error
  // says what could not be read.
  TempDir ended, failed;
  Start empty;
  empty.input = "/dev/null";
  UserRun expected(ended.path(), {"SCENE1"}, empty);
  const int expected_status = expected.finish();
  Start folder;
  folder.input = "/";
  UserRun run(failed.path(), {"SCENE1"}, folder);
  const int status = run.finish();
  EXPECT_EQ(status, expected_status);
  EXPECT_TRUE(run.console() == expected.console());
  EXPECT_TRUE(read_file(failed.file("SCENE1.mml")) == read_file(ended.file("SCENE1.mml")));
  EXPECT_EQ(run.errors(), expected.errors() +
                              "korvex: cannot read the replies: Is a directory; taken as the end "
                              "of the input\n");
}

TEST(KorvexFiles, ScriptIntoStandardOutputGoesThroughIt) {
  // SCENE1.mml a link to /dev/stdout, which is a pipe: the script goes out
  // on it after the console's text, as it goes.
  TempDir dir;
  std::filesystem::create_symlink("/dev/stdout", dir.file("SCENE1.mml"));
  UserRun run(dir.path(), {"SCENE1"});
  run.send(kReplies);
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.errors();
  EXPECT_NE(run.console().find(kScript), std::string::npos) << run.console().size() << " bytes";
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SCENE1.mml")));
}

TEST(KorvexFiles, TheScriptIsOnTheDiskBeforeItTakesItsName) {
  // Seen through strace: the temporary is fsynced, then renamed.
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace here";
  TempDir dir;
  write_file(dir.file("replies"), kReplies);
  // LeakSanitizer cannot work under ptrace.
  const std::string command = "cd '" + dir.path() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,rename "
                              "-o calls '" + user_runs::korvex_binary() +
                              "' SCENE1 <replies >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string calls = read_file(dir.file("calls"));
  const size_t rename = calls.find("rename(\".SCENE1.mml-");
  ASSERT_NE(rename, std::string::npos) << calls;
  const size_t fsync = calls.find("fsync(");
  EXPECT_LT(fsync, rename) << calls;
  EXPECT_TRUE(read_file(dir.file("SCENE1.mml")) == kScript);
}

TEST(KorvexFiles, LoopOfLinksAsTheNameIsRefusedAtOnce) {
  TempDir dir;
  std::filesystem::create_symlink("SCENE1.mml", dir.file("SCENE1.mml"));
  UserRun run(dir.path(), {"SCENE1"});
  run.send(kReplies);
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  // The system's words for the loop differ between the C libraries.
  EXPECT_TRUE(run.errors().starts_with("korvex: cannot create 'SCENE1.mml': ")) << run.errors();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SCENE1.mml"))) << "the link stays";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

}  // namespace
