// run_in_place_test.cc -- a script written over its file in place (a script
// with more names than one, a name whose temporary the system cannot make),
// in whole runs of the built korvex as a user and a second user would make
// them: only into the file its name led to at the start, never cut short,
// the earlier bytes put back when a write fails half-way, and a name made in
// place known to the ending signals.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

// Two users besides root: the one who runs korvex, and another who shares
// the sticky folder with them.
constexpr uid_t kUser = 4343;
constexpr uid_t kOtherUser = 4242;

// The default scene's replies after the script name, its script, and its
// last prompt (the per-step command's) as korvex prints it.
const std::string kReplies = default_replies();
const std::string kScript = dos(fixture("default.mml.txt"));
const std::string kLastPrompt = dos(kStepCommandPrompt);

// The default scene in `dir`, with `during` done while korvex waits for its
// last reply; the wait status and what it said on its error stream.
struct Ended {
  int status = -1;
  std::string errors;
  int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};
Ended run_with_a_pause(const std::string& dir, const std::string& name,
                       const std::function<void()>& during, uid_t uid = 0,
                       const std::string& replies = kReplies) {
  Start start;
  start.user = uid;
  LiveRun run(dir, {name}, start);
  run.send(replies.substr(0, replies.size() - 1));
  EXPECT_TRUE(run.read_until(kLastPrompt, Clock::now() + kRunLimit))
      << "korvex never asked its last question";
  during();
  run.send("\n");
  Ended ended;
  ended.status = run.finish();
  ended.errors = run.errors();
  return ended;
}

// ---------------------------------------------------------------------------
// Only into the file the name led to at the start.

// A folder for the running user's own files and, beside it, a sticky folder
// everybody may write, as /tmp is.
struct SharedFolders {
  TempDir root;
  std::string home = root.file("home");
  std::string shared = root.file("shared");
  SharedFolders() {
    chmod(root.path().c_str(), 0755);
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(shared);
    EXPECT_EQ(chown(home.c_str(), kUser, kUser), 0);
    chmod(shared.c_str(), 01777);
  }
  // A file of `owner` with `bytes` and `mode`.
  void give(const std::string& path, std::string_view bytes, uid_t owner, mode_t mode) {
    write_file(path, bytes);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    chmod(path.c_str(), mode);
  }
};

TEST(KorvexInPlace, LinkOrFilePlantedDuringTheDialogueIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run korvex as two other users";
  if (!starts_as(kUser)) GTEST_SKIP() << "another user may not start " << korvex_binary() << " here";
  struct Case {
    const char* name;
    bool link;  // a link to the user's own file; otherwise a file of the other user's
  };
  for (const Case& c : {Case{"a link to the user's own file", true}, Case{"a file of the other user's", false}}) {
    SCOPED_TRACE(c.name);
    SharedFolders folders;
    const std::string secret = folders.home + "/secret.txt";
    const std::string secret_bytes = "the user's own file\n";
    folders.give(secret, secret_bytes, kUser, 0600);
    const std::string planted = folders.shared + "/SCENE1.mml";
    const std::string planted_bytes = "the other user's file\n";
    // The name is new when the run takes it; the other user plants the trap
    // while the run asks its questions.
    const Ended ended = run_with_a_pause(
        folders.shared, "SCENE1",
        [&] {
          if (c.link) {
            std::filesystem::create_symlink(secret, planted);
            EXPECT_EQ(lchown(planted.c_str(), kOtherUser, kOtherUser), 0);
          } else {
            folders.give(planted, planted_bytes, kOtherUser, 0666);
          }
        },
        kUser);
    EXPECT_EQ(ended.exit_code(), 3) << ended.status;
    EXPECT_EQ(read_file(secret), secret_bytes);
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(planted));
    } else {
      EXPECT_EQ(read_file(planted), planted_bytes);
    }
    EXPECT_EQ(files_in(folders.shared), std::vector<std::string>{"SCENE1.mml"}) << "no temporary";
    EXPECT_EQ(ended.errors,
              "korvex: cannot write 'SCENE1.mml': another file took its name while korvex ran; "
              "that file is left as it is\n");
  }
}

