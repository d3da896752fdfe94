// run_files_test.cc -- the script of a run of the built korvex among the
// files a user must not lose: earlier scripts, modes under the umask, links,
// hard links, a link another user planted, FIFOs, a closed standard output,
// /dev/stdout and a loop of links as the name; and the script on the disk
// before it takes its name.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

// ---------------------------------------------------------------------------
// Files a user must not lose.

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
  // The lock that keeps them apart is the system's; the WebAssembly runtime
  // of korvex.js says every lock is taken and takes none.
  if (std::getenv("KORVEX_TEST_BINARY") != nullptr)
    GTEST_SKIP() << "korvex.js under Node.js has no file locks";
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

TEST(KorvexFiles, ScriptIntoStandardOutputGoesThroughIt) {
  // SCENE1.mml a link to /dev/stdout, which is a pipe: the script goes out
  // on it after the console's text, as it goes.
  TempDir dir;
  std::filesystem::create_symlink("/dev/stdout", dir.file("SCENE1.mml"));
  LiveRun run(dir.path(), {"SCENE1"});
  run.send(default_replies());
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.errors();
  EXPECT_NE(run.output().find(dos(fixture("default.mml.txt"))), std::string::npos)
      << run.output().size() << " bytes";
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SCENE1.mml")));
}

TEST(KorvexFiles, TheScriptIsOnTheDiskBeforeItTakesItsName) {
  // Seen through strace: the temporary is fsynced, then renamed.
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace here";
  TempDir dir;
  write_file(dir.file("replies"), default_replies());
  // LeakSanitizer cannot work under ptrace.
  const std::string command = "cd '" + dir.path() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,rename "
                              "-o calls '" + korvex_binary() +
                              "' SCENE1 <replies >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string calls = read_file(dir.file("calls"));
  const size_t rename = calls.find("rename(\".SCENE1.mml-");
  ASSERT_NE(rename, std::string::npos) << calls;
  const size_t fsync = calls.find("fsync(");
  EXPECT_LT(fsync, rename) << calls;
  EXPECT_TRUE(read_file(dir.file("SCENE1.mml")) == dos(fixture("default.mml.txt")));
}

TEST(KorvexFiles, LoopOfLinksAsTheNameIsRefusedAtOnce) {
  TempDir dir;
  std::filesystem::create_symlink("SCENE1.mml", dir.file("SCENE1.mml"));
  LiveRun run(dir.path(), {"SCENE1"});
  run.send(default_replies());
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(run.errors(), "korvex: cannot create 'SCENE1.mml': Too many levels of symbolic links\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SCENE1.mml"))) << "the link stays";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

}  // namespace
}  // namespace runs
