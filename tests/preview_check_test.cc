// preview_check_test.cc -- korvex-preview's check, over korvex's own scripts
// and over hand-broken ones, and the control bytes of the names in a script
// shown escaped.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pages/pages.h"
#include "playback/playback.h"
#include "scenes.h"

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

// The script with line `number` (from 1) replaced.
std::string with_line(const std::string& script, int number, const std::string& line) {
  // Rebuilds the whole script line by line and swaps one on the way, so the other lines keep their
  // numbers and the line numbers a test expects still hold.
  std::string result;
  int n = 0;
  mml::for_each_line(script, [&](std::string_view text, int at_line) {
    n = at_line;
    // The rows give a replacement without its line end, so CR and LF are both added here; a line
    // passed through gets only the LF back.
    result += at_line == number ? line + "\r" : std::string(text);
    result += '\n';
  });
  // With a number past the end nothing is replaced, and the caller would check the unbroken
  // script. This is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_GE(n, number) << "the script is shorter";
  return result;
}

// Puts the findings into one text for failure messages: first the notes met while the script
// played, each with its line, then what is wrong with pages 0 and 1 at the end, which has no line
// of its own.
std::string notes_text(const playback::CheckResult& result) {
  std::string text;
  for (const playback::Finding& note : result.played.notes.kept())
    text += "line " + std::to_string(note.line) + ": " + playback::finding_text(note) + "\n";
  for (int page = 0; page < 2; ++page)
    if (result.not_bare[page])
      text += "end: " + playback::finding_text(*result.not_bare[page]) + "\n";
  return text;
}

TEST(PreviewCheck, ScriptsOfKorvexAreCleanOverManyScenes) {
  std::vector<scenes::SceneSetup> all = scenes::chosen_scenes();
  // The seeds are fixed numbers, so a scene that fails can be asked for again by its seed.
  for (unsigned seed = 1; seed <= 150; ++seed) all.push_back(scenes::random_scene(seed));
  for (const scenes::SceneSetup& s : all) {
    SCOPED_TRACE(s.name);
    const playback::CheckResult result = playback::check_script(scenes::whole_script(s));
    // On failure the findings are printed, and the trace above tells which scene they belong to.
    EXPECT_TRUE(result.clean()) << notes_text(result);
    if (HasFailure()) break;  // the first failing scene is the one to look at
  }
}