TEST(KorvexInPlace, NameThatWentAwayOrWasReplacedIsNoSuccess) {
  // A script with two names is written in place, for both; the name given
  // goes, or an editor saves another file under it, while the run asks.
  struct Case {
    const char* name;
    bool replaced;
    const char* errors;
  };
  const Case cases[] = {
      {"removed", false,
       "korvex: cannot write 'SCENE1.mml': it was removed while korvex ran; nothing was "
       "written\n"},
      {"replaced", true,
       "korvex: cannot write 'SCENE1.mml': another file took its name while korvex ran; that "
       "file is left as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string earlier = "an earlier script\r\n";
    const std::string edited = "what the editor saved\r\n";
    write_file(dir.file("SCENE1.mml"), earlier);
    std::filesystem::create_hard_link(dir.file("SCENE1.mml"), dir.file("OTHER.mml"));
    const Ended ended = run_with_a_pause(dir.path(), "SCENE1", [&] {
      if (c.replaced) {
        write_file(dir.file("new"), edited);
        std::filesystem::rename(dir.file("new"), dir.file("SCENE1.mml"));
      } else {
        std::filesystem::remove(dir.file("SCENE1.mml"));
      }
    });
    EXPECT_EQ(ended.exit_code(), 3) << ended.status;
    EXPECT_EQ(ended.errors, c.errors);
    EXPECT_EQ(read_file(dir.file("OTHER.mml")), earlier) << "the other name's file is untouched";
    if (c.replaced) {
      EXPECT_EQ(read_file(dir.file("SCENE1.mml")), edited);
      EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"OTHER.mml", "SCENE1.mml"}));
    } else {
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"OTHER.mml"});
    }
  }
}

// ---------------------------------------------------------------------------
// A name made in place, known to the ending signals.

