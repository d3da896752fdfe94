// run_test.cc -- whole runs of the built korvex: replies piped in, and the
// console output, the script on disk and the exit code compared byte for byte:
// the golden scenes, the script's name, the replies (and an input that
// cannot be read), the early ends, the help words and what standard error
// says.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

// ---------------------------------------------------------------------------
// The two golden scenes, complete.

TEST(KorvexRun, DefaultSceneWritesItsGoldenScript) {
  // With no argument, korvex asks for the script's name first, so SCENE1 has to be the first
  // reply, ahead of those for the scene. The expected text is UTF-8 with LF and goes through dos()
  // before the comparison; run.output and read_file() are compared as the raw bytes korvex wrote.
  TempDir dir;
  RunResult run = run_piped(dir.path(), {}, "SCENE1\n" + default_replies());
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(fixture("default.console.txt")), run.output);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
  // The exact list also proves that no temporary stays behind beside the finished script.
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexRun, ClippedSceneWithAnInvisibleStepWritesItsGoldenScript) {
  TempDir dir;
  // The scene's replies name clipped.zh without a folder, so the file has to stand in the folder
  // the run starts in, and before the run starts.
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
  // One way of giving a name and the file that must come of it. An args list with words and a
  // typed reply exclude each other here, since a name on the command line suppresses the prompt.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* typed;  // the reply to the name prompt; nullptr: not asked
    const char* directory;  // made beforehand, or nullptr
    const char* created;
  };
  // The rule looks for a dot in the whole name as given, folders included. "sub.d/SCENE1" has one
  // in its folder part and stays as it is, "SCENE1." keeps its bare dot, and the empty reply has
  // none and becomes ".mml". "./--help" is not equal to the help word, and its dot keeps the
  // suffix away, so the file is called "--help".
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
  // One pair of expected texts serves all the rows: piped replies are not echoed and the script
  // does not hold its own name, so neither text depends on the name.
  const std::string console = dos(fixture("default.console.txt"));
  const std::string script = dos(fixture("default.mml.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The folder has to be there first, because korvex does not create missing folders; a name in
    // one ends with code 3, as the next test shows.
    if (c.directory != nullptr) std::filesystem::create_directory(dir.file(c.directory));
    std::string replies = default_replies();
    // The name goes in front because its prompt comes first. An empty typed reply still adds its
    // line feed and so answers the prompt, while nullptr adds no line at all; without that
    // difference the later replies would shift by one question.
    if (c.typed != nullptr) replies = std::string(c.typed) + "\n" + replies;
    RunResult run = run_piped(dir.path(), c.args, replies);
    EXPECT_EQ(run.exit_code, 0);
    // The name prompt appears exactly when there is no argument.
    expect_bytes("console", c.typed != nullptr ? console : replaced(console, dos(kNamePrompt), ""),
                 run.output);
    expect_bytes("script", script, read_file(dir.file(c.created)));
    // For "sub.d/SCENE1" this expects a single entry, so files_in() gives paths relative to the
    // folder and does not list sub.d itself.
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
  // Three routes to the same end. "nodir" does not exist, whether given as an argument or typed;
  // "sub.d" has a dot, gets no ".mml", and so names the folder itself, which cannot be opened as a
  // script.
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
    // A full set of replies is supplied although none should be used: if korvex went on asking,
    // the further prompts would show up in the console comparison.
    RunResult run = run_piped(dir.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, 3);
    expect_bytes("console", c.console, run.output);
    // The folder sub.d is still there; the list is empty because folders are not counted, so this
    // checks that no script or temporary was made.
    EXPECT_TRUE(files_in(dir.path()).empty());
  }
}

TEST(KorvexRun, FailedScriptWriteEndsWithCode3AfterTheDialogue) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  // /dev/full can be opened but refuses written data with "no space left", which separates a
  // failed write from a failed creation. The link's name has a dot, so korvex takes it unchanged
  // and reaches the device through it.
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
  // These two lines are the image names. Used as a printf format, %s and %d would read arguments
  // that were never passed and %n would write through one, so the replies must travel as plain
  // data.
  std::string replies = "%s%d%n\n%%%c%\n";
  // The 14 empty replies take the defaults of the questions between the image names and the step
  // command. If a question is added to or dropped from the dialogue, this number has to follow, or
  // the last line answers the wrong question.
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
  // A carriage return left on a reply would show in two places: the file would be named
  // "SCENE1\r.mml", and the image names in the script would carry the extra byte.
  RunResult run = run_piped(dir.path(), {}, "SCENE1\r\n" + default_replies("\r\n"));
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("console", dos(fixture("default.console.txt")), run.output);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"SCENE1.mml"});
}