TEST(PreviewCheck, HandBrokenLineIsNamedByTheFirstProblem) {
  // Line numbers of the default scene's script (tests/data/default.mml.txt).
  struct Row {
    const char* name;
    int line;
    // Without a line end, which with_line adds. A row that leaves a command out puts "C:;" in its
    // place instead of deleting the line, so that later lines such as 51 keep their numbers.
    const char* replacement;
    int first_problem;  // the line of the first note; 0: no note, only the end
    const char* words;  // in that note, or in what the end says of the page
    // A row whose first_problem is 0 must name page 0 or 1 here, since the loop then uses it as an
    // index without looking for -1.
    int marked_page;    // the one page left with marks, or -1 when not looked at
  };
  // The places in the words follow from the arguments: source (320,200)-(639,399) is 320 by 200
  // pixels, so put at (8,0) it covers (8,0)-(327,199), and at x 400 it would reach 400 + 319 =
  // 719, past the last column, 639. In the last row 72 columns by 41 rows make 2952, so every
  // pixel within the named bounds differs.
  const Row rows[] = {
      {"restore 8 pixels to the right", 39, "G:Transfer(2,320,200,639,399,1,8,0);", 39,
       "this restore does not bring back the background of page 1 at (8,0)-(327,199)", 1},
      {"restore from the other save area", 39, "G:Transfer(2,320,0,639,199,1,0,0);", 39,
       "this restore does not bring back the background of page 1 at (0,0)-(319,199)", -1},
      {"restore past the right edge", 39, "G:Transfer(2,320,200,639,399,1,400,0);", 39,
       "the transfer writes outside page 1: (400,0)-(719,199)", -1},
      {"save from the wrong place, restored two steps later", 34,
       "G:Transfer(0,72,39,391,238,2,320,0);", 45, "which line 34 wrote last", 0},
      {"draw without see-through, a restore of the piece", 28,
       "G:Transfer(2,0,0,319,199,1,0,0);", 28, "of PARTS.MU instead of (0,0) of BACK.MU", -1},
      // Without the restore the piece of step 0 stays on page 1, and step 4
      // puts back what step 2 saved from over it.
      {"restore left out", 39, "C:;", 51,
       "this restore does not bring back the background of page 1 at (128,79)-(447,278)", 1},
      {"closing restore onto page 0 left out", 94, "C:;", 0,
       "2952 pixels differ, within (568,359)-(639,399)", 0},
  };
  const std::string script = default_script();
  // The unbroken script has to be clean first, or a problem found below could not be put down to
  // the row's one replaced line.
  ASSERT_TRUE(playback::check_script(script).clean());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const playback::CheckResult result =
        playback::check_script(with_line(script, row.line, row.replacement));
    EXPECT_FALSE(result.clean());
    if (row.marked_page >= 0) {
      EXPECT_TRUE(result.not_bare[row.marked_page]) << notes_text(result);
      // 1 - marked_page is the other of the two pages: the damage must stay on one page and leave
      // the other bare.
      EXPECT_FALSE(result.not_bare[1 - row.marked_page]) << notes_text(result);
    }
    if (row.first_problem == 0) {
      EXPECT_TRUE(result.played.notes.kept().empty()) << notes_text(result);
      // Stops the test if there is no finding, because the next statement dereferences it.
      ASSERT_TRUE(result.not_bare[row.marked_page]) << notes_text(result);
      EXPECT_NE(playback::finding_text(*result.not_bare[row.marked_page]).find(row.words),
                std::string::npos)
          << notes_text(result);
      // There is no note in such a row, so the checks on the first note below must not be reached.
      continue;
    }
    ASSERT_FALSE(result.played.notes.kept().empty()) << notes_text(result);
    // Only the first note is held to the row, as one broken line can lead to further notes later
    // on. front() needs the ASSERT above it.
    const playback::Finding& first = result.played.notes.kept().front();
    EXPECT_EQ(first.line, row.first_problem) << notes_text(result);
    EXPECT_NE(playback::finding_text(first).find(row.words), std::string::npos)
        << playback::finding_text(first);
  }
}

TEST(PreviewCheck, SaveAreasOnTopOfEachOtherSpoilTheFirstRestore) {
  // Both save areas entered by hand at (320,0): step 1 saves page 0 over
  // what step 0 saved from page 1, so step 2 puts page 0's background on
  // page 1.
  scenes::SceneSetup s = scenes::default_layout("save areas at the same place");
  s.save_x[0] = s.save_x[1] = 320;
  s.save_y[0] = s.save_y[1] = 0;
  scenes::append_line(s, scenes::point(0, 0), scenes::point(632, 399), 10);
  const std::string script = scenes::whole_script(s);
  // Lines count from 1, so 0 can stand for "not found yet".
  int first_restore = 0;
  mml::for_each_line(script, [&](std::string_view line, int number) {
    const mml::Parsed parsed = mml::parse_line(line);
    // The restore is looked up because the script is generated here and its line numbers are not
    // written down. A transfer out of page 2 without see-through is taken as a restore; the
    // drawing of a piece also reads page 2, but with see-through. The test of the op comes first,
    // so the arguments are read only for a transfer.
    if (first_restore == 0 && parsed.command.op == mml::Op::transfer &&
        parsed.command.args[0] == 2 && !parsed.command.see_through)
      first_restore = number;
  });
  ASSERT_NE(first_restore, 0);

  const playback::CheckResult result = playback::check_script(script);
  EXPECT_FALSE(result.clean());
  ASSERT_FALSE(result.played.notes.kept().empty());
  EXPECT_EQ(result.played.notes.kept().front().line, first_restore) << notes_text(result);
}