// Folders below `dir` (a whole path) so deep that the whole path of "S.mml"
// in the deepest is 4,095 bytes, the longest the system takes: that name,
// given whole, can be made, no temporary beside it can (".PID.tmp" is
// longer than "S.mml"); the same for the Node form, whose runtime may make
// a name whole before it opens it. Made and removed a folder at a time, as
// no path from the root reaches them.
class DeepFolders {
 public:
  explicit DeepFolders(const std::string& dir) : name_(dir + "/") {
    folders_.push_back(open(dir.c_str(), O_DIRECTORY | O_CLOEXEC));
    // What the folders' parts and their slashes take: the rest of 4,095
    // bytes but the folder, its slash and "S.mml".
    size_t rest = 4095 - name_.size() - 5;
    for (char letter = 'a'; rest > 0; ++letter) {
      const size_t length = rest > 252 ? 250 : rest - 1;
      const std::string part(length, letter);
      mkdirat(folders_.back(), part.c_str(), 0755);
      parts_.push_back(part);
      folders_.push_back(openat(folders_.back(), part.c_str(), O_DIRECTORY | O_CLOEXEC));
      name_ += part + "/";
      rest -= length + 1;
    }
    name_ += "S";
  }
  ~DeepFolders() {
    unlinkat(folders_.back(), "S.mml", 0);
    for (size_t n = parts_.size(); n-- > 0;) {
      close(folders_[n + 1]);
      unlinkat(folders_[n], parts_[n].c_str(), AT_REMOVEDIR);
    }
    close(folders_[0]);
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;
  // The script's name for korvex, which adds ".mml".
  const std::string& name() const { return name_; }
  // The names in the deepest folder, and what its S.mml holds.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    DIR* folder = fdopendir(dup(folders_.back()));
    for (dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;)
      if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.'))
        names.push_back(entry->d_name);
    if (folder != nullptr) closedir(folder);
    return names;
  }
  std::string script() const {
    std::string bytes;
    const int file = openat(folders_.back(), "S.mml", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; file >= 0 && (n = read(file, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    if (file >= 0) close(file);
    return bytes;
  }

 private:
  std::vector<int> folders_;
  std::vector<std::string> parts_;
  std::string name_;
};

TEST(KorvexInPlace, NameMadeInPlaceGoesAgainAtABreakAndStaysAtTheEnd) {
  for (const int signal_number : {0, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == 0 ? "to the end" : strsignal(signal_number));
    TempDir dir;
    DeepFolders deep(dir.path());
    ASSERT_EQ(deep.name().size() + 4, 4095u);
    LiveRun run(dir.path(), {deep.name()});
    run.send(kReplies.substr(0, kReplies.size() - 1));
    ASSERT_TRUE(run.read_until(kLastPrompt, Clock::now() + kRunLimit));
    if (signal_number != 0) run.send_signal(signal_number);
    else run.send("\n");
    // The input stays open until a signalled run has ended: the end of it
    // would answer the last question and let the run end well where the
    // signal takes longer to arrive (the Node form's launcher passes it on).
    const int status = run.finish(signal_number != 0);
    if (signal_number == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.errors();
      EXPECT_TRUE(deep.script() == kScript) << "the complete script, kept";
      EXPECT_EQ(deep.names(), std::vector<std::string>{"S.mml"});
    } else {
      EXPECT_TRUE(deep.names().empty()) << "no empty script is left";
    }
  }
}

// ---------------------------------------------------------------------------
// Never cut short: a full disk, a disk that cannot reserve room ahead, a
// size limit.

TEST(KorvexInPlace, FullDiskOrSizeLimitLeavesAScriptWithTwoNamesWhole) {
  struct Case {
    const char* name;
    std::string tmpfs;  // options of a tmpfs, or
    int ext2_kib;       // the size of an ext2, or neither: this machine's disk
    int file_blocks;    // of 512 bytes, as ulimit -f takes it, or 0
  };
  const Case cases[] = {
      {"full disk", "size=64k", 0, 0},
      {"full disk that cannot reserve room ahead", "", 64, 0},
      {"size limit of 1,024 bytes", "", 0, 2},
      {"size limit of 64 KiB", "", 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SmallDisk> disk;
    TempDir here;
    std::string dir = here.path();
    if (!c.tmpfs.empty() || c.ext2_kib > 0) {
      disk.emplace(c.tmpfs, c.ext2_kib);
      if (!disk->mounted()) {
        std::cout << "skipped: no such file system can be mounted here\n";
        continue;
      }
      dir = disk->dir().path();
    }
    // An earlier script of 20,000 bytes under two names, and a new one of
    // some 78 KB that cannot be written whole.
    const std::string earlier(c.file_blocks == 2 ? 1000 : 20000, 'e');
    write_file(dir + "/SCENE1.mml", earlier);
    std::filesystem::create_hard_link(dir + "/SCENE1.mml", dir + "/OTHER.mml");
    LiveRun run(dir, {"SCENE1"}, Stdout::pipe, c.file_blocks);
    run.send(long_line_replies());
    const int status = run.finish();
    // The run ends with code 3, or as the size limit's signal would end it.
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 3) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ))
        << status << " " << run.errors();
    const std::string kept = read_file(dir + "/OTHER.mml");
    EXPECT_TRUE(kept == earlier) << "the earlier script, whole: " << kept.size() << " bytes";
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"OTHER.mml", "SCENE1.mml"}))
        << "nothing beside it";
  }
}

TEST(KorvexInPlace, AWriteThatFailsHalfWayPutsTheEarlierBytesBack) {
  // The room is there, and yet the write fails after 1,000 bytes, as a
  // disk's error would: the earlier script, shorter or longer than the new
  // one, is put back under both names.
  if (std::getenv("KORVEX_TEST_BINARY") != nullptr)
    GTEST_SKIP() << "the failing write goes before this build's C library alone";
  for (const size_t size : {19, 5000}) {
    SCOPED_TRACE(std::to_string(size) + " bytes before");
    TempDir dir;
    const std::string earlier(size, 'e');
    write_file(dir.file("SCENE1.mml"), earlier);
    std::filesystem::create_hard_link(dir.file("SCENE1.mml"), dir.file("OTHER.mml"));
    Start start;
    start.environment = {"LD_PRELOAD=" KORVEX_WRITE_FAILS, "KORVEX_TEST_WRITE_FAILS_PAST=1000",
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
    LiveRun run(dir.path(), {"SCENE1"}, start);
    run.send(kReplies);
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(run.errors(), "korvex: cannot write 'SCENE1.mml': Input/output error\n");
    EXPECT_TRUE(read_file(dir.file("OTHER.mml")) == earlier) << "the earlier bytes, back";
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"OTHER.mml", "SCENE1.mml"}));
  }
}

}  // namespace
}  // namespace runs