TEST(KorvexRun, EndedInputTakesEveryDefault) {
  // The replies stop early, and background and pieces are the image names the script must then
  // hold, empty where the input ended before them.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    const char* created;
    const char* background;
    const char* pieces;
  };
  // Byte 0x1a ends the input where it stands, but text before it on the same line still counts:
  // "PARTS.MU\x1a" gives PARTS.MU, while a line starting with the byte gives an empty name. With
  // no argument and no input, the script's name is empty too, hence ".mml". These runs end with 0
  // because the defaults they fall back on are accepted.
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

TEST(KorvexRun, InputThatCannotBeReadEndsAsTheEndOfTheInputAndSaysWhy) {
  // korvex SCENE1 < / : the dialogue's rules take a failed read as the end
  // of the input, so the run is that of an empty input, and standard error
  // says what could not be read.
  TempDir ended, failed;
  Start empty, folder;
  // /dev/null gives an end of input at once. A folder can be opened for reading, but reading from
  // it fails, so the two runs differ just in how the input stops.
  empty.input = "/dev/null";
  folder.input = "/";
  LiveRun expected(ended.path(), {"SCENE1"}, empty);
  const int expected_status = expected.finish();
  LiveRun run(failed.path(), {"SCENE1"}, folder);
  const int status = run.finish();
  // The empty-input run serves as the reference, so status, console and script are compared
  // between the runs and need no golden text here.
  EXPECT_EQ(status, expected_status);
  EXPECT_TRUE(run.output() == expected.output());
  EXPECT_TRUE(read_file(failed.file("SCENE1.mml")) == read_file(ended.file("SCENE1.mml")));
  EXPECT_EQ(run.errors(), expected.errors() +
                              "korvex: cannot read the replies: Is a directory; taken as the end "
                              "of the input\n");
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
  // A file that cannot be opened ends with 2; one that opens but holds fewer than three pairs ends
  // with 4, whether it has two or none.
  const Case cases[] = {
      {"MissingFile", nullptr, 2, "\n座標ファイルが見あたりません\n"},
      {"TwoPairs", "10 20\n30 40\n", 4, "\n座標が変です\n"},
      {"EmptyFile", "", 4, "\n座標が変です\n"},
  };
  // The step command is asked after the coordinates have been read. A run that fails on them shows
  // the complete scene's console without that last prompt, followed by the message.
  const std::string console = replaced(fixture("clipped.console.txt"), kStepCommandPrompt, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An empty string still creates the file, with nothing in it; nullptr leaves it out. The two
    // lead to different exit codes.
    if (c.coordinates != nullptr) write_file(dir.file("clipped.zh"), c.coordinates);
    RunResult run = run_piped(dir.path(), {"SCENE2"}, fixture("clipped.replies"));
    EXPECT_EQ(run.exit_code, c.exit_code);
    expect_bytes("console", dos(console + c.message), run.output);
    // The first 24 lines are what the script holds before the path stage adds to it. A change to
    // the length of the prologue has to be carried over to this number here and in the other tests
    // that use it.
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
  // One round of question and refusal. The refusal follows the arrow directly, as a piped reply
  // puts no line feed on the console.
  const std::string right_x =
      "●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）\n"
      "【省略すると 319 になるよ】　　　 ->"
      "変な値だよ\n";
  std::string console = fixture("default.console.txt");
  console = replaced(console, kNamePrompt, "");
  // Keeps the dialogue up to the right X question. The cut is made while the text is still UTF-8,
  // like the literal searched for; dos() comes last.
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


TEST(KorvexRun, RepliesFromAFileGiveWhatALiveRunGives) {
  // Nobody waits for a prompt to answer from a file, so the console text may
  // go out in larger writes; every ending must still show every byte.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;
    std::optional<std::string> coordinates;  // clipped.zh, when there is one
  };
  // The rows cover different endings: two complete runs, a missing coordinate file (2) and a
  // refused default at the end of the input (5). Text still held in a buffer at one of these exits
  // would be missing from the console.
  const Case cases[] = {
      {"DefaultScene", {}, "SCENE1\n" + default_replies(), std::nullopt},
      {"ClippedScene", {"SCENE2"}, fixture("clipped.replies"), fixture("clipped.zh")},
      {"MissingCoordinateFile", {"SCENE2"}, fixture("clipped.replies"), std::nullopt},
      {"RefusedDefaultAtTheEnd", {"SCENE1"}, "BACK.MU\nPARTS.MU\n320\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate folders, so that the second run neither finds nor replaces the script of the first.
    TempDir live, from_file;
    for (const TempDir* dir : {&live, &from_file})
      if (c.coordinates) write_file(dir->file("clipped.zh"), *c.coordinates);
    const RunResult expected = run_piped(live.path(), c.args, c.replies);
    const RunResult run = run_from_file(from_file.path(), c.args, c.replies);
    EXPECT_EQ(run.exit_code, expected.exit_code);
    expect_bytes("console", expected.output, run.output);
    const std::vector<std::string> files = files_in(live.path());
    // The lists are compared before the contents, because the loop below walks the names of the
    // piped run and would not notice an additional file in the other folder.
    EXPECT_EQ(files_in(from_file.path()), files);
    for (const std::string& file : files)
      expect_bytes(file, read_file(live.file(file)), read_file(from_file.file(file)));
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
  // The help word counts when it comes first, whatever follows it. KORVEX_PROJECT_VERSION is
  // joined to its neighbours by the compiler and therefore has to be a string literal.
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
    // If the output is shorter than the expected line, substr() returns what there is, so the
    // check fails with both texts shown and does not throw.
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
  // Fragments are looked for, not the whole text, so the help can be reworded as long as these
  // four stay, none of them split by a line break.
  for (const char* words : {"in Japanese", "korvex SCENE1 < SCENE1-answers.txt", "man korvex",
                            "man -l doc/korvex.1"})
    EXPECT_NE(run.output.find(words), std::string::npos) << words;
}

TEST(KorvexRun, HelpThatCannotBeWrittenEndsWithCode3) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    int status = -1;
    // The shell is needed to point standard output at /dev/full. With exec, korvex takes the
    // shell's place, so the status is its own.
    const std::string command =
        std::string("exec '") + korvex_binary() + "' " + word + " >/dev/full 2>/dev/null";
    status = std::system(command.c_str());
    // WEXITSTATUS means something only for a process that exited by itself, so the test stops here
    // if it did not.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
}

// ---------------------------------------------------------------------------
// Standard error names the file and the reason of a fatal end.

TEST(KorvexRun, FatalEndsNameTheFileAndTheReasonOnStandardError) {
  // The setup function prepares the folder before the run, and errors is the whole of standard
  // error, not a part of it.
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
    // The content is captured by value: the returned function runs long after the parameter it was
    // made from is gone.
    return [content](const TempDir& dir) { write_file(dir.file("clipped.zh"), content); };
  };
  std::string too_many;
  // 501 pairs are one more than the 500 that korvex accepts.
  for (int i = 0; i < 501; ++i) too_many += "1 2\n";
  // The messages name the file after ".mml" was added, so "sub" meets the folder sub.mml. In "10
  // 20, 30 40, 50" the last number has no partner, which leaves 2 complete pairs. Words such as
  // "-v" are not refused: the script is written, the code is 0, and a notice tells the user which
  // file was made.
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
    // A plain continue leaves out this one row; GTEST_SKIP would end the whole test and drop the
    // rows after it.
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

TEST(KorvexRun, FullDiskLeavesTheEarlierScript) {
  // An earlier script of 20,000 bytes on a disk of 64 KB: the new one, far
  // longer, cannot be written whole, and must not replace it.
  SmallDisk disk("size=64k");
  // Mounting may be refused to the user running the tests, so that counts as a skip and not as a
  // failure.
  if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
  const std::string kept(20000, 'k');
  write_file(disk.dir().file("SCENE1.mml"), kept);
  RunResult run = run_piped(disk.dir().path(), {"SCENE1"}, long_line_replies());
  EXPECT_EQ(run.exit_code, 3);
  // The new text goes to a temporary first and takes the script's name once it is complete.
  // Writing straight into SCENE1.mml would have emptied the old script before the disk ran full.
  EXPECT_EQ(read_file(disk.dir().file("SCENE1.mml")), kept);
  // The unfinished temporary must be removed as well; left there, it would go on filling the disk.
  EXPECT_EQ(files_in(disk.dir().path()), std::vector<std::string>{"SCENE1.mml"});
  EXPECT_EQ(run.errors, "korvex: cannot write 'SCENE1.mml': No space left on device\n");
}

}  // namespace
}  // namespace runs
