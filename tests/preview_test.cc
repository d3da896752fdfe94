// preview_test.cc -- korvex-preview's command line: every bad input gets its
// message and its status, and nothing is left behind; the version.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

// Works from a table: each row fills a temporary folder, runs the command there, then checks
// status, message, the bytes of its input files and the exact list of names left. Rows that
// succeed or only warn stand among the bad ones, so the checks are also shown to let good input
// through. A new case needs only a new row, as long as it fits this one sequence.
TEST(PreviewCommandLine, EveryBadInputGetsAMessageAndItsStatus) {
  // A short script that loads both images, to which each row adds a line.
  const std::string short_script =
      "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
      "G:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  // Serves three ways: whole, as a valid picture of page size; cut to its first 200 bytes, as a
  // damaged PNG; and under the name SCENE.mml, as a script refused for its NUL bytes, which any
  // PNG has in its header.
  const std::string good_png = png_bytes(make_image(test_background));
  // Half a page each way, so the file decodes as a PNG and only its size can be the reason for
  // refusal. The dimensions go to png_bytes as well, since the vector itself holds just 64000
  // pixels in a row.
  Image small(320 * 200, Colour{1, 2, 3});
  const std::string small_png = png_bytes(small, 320, 200);

  // One run of the command and all it may leave behind.
  struct Row {
    const char* name;
    // Written before the run and compared byte for byte after it, so an input must never be
    // changed, even where the output was aimed at it.
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> args;  // "@" stands for the temporary folder
    // In these rows 0 means done, perhaps with warnings; 1 means faulty script lines were
    // reported, though without --check the animation is still written; 2 means the run was refused
    // and no animation made.
    int status;
    // Looked for as a part of the output, so a row may give just the telling end, such as the
    // quoted bad value. "@" is replaced here too.
    const char* message;  // in the standard output (status 0 or 1) or error (status 2)
    // When the script itself bears the output's name, as SCENE.gif does in one row, this repeats
    // an input name; the set of expected names then holds it once.
    const char* written;  // the animation left in the folder, or ""
  };
  const Row rows[] = {
      {"missing script", {}, {"@/SCENE.mml"}, 2,
       "cannot read @/SCENE.mml: No such file or directory", ""},
      {"a folder as script", {}, {"@"}, 2, "@ is a folder, not a script", ""},
      {"empty file", {{"SCENE.mml", ""}}, {"@/SCENE.mml"}, 2,
       "@/SCENE.mml is not a script: it has no graphics line", ""},
      {"prose", {{"SCENE.mml", "Dear player,\r\nG is for graphics.\r\n"}}, {"@/SCENE.mml"}, 2,
       "is not a script", ""},
      {"a PNG named as script", {{"SCENE.mml", good_png}}, {"@/SCENE.mml"}, 2,
       "is not a script: it holds NUL bytes", ""},
      {"two arguments for one", {{"SCENE.mml", short_script + "G:Display(0,1);\r\n"}},
       {"@/SCENE.mml"}, 1, "SCENE.mml:7: G:Display takes 1 argument, not 2; the line is skipped",
       "SCENE.gif"},
      {"two arguments for one, checked", {{"SCENE.mml", short_script + "G:Display(0,1);\r\n"}},
       {"--check", "@/SCENE.mml"}, 1, "SCENE.mml:7: G:Display takes 1 argument, not 2", ""},
      {"a number beyond 16 bits",
       {{"SCENE.mml", short_script + "G:Transfer(1,0,0,99999,399,0,0,0);\n"}},
       {"@/SCENE.mml"}, 1, "SCENE.mml:7: argument 4 of G:Transfer is out of range: 99999",
       "SCENE.gif"},
      {"a transfer far off every page",
       {{"SCENE.mml", short_script + "G:Transfer(2,-32768,-32768,32767,32767,0,0,0);\n"}},
       {"--check", "@/SCENE.mml"}, 1,
       "SCENE.mml:7: the transfer reads outside page 2: (-32768,-32768)-(32767,32767)", ""},
      {"a rest without P: only warns", {{"SCENE.mml", short_script + "R8\r\n"}},
       {"--check", "@/SCENE.mml"}, 0, "SCENE.mml:7: warning: passed over", ""},
      {"a stand-in of another size", {{"SCENE.mml", short_script}, {"BACK.png", small_png}},
       {"@/SCENE.mml"}, 2, "SCENE.mml:2: @/BACK.png is 320 x 200 pixels; a page is 640 x 400",
       ""},
      {"a stand-in that is no PNG", {{"SCENE.mml", short_script}, {"PARTS.png", "GIF89a"}},
       {"@/SCENE.mml"}, 2, "SCENE.mml:6: @/PARTS.png is not a PNG file", ""},
      {"a PNG cut short", {{"SCENE.mml", short_script}, {"BACK.png", good_png.substr(0, 200)}},
       {"@/SCENE.mml"}, 2, "cannot read @/BACK.png as a PNG", ""},
      {"--background that is missing", {{"SCENE.mml", short_script}},
       {"--background", "@/none.png", "@/SCENE.mml"}, 2, "cannot read @/none.png", ""},
      {"--pieces of another size", {{"SCENE.mml", short_script}, {"p.png", small_png}},
       {"--pieces=@/p.png", "@/SCENE.mml"}, 2, "@/p.png is 320 x 200 pixels", ""},
      {"no script", {}, {}, 2, "no script named", ""},
      {"two scripts", {}, {"@/A.mml", "@/B.mml"}, 2, "one script at a time, not 2", ""},
      {"unknown option", {{"SCENE.mml", short_script}}, {"--fast", "@/SCENE.mml"}, 2,
       "unknown option --fast", ""},
      {"a delay that is no number", {{"SCENE.mml", short_script}},
       {"--delay", "fast", "@/SCENE.mml"}, 2,
       "--delay takes a whole number of milliseconds from 10 to 655350, not \"fast\"", ""},
      {"a delay too short", {{"SCENE.mml", short_script}}, {"--delay=5", "@/SCENE.mml"}, 2,
       "not \"5\"", ""},
      {"a delay too long", {{"SCENE.mml", short_script}}, {"--delay", "99999999", "@/SCENE.mml"},
       2, "not \"99999999\"", ""},
      {"a negative delay", {{"SCENE.mml", short_script}}, {"--delay", "-100", "@/SCENE.mml"}, 2,
       "not \"-100\"", ""},
      {"-o at the end", {{"SCENE.mml", short_script}}, {"@/SCENE.mml", "-o"}, 2,
       "-o needs a file name", ""},
      {"--check with a GIF option", {{"SCENE.mml", short_script}},
       {"--check", "-o", "@/x.gif", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"--check with a value", {{"SCENE.mml", short_script}}, {"--check=yes", "@/SCENE.mml"}, 2,
       "--check takes no value", ""},
      {"a GIF that cannot be created", {{"SCENE.mml", short_script}},
       {"-o", "@/no/such/folder/x.gif", "@/SCENE.mml"}, 2, "cannot create '@/no/such/folder/x.gif'",
       ""},
      {"a script named .gif", {{"SCENE.gif", short_script}}, {"@/SCENE.gif"}, 2,
       "would overwrite the script", "SCENE.gif"},  // the script, left as it was
      {"a GIF onto its own stand-in", {{"SCENE.mml", short_script}, {"BACK.png", good_png}},
       {"-o", "@/BACK.png", "@/SCENE.mml"}, 2, "would overwrite the picture @/BACK.png", ""},
      {"a GIF onto the --pieces picture", {{"SCENE.mml", short_script}, {"p.png", good_png}},
       {"-o", "@/p.png", "--pieces", "@/p.png", "@/SCENE.mml"}, 2,
       "would overwrite the picture @/p.png", ""},
      {"a clean check", {{"SCENE.mml", default_script()}}, {"--check", "@/SCENE.mml"}, 0,
       "SCENE.mml: 97 lines, 34 transfers (11 restores), 12 page flips: clean", ""},
      {"a GIF", {{"SCENE.mml", short_script}}, {"@/SCENE.mml"}, 0,
       "SCENE.gif: 2 frames of 100 ms", "SCENE.gif"},
      {"help", {}, {"--help", "--fast"}, 0, "Usage: korvex-preview [OPTION]... SCRIPT", ""},
      {"a device as script", {}, {"/dev/zero", "-o", "@/SCENE.gif"}, 2,
       "/dev/zero is not a script: it is larger than 32 MiB", ""},
      {"a device as --background", {{"SCENE.mml", short_script}},
       {"--background", "/dev/zero", "@/SCENE.mml"}, 2,
       "/dev/zero is not a PNG file: it is larger than 64 MiB", ""},
      {"a --max-size of 0", {{"SCENE.mml", short_script}}, {"--max-size", "0", "@/SCENE.mml"}, 2,
       "--max-size takes a whole number of mebibytes from 1 to 1048576, not \"0\"", ""},
      {"a --max-size beyond a tebibyte", {{"SCENE.mml", short_script}},
       {"--max-size=1048577", "@/SCENE.mml"}, 2, "not \"1048577\"", ""},
      {"--check with --max-size", {{"SCENE.mml", short_script}},
       {"--check", "--max-size", "10", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"a WebP", {{"SCENE.mml", short_script}}, {"-o", "@/SCENE.webp", "@/SCENE.mml"}, 0,
       "SCENE.webp: 2 frames of 100 ms", "SCENE.webp"},
      {"--format webp names the WebP", {{"SCENE.mml", short_script}},
       {"--format", "webp", "@/SCENE.mml"}, 0, "SCENE.webp: 2 frames of 100 ms", "SCENE.webp"},
      {"a WebP that cannot be created", {{"SCENE.mml", short_script}},
       {"-o", "@/no/such/folder/x.webp", "@/SCENE.mml"}, 2,
       "cannot create '@/no/such/folder/x.webp'", ""},
      {"a script named .webp", {{"SCENE.webp", short_script}}, {"--format=webp", "@/SCENE.webp"},
       2, "the WebP @/SCENE.webp would overwrite the script", "SCENE.webp"},
      {"a WebP onto its own stand-in", {{"SCENE.mml", short_script}, {"BACK.png", good_png}},
       {"--format", "webp", "-o", "@/BACK.png", "@/SCENE.mml"}, 2,
       "the WebP @/BACK.png would overwrite the picture @/BACK.png", ""},
      {"an unknown format", {{"SCENE.mml", short_script}}, {"--format", "png", "@/SCENE.mml"}, 2,
       "--format takes gif or webp, not \"png\"", ""},
      {"a format in capitals", {{"SCENE.mml", short_script}}, {"--format=WEBP", "@/SCENE.mml"},
       2, "not \"WEBP\"", ""},
      {"a scale of 0", {{"SCENE.mml", short_script}}, {"--scale", "0", "@/SCENE.mml"}, 2,
       "--scale takes a whole number from 1 to 8, not \"0\"", ""},
      {"a scale of 9", {{"SCENE.mml", short_script}}, {"--scale=9", "@/SCENE.mml"}, 2,
       "not \"9\"", ""},
      {"a scale of 2.5", {{"SCENE.mml", short_script}}, {"--scale", "2.5", "@/SCENE.mml"}, 2,
       "not \"2.5\"", ""},
      {"--scale at the end", {{"SCENE.mml", short_script}}, {"@/SCENE.mml", "--scale"}, 2,
       "--scale needs a number from 1 to 8", ""},
      {"--check with --format", {{"SCENE.mml", short_script}},
       {"--check", "--format", "webp", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"--check with --scale", {{"SCENE.mml", short_script}},
       {"--check", "--scale", "2", "@/SCENE.mml"}, 2, "do not go with it", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for every row: the list of names is compared exactly, and files from an earlier
    // row would break it.
    TempDir dir;
    // Takes its text by value because it edits it, leaving the table's strings as they are for the
    // failure messages.
    auto in_dir = [&](std::string text) {
      // Searches from the start after each replacement until no "@" is left, as a message may name
      // two paths. The folder's own path must therefore hold no "@", or the loop would not end.
      for (size_t at_sign; (at_sign = text.find('@')) != std::string::npos;)
        text.replace(at_sign, 1, dir.path());
      return text;
    };
    for (const auto& [name, bytes] : row.files) write_file(dir.file(name), bytes);
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(in_dir(arg));
    const Outcome run = preview(args);
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    // Status 2 must speak on the error stream; reports about the script's lines, even at status 1,
    // belong to the standard output.
    const std::string& said = row.status == 2 ? run.err : run.out;
    EXPECT_NE(said.find(in_dir(row.message)), std::string::npos)
        << "out:\n" << run.out << "err:\n" << run.err;
    for (const auto& [name, bytes] : row.files) EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
    // Nothing else is left behind, no temporary file least of all.
    std::set<std::string> expected_names;
    for (const auto& file : row.files) expected_names.insert(file.first);
    if (*row.written != '\0') expected_names.insert(row.written);
    const std::vector<std::string> names = names_in(dir.path());
    // Equality catches both a stray file and a missing animation; going through a set makes the
    // order of the listing irrelevant.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
  }
}

// The language is chosen by the usual rule for locale variables: LC_ALL beats LC_MESSAGES, which
// beats LANG. The English help is taken first and serves both as the exact text for the cases that
// are not Japanese and as the list of options the Japanese text must name.
TEST(PreviewCommandLine, HelpInJapaneseWhereTheLocaleIsJapaneseWithEveryOptionOfTheEnglish) {
  std::string english;
  {
    // Confined to its own block so that this locale is gone before the cases set theirs; the text
    // outlives it.
    Locale locale(nullptr, nullptr, "en_US.UTF-8");
    english = preview({"--help"}).out;
  }
  // A nullptr leaves that variable out. The last flag tells which help is expected.
  struct Case {
    const char* name;
    const char* all;
    const char* messages;
    const char* lang;
    bool japanese;
  };
  const Case cases[] = {
      {"JapaneseLang", nullptr, nullptr, "ja_JP.UTF-8", true},
      {"JapaneseMessagesOverCLang", nullptr, "ja_JP.UTF-8", "C.UTF-8", true},
      {"CAllOverJapaneseLang", "C", nullptr, "ja_JP.UTF-8", false},
      {"NoLocaleAtAll", nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Locale locale(c.all, c.messages, c.lang);
    const Outcome run = preview({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage: korvex-preview [OPTION]... SCRIPT\n")) << run.out;
    // The path of the Japanese manual marks the Japanese help, and must be absent from the English
    // one. The usage line above is the same in both.
    EXPECT_EQ(run.out.find("man -l doc/ja/korvex-preview.1") != std::string::npos, c.japanese);
    EXPECT_EQ(run.out == english, !c.japanese);
    // The Japanese help names every option, with its value, as the English.
    int options = 0;
    std::istringstream lines(english);
    for (std::string line; std::getline(lines, line);) {
      const size_t start = line.find_first_not_of(' ');
      // An option line is indented by two spaces or more and starts with a dash. On a blank line
      // the search gives npos, which is not below 2, so it has to be ruled out before the line is
      // indexed.
      if (start < 2 || start == std::string::npos || line[start] != '-') continue;
      // Cuts at the first double space after the option, where its description begins: "  --x N
      // text" starts at 2, the gap is at 7, and the 5 characters "--x N" remain. With no gap the
      // count is huge and substr stops at the end of the line.
      const std::string option = line.substr(start, line.find("  ", start) - start);
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
      ++options;
    }
    // Guards the loop itself: were the help laid out differently, no line might match and the
    // search above would pass without checking anything. An option added to the help changes this
    // number.
    EXPECT_EQ(options, 11);  // -o, --format ... --version: the English help's own list
  }
}

TEST(PreviewCommandLine, VersionIsTheProjectsOwn) {
  const Outcome run = preview({"--version"});
  EXPECT_EQ(run.status, 0);
  // The literals are joined at compile time, so KORVEX_VERSION must be a string literal. The whole
  // output is compared, which leaves no room for further lines.
  EXPECT_EQ(run.out, "korvex-preview " KORVEX_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace previews
