// files_test.cc -- the output file itself, on a real file system, with
// writes that fail part-way: whatever fails, the name holds the earlier file
// byte for byte or the new one complete, and nothing is left beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "support.h"

namespace {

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

}  // namespace
