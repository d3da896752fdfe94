// recover_cli_test.cc -- korvex-preview --replies, the built program: the
// ready scenes of examples/ and the golden scripts come back through it and
// korvex byte for byte, from the folder a user runs them in; a script
// changed by hand, or one that cannot be read, leaves nothing written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support.h"

#ifdef KORVEX_PREVIEW_BINARY

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs `command` in `dir` with /bin/sh, its output and errors kept.
Result run_in(const TempDir& dir, const std::string& command) {
  const std::string line = "cd '" + dir.path() + "' && (" + command + ") > .out 2> .err";
  const int status = std::system(line.c_str());
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(dir.file(".out"));
  result.err = read_file(dir.file(".err"));
  std::filesystem::remove(dir.file(".out"));
  std::filesystem::remove(dir.file(".err"));
  return result;
}

const std::string kPreview = "'" KORVEX_PREVIEW_BINARY "'";
const std::string kKorvex = "'" KORVEX_BINARY "'";

TEST(RecoverCli, TheReadyScenesComeBackThroughKorvexByteForByte) {
  TempDir dir;
  std::filesystem::copy(KORVEX_SOURCE_DIR "/examples", dir.path());
  write_file(dir.file("golden-default.mml"), dos(read_file(KORVEX_TEST_DATA "/default.mml.txt")));
  write_file(dir.file("golden-clipped.mml"), dos(read_file(KORVEX_TEST_DATA "/clipped.mml.txt")));
  std::vector<std::string> scripts = {"golden-default.mml", "golden-clipped.mml"};
  for (const char* example : {"default", "clipped", "curve"}) {
    const std::string name = std::string("example-") + example;
    ASSERT_EQ(run_in(dir, kKorvex + " " + name + " < " + example + ".replies").status, 0);
    scripts.push_back(name + ".mml");
  }
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const std::string stem = script.substr(0, script.size() - 4);
    const Result recovered = run_in(dir, kPreview + " --replies " + script);
    ASSERT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    EXPECT_NE(recovered.out.find(stem + ".replies"), std::string::npos) << recovered.out;
    // korvex, run where the replies are, on them alone: the coordinate file
    // they name is beside them.
    ASSERT_EQ(run_in(dir, kKorvex + " AGAIN < " + stem + ".replies").status, 0);
    EXPECT_EQ(first_difference(read_file(dir.file(script)), read_file(dir.file("AGAIN.mml"))), "");
    const bool points = std::filesystem::exists(dir.file(stem + ".zh"));
    EXPECT_EQ(points, script.find("clipped") != std::string::npos ||
                          script.find("curve") != std::string::npos);
  }
}

TEST(RecoverCli, TheRepliesGoWhereMinusONamesThemTheirPointsBeside) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("scenes"));
  write_file(dir.file("CLIPPED.mml"), dos(read_file(KORVEX_TEST_DATA "/clipped.mml.txt")));
  // An earlier file of the name is replaced whole.
  write_file(dir.file("scenes/old.replies"), "an earlier replies file\n");
  ASSERT_EQ(run_in(dir, kPreview + " --replies -o scenes/old.replies CLIPPED.mml").status, 0);
  EXPECT_EQ(names_in(dir.file("scenes")), (std::vector<std::string>{"old.replies", "old.zh"}));
  const std::string replies = read_file(dir.file("scenes/old.replies"));
  EXPECT_NE(replies.find("\nN\nold\nP:R8;\n"), std::string::npos) << replies;
  ASSERT_EQ(run_in(dir, "cd scenes && " + kKorvex + " AGAIN < old.replies").status, 0);
  EXPECT_EQ(read_file(dir.file("scenes/AGAIN.mml")), read_file(dir.file("CLIPPED.mml")));

  // A name with a dot in it is given whole, since korvex adds ".zh" only
  // to a name without one.
  ASSERT_EQ(run_in(dir, kPreview + " --replies -o scenes/v1.2.replies CLIPPED.mml").status, 0);
  EXPECT_NE(read_file(dir.file("scenes/v1.2.replies")).find("\nv1.2.zh\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("scenes/v1.2.zh")));
}

TEST(RecoverCli, AScriptChangedByHandNamesItsLineAndWritesNothing) {
  TempDir dir;
  const std::string draw = "G:Transfer(2,0,0,15,9,1,624,390,64);";
  std::string script = dos(read_file(KORVEX_TEST_DATA "/clipped.mml.txt"));
  const auto line = 1 + std::count(script.begin(), script.begin() + static_cast<ptrdiff_t>(script.find(draw)), '\n');
  script = replace_all(script, draw, "G:Transfer(2,0,0,15,9,1,624,391,64);");
  write_file(dir.file("EDITED.mml"), script);
  write_file(dir.file("EDITED.replies"), "an earlier replies file\n");
  const Result result = run_in(dir, kPreview + " --replies EDITED.mml");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "EDITED.mml:" + std::to_string(line) + ": korvex writes '" + draw + "' here, not "
            "'G:Transfer(2,0,0,15,9,1,624,391,64);'\n"
            "EDITED.mml: korvex writes this script for no replies; nothing is written\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"EDITED.mml", "EDITED.replies"}));
  EXPECT_EQ(read_file(dir.file("EDITED.replies")), "an earlier replies file\n");

  // The lines it quotes are shown in UTF-8, a control byte as its code.
  write_file(dir.file("COMMENT.mml"),
             replace_all(dos(read_file(KORVEX_TEST_DATA "/default.mml.txt")),
                         dos("C:*****一番始めのパーツの書き込み;"), dos("C:*****一番始めの\x1bパーツ;")));
  const Result comment = run_in(dir, kPreview + " --replies COMMENT.mml");
  EXPECT_EQ(comment.status, 1);
  EXPECT_NE(comment.out.find("COMMENT.mml:26: korvex writes 'C:*****一番始めのパーツの書き込み;' "
                             "here, not 'C:*****一番始めの\\x1bパーツ;'\n"),
            std::string::npos)
      << comment.out;
}

TEST(RecoverCli, WhatCannotBeReadOrWrittenEndsWithTwoAndNothingWritten) {
  TempDir dir;
  write_file(dir.file("S.mml"), dos(read_file(KORVEX_TEST_DATA "/clipped.mml.txt")));
  write_file(dir.file("NUL.mml"), std::string("G:Display(0);\0\r\n", 16));
  std::filesystem::create_directory(dir.file("FOLDER.mml"));
  struct Case {
    const char* arguments;
    const char* says;  // in the message on standard error
  };
  const Case cases[] = {
      {"--replies MISSING.mml", "MISSING.mml"},
      {"--replies FOLDER.mml", "folder"},
      {"--replies NUL.mml", "not a script"},
      {"--replies -o S.mml S.mml", "would overwrite the script"},
      {"--replies -o S.zh S.mml", "would overwrite the replies"},
      {"--replies --scale 2 S.mml", "only -o goes with it"},
      {"--replies --check S.mml", "do not go together"},
      {"--replies --pieces P.png S.mml", "only -o goes with it"},
      {"--replies /dev/stdin", "name them with -o"},  // a pipe, below
      {"--replies -o no-such-folder/S.replies S.mml", "no-such-folder"},
  };
  const std::vector<std::string> before = names_in(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run_in(dir, "cat S.mml | " + kPreview + " " + c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

}  // namespace

#endif  // KORVEX_PREVIEW_BINARY
