// files_test.cc -- the output file itself, on a real file system, with
// writes that fail part-way: whatever fails, the name holds the earlier file
// byte for byte or the new one complete, and nothing is left beside it; a
// file written over in place is never read half-written, and another
// program's lock on it is waited for only so long.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// Writes `bytes` to `name` through an OutputFile in a child process whose
// files may not grow past `limit` bytes (the writes past it fail with EFBIG,
// as on a full disk), in pieces of at most `piece` bytes; the child's exit
// code says whether commit() succeeded (0), failed (1), or open() did (2).
int write_in_child(const std::string& name, const std::string& bytes, rlim_t limit, size_t piece) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit files = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &files);
    OutputFile output;
    std::string failure;
    if (!output.open(name, failure)) _exit(2);
    for (size_t at = 0; at < bytes.size(); at += piece)
      output.write(bytes.data() + at, std::min(piece, bytes.size() - at));
    _exit(output.commit(failure) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFile, AFailedWriteNeverReachesTheName) {
  std::mt19937 random(7);
  int failed = 0, done = 0;
  for (int round = 0; round < 150; ++round) {
    TempDir dir;
    const bool linked = round % 3 == 0;  // written in place, for both names
    const bool earlier = round % 5 != 0;
    const std::string old_bytes(random() % 40000, 'e');
    if (earlier) write_file(dir.file("S.mml"), old_bytes);
    if (earlier && linked) std::filesystem::create_hard_link(dir.file("S.mml"), dir.file("L.mml"));
    std::string new_bytes(random() % 200000, 'n');
    for (size_t at = 0; at < new_bytes.size(); at += 997) new_bytes[at] = static_cast<char>('a' + at % 26);
    const rlim_t limit = random() % 250000;
    const size_t piece = 1 + random() % 70000;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(new_bytes.size()) +
                 " bytes over " + std::to_string(old_bytes.size()) + ", limit " + std::to_string(limit));

    const int result = write_in_child(dir.file("S.mml"), new_bytes, limit, piece);
    ASSERT_TRUE(result == 0 || result == 1) << result;
    std::vector<std::string> expected = {"S.mml"};
    if (earlier && linked) expected = {"L.mml", "S.mml"};
    if (result == 1 && !earlier) expected.clear();
    EXPECT_EQ(names_in(dir.path()), expected) << "nothing beside the name";
    if (result == 0) {
      ++done;
      EXPECT_EQ(read_file(dir.file("S.mml")), new_bytes);
      if (earlier && linked) {
        EXPECT_EQ(read_file(dir.file("L.mml")), new_bytes);
      }
    } else {
      ++failed;
      if (earlier) {
        EXPECT_EQ(read_file(dir.file("S.mml")), old_bytes);
      }
    }
  }
  // Both outcomes came up, so the limits did cut into the writes.
  EXPECT_GT(failed, 10);
  EXPECT_GT(done, 10);
}

TEST(OutputFile, AbandonedOutputLeavesTheEarlierFileAndNothingElse) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "beside");
    TempDir dir;
    write_file(dir.file("S.mml"), "earlier");
    if (linked) std::filesystem::create_hard_link(dir.file("S.mml"), dir.file("L.mml"));
    {
      OutputFile output;
      std::string failure;
      ASSERT_TRUE(output.open(dir.file("S.mml"), failure)) << failure;
      EXPECT_TRUE(output.replaces_earlier());
      output.write(std::string(100000, 'n'));
      // Destroyed without a commit, as at an early end.
    }
    EXPECT_EQ(read_file(dir.file("S.mml")), "earlier");
    EXPECT_EQ(names_in(dir.path()).size(), linked ? 2u : 1u);
  }
}

TEST(OutputFile, TemporaryIsNamedShortWhereItsOwnNameWouldBeTooLong) {
  TempDir dir;
  const std::string name = dir.file(std::string(250, 'x') + ".mml");
  OutputFile output;
  std::string failure;
  ASSERT_TRUE(output.open(name, failure)) << failure;
  output.write("new");
  const std::vector<std::string> beside = names_in(dir.path());
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0], std::string(".") + std::to_string(getpid()) + ".tmp");
  ASSERT_TRUE(output.commit(failure)) << failure;
  EXPECT_EQ(read_file(name), "new");
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