TEST(PreviewCheck, ReportNamesEveryImageAndPlaceInItsOwnWords) {
  // korvex-preview's words, typed out: the page words the same findings in
  // English from its records and holds them to these.
  struct Row {
    const char* name;
    const char* script;
    // Each "@" stands for the script's path, known only once the folder exists. The counts can be
    // worked out by hand: 8 by 8 pixels are 64, and two such restores side by side leave 128. The
    // problems are the notes plus the pages not bare at the end, so 1 + 1 = 2 in the first row and
    // 2 + 1 = 3 in the second.
    const char* report;
  };
  const Row rows[] = {
      {"a restore from a page nothing wrote",
       "G:Transfer(2,0,0,7,7,1,8,8);\r\n"
       "G:Display(1);\r\n",
       "@:1: this restore does not bring back the background of page 1 at (8,8)-(15,15): 64 of "
       "its 64 pixels differ. At (8,8) it puts back (0,0) of the empty page 2 instead of (8,8) of "
       "the empty page 1, taken from page 2 at (0,0), which nothing had written\n"
       "@: after the last line, page 0 shows its bare background\n"
       "@: after the last line, page 1 does not show its bare background: 64 pixels differ, "
       "within (8,8)-(15,15). At (8,8) it shows (0,0) of the empty page 2 instead of (8,8) of the "
       "empty page 1, which line 1 wrote last\n"
       "@: 2 lines, 1 transfer (1 restore), 1 page flip: not clean, 2 problems\n"},
      {"two images of one name, one of none",
       "G:Active(1);\r\nG:Mu(A.MU);\r\n"
       "G:Active(2);\r\nG:Mu(A.MU);\r\n"
       "G:Transfer(2,0,0,7,7,1,0,0);\r\n"
       "G:Active(2);\r\nG:Mu();\r\n"
       "G:Transfer(2,0,0,7,7,1,8,0);\r\n"
       "G:Display(1);\r\n",
       "@:5: this restore does not bring back the background of page 1 at (0,0)-(7,7): 64 of its "
       "64 pixels differ. At (0,0) it puts back (0,0) of A.MU of line 4 instead of (0,0) of A.MU "
       "of line 2, taken from page 2 at (0,0), which line 4 wrote last\n"
       "@:8: this restore does not bring back the background of page 1 at (8,0)-(15,7): 64 of its "
       "64 pixels differ. At (8,0) it puts back (0,0) of the image of line 7 instead of (8,0) of "
       "A.MU of line 2, taken from page 2 at (0,0), which line 7 wrote last\n"
       "@: after the last line, page 0 shows its bare background\n"
       "@: after the last line, page 1 does not show its bare background: 128 pixels differ, "
       "within (0,0)-(15,7). At (0,0) it shows (0,0) of A.MU of line 4 instead of (0,0) of A.MU "
       "of line 2, which line 5 wrote last\n"
       "@: 9 lines, 2 transfers (2 restores), 1 page flip: not clean, 3 problems\n"},
  };
  TempDir dir;
  const std::string script = dir.file("SCENE.mml");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(script, row.script);
    const Outcome run = preview({"--check", script});
    // Status 1 means the script was read and found not clean; the report is then on standard
    // output and standard error stays empty.
    EXPECT_EQ(run.status, 1);
    std::string report = row.report;
    // The search goes on after the path just put in, so an "@" within the path itself is not
    // replaced again.
    for (size_t at = 0; (at = report.find('@', at)) != std::string::npos; at += script.size())
      report.replace(at, 1, script);
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, "");
  }
}

TEST(PreviewCheck, NamesFromTheScriptShowTheirControlBytesEscaped) {
  // G:Mu(ESC]0;TITLE BEL ESC[31mRED.MU) would set the terminal's title and
  // colour.
  TempDir dir;
  const std::string name = "\033]0;TITLE\007\033[31mRED.MU";
  // The backslashes are doubled, so this holds the four visible characters \x1B where the name has
  // the single byte 033 octal, and \x07 where it has 007.
  const std::string shown = "\\x1B]0;TITLE\\x07\\x1B[31mRED.MU";
  write_file(dir.file("SCENE.mml"), "G:Active(0);\r\nG:Mu(" + name + ");\r\nG:Display(0);\r\n"
                                    "G:Mu(\177.MU);\r\n");
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "the animation");
    const Outcome run = check ? preview({"--check", dir.file("SCENE.mml")})
                              : preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
    // 177 octal is DEL, 127, which lies above the printable ASCII characters, so escaping only the
    // bytes below the space would let it through.
    for (const std::string* stream : {&run.out, &run.err})
      for (const char control : {'\033', '\007', '\177'})
        EXPECT_EQ(stream->find(control), std::string::npos) << *stream;
    // The escaped spelling is looked for only in the animation's report, which lists the images as
    // they are loaded; for --check the test asks only that no raw control byte comes out.
    if (!check) {
      EXPECT_NE(run.out.find("G:Mu(" + shown + ") into page 0"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("G:Mu(\\x7F.MU)"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace previews
