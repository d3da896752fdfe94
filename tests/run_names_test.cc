// run_names_test.cc -- whole runs of the built korvex at the length limits
// of names: a name no file can ever have is refused right after it is
// given, as a missing folder is, and one that can be made is written under
// itself whatever its temporary is called.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

// `count` bytes of `letter`.
std::string letters(size_t count, char letter) { return std::string(count, letter); }

// Makes `depth` folders of 200 bytes each, one in the other, below `dir`,
// one at a time (their whole path passes what the system takes in one
// call); their path relative to `dir`, with a separator at its end.
std::string deep_folders(const std::string& dir, int depth) {
  std::string path;
  int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && at >= 0; ++level) {
    const std::string part = letters(200, static_cast<char>('a' + level % 26));
    EXPECT_EQ(mkdirat(at, part.c_str(), 0755), 0) << level;
    const int inner = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = inner;
    path += part + "/";
  }
  if (at >= 0) close(at);
  return path;
}

TEST(KorvexNames, NameNoFileCanHaveIsRefusedRightAfterIt) {
  // 20 folders hold a name of 255 bytes, a part the file system takes, but
  // the whole passes the 4,095 bytes of a path while its temporary would not.
  TempDir deep;
  const std::string folders = deep_folders(deep.path(), 20);
  struct Case {
    const char* name;
    std::string given;  // the argument, or the reply to the name prompt
    bool typed;
    bool from_file;     // the replies in a file rather than a pipe
    std::string script;  // the name as korvex takes it
  };
  const std::string n256 = letters(252, 'N') + ".mml";
  const std::string n300 = letters(296, 'N') + ".mml";
  const Case cases[] = {
      {"PartOf256BytesAsTheArgument", n256, false, false, n256},
      {"PartOf300BytesAsTheArgument", n300, false, false, n300},
      {"PartOf256BytesTyped", n256, true, false, n256},
      {"PartOf300BytesTyped", n300, true, false, n300},
      {"PartOf300BytesTypedInAFile", n300, true, true, n300},
      {"PartOf256BytesOnceMmlIsAdded", letters(252, 'N'), false, true, n256},
      {"FolderPartOf300Bytes", letters(300, 'F') + "/SCENE1.mml", false, false,
       letters(300, 'F') + "/SCENE1.mml"},
      {"PathOverTheSystemsLimit", folders + letters(251, 'N') + ".mml", false, false,
       folders + letters(251, 'N') + ".mml"},
  };
  const std::string message = "\nmmlﾌｧｲﾙが作れません\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string& dir = c.script.starts_with(folders) ? deep.path() : scratch.path();
    const std::string replies = (c.typed ? c.given + "\n" : "") + default_replies();
    const std::vector<std::string> args;
    const std::vector<std::string> given = {c.given};
    const RunResult run = c.from_file ? run_from_file(dir, c.typed ? args : given, replies)
                                      : run_piped(dir, c.typed ? args : given, replies);
    EXPECT_EQ(run.exit_code, 3);
    // The message follows the name at once: not one more question is asked.
    expect_bytes("console", dos(std::string(kBanner) + (c.typed ? kNamePrompt : "") + message),
                 run.output);
    EXPECT_EQ(run.errors, "korvex: cannot create '" + c.script + "': File name too long\n");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{}) << "nothing beside the name";
  }
}

TEST(KorvexNames, NameAtTheLimitIsWrittenUnderItselfAndKeepsAnEarlierScript) {
  // 255 bytes: the most one part of a name may have, too long for the
  // temporary ".NAME-PID.tmp", which then takes its short form.
  const std::string name = letters(251, 'L') + ".mml";
  const std::string kept = "an earlier script\r\n";
  struct Case {
    const char* name;
    std::string replies;
    const char* coordinates;  // clipped.zh, or nullptr for none
    int exit_code;
    std::string script;  // what is left without an earlier script
  };
  const Case cases[] = {
      {"Complete", default_replies(), nullptr, 0, fixture("default.mml.txt")},
      {"CoordinateFileMissing", fixture("clipped.replies"), nullptr, 2,
       first_lines(fixture("clipped.mml.txt"), 24)},
      {"TooFewPairs", fixture("clipped.replies"), "1 2\n", 4,
       first_lines(fixture("clipped.mml.txt"), 24)},
      {"InputEndsAtARefusedDefault", "BACK.MU\nPARTS.MU\n320\n", nullptr, 5,
       first_lines(fixture("default.mml.txt"), 24)},
  };
  for (const Case& c : cases) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier script" : ", a new name"));
      TempDir dir;
      if (earlier) write_file(dir.file(name), kept);
      std::vector<std::string> expected = {name};
      if (c.coordinates != nullptr) {
        write_file(dir.file("clipped.zh"), c.coordinates);
        expected = {"clipped.zh", name};
        std::sort(expected.begin(), expected.end());
      }
      const RunResult run = run_piped(dir.path(), {name}, c.replies);
      EXPECT_EQ(run.exit_code, c.exit_code);
      expect_bytes("script", earlier && c.exit_code != 0 ? kept : dos(c.script),
                   read_file(dir.file(name)));
      EXPECT_EQ(files_in(dir.path()), expected) << "nothing is left beside the script";
    }
  }
}

}  // namespace
}  // namespace runs
