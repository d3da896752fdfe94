// terminal_test.cc -- the UTF-8 terminal's two conversions, in-process: cp932
// out as UTF-8 however the writes cut it, and typed UTF-8 into cp932 or not
// at all.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/replies.h"
#include "console/terminal.h"
#include "support.h"

namespace {

// The cp932 bytes are spelled out here rather than made by the code under
// test: 表 and ソ end in 0x5C, － is 81 7C, ｱ is the single byte B1.
const std::string kCp932 =
    "\x95\x5c\x83\x5c\x81\x7c\xb1"
    "\x1b[5;46mK\x1b[0;37m\\~\r\n";
const std::string kUtf8 = "表ソ－ｱ\x1b[5;46mK\x1b[0;37m\\~\r\n";

TEST(TerminalOutput, Cp932ComesOutAsUtf8HoweverTheWritesCutIt) {
  Utf8FromCp932 whole;
  ASSERT_TRUE(whole.works()) << "this system's iconv lacks CP932";
  EXPECT_EQ(whole.convert(kCp932), kUtf8);
  // Cut at every place, a lead byte left at the end of the first write among
  // them: it waits for its trail byte.
  for (size_t cut = 0; cut <= kCp932.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Utf8FromCp932 pieces;
    std::string out = pieces.convert(std::string_view(kCp932).substr(0, cut));
    out += pieces.convert(std::string_view(kCp932).substr(cut));
    EXPECT_EQ(out, kUtf8);
  }
  // Byte by byte, as an unbuffered stream would write.
  Utf8FromCp932 bytes;
  std::string out;
  for (char byte : kCp932) out += bytes.convert(std::string_view(&byte, 1));
  EXPECT_EQ(out, kUtf8);
}

TEST(TerminalOutput, EveryConsoleTextOfTheGoldenScenesReadsAsItsUtf8) {
  for (const char* name : {"default.console.txt", "clipped.console.txt"}) {
    SCOPED_TRACE(name);
    std::string utf8 = read_file(std::string(KORVEX_TEST_DATA) + "/" + name);
    ASSERT_FALSE(utf8.empty());
    Utf8FromCp932 converter;
    EXPECT_EQ(converter.convert(dos(utf8)), replace_all(utf8, "\n", "\r\n"));
  }
}

TEST(TerminalOutput, BytesThatBeginNoCharacterPassAsTheyAre) {
  Utf8FromCp932 converter;
  // 0x80 and 0xA0 begin nothing; 81 0A is a lead byte before a line feed.
  EXPECT_EQ(converter.convert("a\x80" "b\xa0" "c\x81\n"), "a\x80" "b\xa0" "c\x81\n");
}

TEST(TerminalInput, TypedUtf8BecomesCp932OrIsRefusedWhole) {
  struct Case {
    const char* name;
    std::string typed;
    bool taken;
    std::string cp932;  // the text after a conversion that was taken
  };
  const Case cases[] = {
      {"Ascii", "BACK.MU", true, "BACK.MU"},
      {"Empty", "", true, ""},
      {"KanjiWithTrail5C", "表.MU", true, "\x95\x5c.MU"},
      {"FullWidthMinus", "８の倍数－１", true, "\x82\x57\x82\xcc\x94\x7b\x90\x94\x81\x7c\x82\x50"},
      {"HalfWidthKatakana", "ﾌｧｲﾙ", true, "\xcc\xa7\xb2\xd9"},
      {"NecSpecialCharacter", "①", true, "\x87\x40"},
      {"Emoji", "BACK😀.MU", false, ""},
      {"AccentedLetter", "café", false, ""},
      {"NotUtf8AtAll", "\x95\x5c", false, ""},
      {"CutShort", "\xe8\xa1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.typed;
    EXPECT_EQ(cp932_from_utf8(text), c.taken);
    EXPECT_EQ(text, c.taken ? c.cp932 : c.typed) << "a refused text stays as typed";
  }
}

// Questions of each kind with the short prompts the transcripts below show.
const Question kTextQuestion{.id = "text", .kind = ReplyKind::text, .prompt = "->"};
const Question kNameQuestion{.id = "name", .kind = ReplyKind::file_name, .prompt = "->"};
const Question kNumberQuestion{
    .id = "number", .kind = ReplyKind::number, .prompt = "?", .bounds = {INT16_MIN, INT16_MAX}};
const Question kYesNoQuestion{.id = "yes-no", .kind = ReplyKind::yes_no, .prompt = "ok?"};

TEST(TerminalInput, UntypableReplyIsRefusedAndTheQuestionAskedAgain) {
  ConsoleSession session("BACK😀.MU\n背景.MU\n");
  console.typed_utf8 = true;
  EXPECT_EQ(ask_text(kTextQuestion), "\x94\x77\x8c\x69.MU");
  EXPECT_EQ(session.output(), dos("->Shift-JISにない文字が入っているよ\n->"));
}

TEST(TerminalInput, FileNamesStayAsTyped) {
  ConsoleSession session("場面\n");
  console.typed_utf8 = true;
  EXPECT_EQ(ask_file_name(kNameQuestion), "場面");
}

TEST(TerminalInput, NumbersAndConfirmationsAreAskedAgainToo) {
  ConsoleSession session("1😀\n16\n😀\nn\n");
  console.typed_utf8 = true;
  EXPECT_EQ(ask_number({kNumberQuestion}), 16);
  EXPECT_FALSE(confirmed(kYesNoQuestion));
  EXPECT_EQ(session.output(), dos("?Shift-JISにない文字が入っているよ\n?"
                                  "ok?Shift-JISにない文字が入っているよ\nok?"));
}

}  // namespace