// ---------------------------------------------------------------------------
// OutputFile itself: readers, locks.

// Writes `bytes` into `name` through an OutputFile `times` times over, in a
// child process; its exit code says how many commits failed.
pid_t commit_in_child(const std::string& name, const std::vector<std::string>& versions, int times) {
  const pid_t child = fork();
  if (child == 0) {
    int failed = 0;
    for (int n = 0; n < times; ++n) {
      OutputFile output;
      std::string failure;
      const std::string& bytes = versions[static_cast<size_t>(n) % versions.size()];
      failed += !(output.open(name, failure) && output.write(bytes) && output.commit(failure));
    }
    _exit(failed > 100 ? 100 : failed);
  }
  return child;
}

TEST(OutputFileInPlace, ReadersNeverSeeAHalfWrittenFile) {
  // A script with two names, written over in place again and again, read at
  // the same time as korvex-preview reads a script.
  TempDir dir;
  const std::string first = "an earlier script\r\n";
  const std::vector<std::string> versions = {std::string(300000, 'a'), std::string(90000, 'b'),
                                             std::string(200000, 'c')};
  write_file(dir.file("S.mml"), first);
  std::filesystem::create_hard_link(dir.file("S.mml"), dir.file("L.mml"));
  const pid_t writer = commit_in_child(dir.file("S.mml"), versions, 150);
  int reads = 0, half = 0, status = 0;
  for (; waitpid(writer, &status, WNOHANG) == 0; ++reads) {
    std::string bytes, failure;
    ASSERT_TRUE(read_whole_file(dir.file("L.mml"), "a script", 1 << 20, bytes, failure)) << failure;
    if (bytes != first && std::find(versions.begin(), versions.end(), bytes) == versions.end())
      ++half;
  }
  EXPECT_EQ(half, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed commits: " << status;
}

// Holds the write lock on the whole of `path` in this process, as another
// program would, until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole) == 0;
  }
  ~LockHolder() {
    if (fd_ >= 0) close(fd_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(OutputFileInPlace, AnotherProgramsLockIsWaitedForBrieflyAndABreakEndsTheWait) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "a TERM while it waits" : "a lock held on and on");
    TempDir dir;
    const std::string earlier = "an earlier script\r\n";
    write_file(dir.file("S.mml"), earlier);
    std::filesystem::create_hard_link(dir.file("S.mml"), dir.file("L.mml"));
    LockHolder holder(dir.file("L.mml"));
    ASSERT_TRUE(holder.locked());
    int to_parent[2];
    ASSERT_EQ(pipe(to_parent), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(to_parent[0]);
      remove_unfinished_output_on_signals(-1);
      OutputFile output;
      std::string failure;
      if (!output.open(dir.file("S.mml"), failure)) _exit(2);
      output.write(std::string(5000, 'n'));
      const bool done = output.commit(failure);
      [[maybe_unused]] ssize_t told = write(to_parent[1], failure.data(), failure.size());
      _exit(done ? 0 : 1);
    }
    close(to_parent[1]);
    if (broken) {
      std::this_thread::sleep_for(500ms);
      kill(child, SIGTERM);
    }
    // The lock is never given back while the child lives; past the time it
    // should have given up, the child is ended.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - started < 12s)
      std::this_thread::sleep_for(10ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    std::string said(512, '\0');
    said.resize(static_cast<size_t>(std::max<ssize_t>(0, read(to_parent[0], said.data(), said.size()))));
    close(to_parent[0]);
    if (broken) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_LT(waited, 2s) << "the TERM ended the wait";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_LT(waited, 9s);
      EXPECT_EQ(said, "cannot write '" + dir.file("S.mml") +
                          "': another program has held it locked for 5 seconds; it is left as it was");
    }
    EXPECT_EQ(read_file(dir.file("S.mml")), earlier);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"L.mml", "S.mml"}));
  }
}

}  // namespace
