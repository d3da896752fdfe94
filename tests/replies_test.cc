// replies_test.cc -- how one console line becomes a reply, a number or a no.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/replies.h"
#include "support.h"

namespace {

// One row of the conversion table. The name is what SCOPED_TRACE prints, so a failing row can be
// told from the others in the same loop.
struct NumberCase {
  const char* name;
  std::string reply;
  int expected;
};

// The rows pin the order of parsing: blanks and tabs are skipped, one sign may follow, then digits
// count up to the first other byte. Without a digit right after the sign the result is 0, as in "-
// 5". The value wraps to a signed 16-bit number instead of clamping: 65543 - 65536 = 7, and -32769
// + 65536 = 32767.
TEST(ReplyNumber, ConvertsLeadingDecimalIn16Bits) {
  const std::vector<NumberCase> cases = {
      {"Empty", "", 0},
      {"Plain", "12", 12},
      {"TwoBlanksFirst", "  12", 12},
      {"TabFirst", "\t7", 7},
      {"BlanksAndTabsMixed", " \t \t40", 40},
      {"OneBlank", " ", 0},
      {"PlusSign", "+12", 12},
      {"MinusSign", "-8", -8},
      {"BlankThenMinus", "  -7", -7},
      {"TrailingLetters", "12abc", 12},
      {"DigitBlankDigit", "1 2", 1},
      {"LeadingZeros", "008", 8},
      {"Letters", "abc", 0},
      {"LoneMinus", "-", 0},
      {"TwoMinuses", "--5", 0},
      {"PlusMinus", "+-5", 0},
      {"MinusBlankFive", "- 5", 0},
      {"HexPrefix", "0x10", 0},
      {"VerticalTabIsNotSkipped", "\v5", 0},
      {"FullWidthDigitsUtf8", "１２", 0},
      {"FullWidthDigitsCp932", dos("１２"), 0},
      {"Largest", "32767", 32767},
      {"JustAboveLargest", "32768", -32768},
      {"AllBitsSet", "65535", -1},
      {"WrapsPast65536", "65543", 7},
      {"Smallest", "-32768", -32768},
      {"JustBelowSmallest", "-32769", 32767},
      {"NegatedAllBits", "-65535", 1},
      // 100000 - 65536 = 34464, which has the sign bit set: 34464 - 65536.
      {"HundredThousand", "100000", -31072},
      // 10^12 = 2^12 * 5^12 and 5^12 is 1 modulo 16, so its low 16 bits are 2^12.
      {"ThirteenDigits", "1000000000000", 4096},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_number(c.reply), c.expected);
  }
}

struct NoCase {
  const char* name;
  std::string reply;
  bool is_no;
};

// The test looks at one byte and skips no blanks, so " n" is not a no, unlike reply_number, which
// passes over leading blanks. A full-width Ｎ in CP932 starts with the lead byte 0x82 and so does
// not match either.
TEST(ReplyIsNo, OnlyFirstByteNorLowerNIsNo) {
  const std::vector<NoCase> cases = {
      {"UpperN", "N", true},
      {"LowerN", "n", true},
      {"No", "No", true},
      {"NoThanks", "no thanks", true},
      {"NG", "NG", true},
      {"NThenCp932", dos("nいいえ"), true},
      {"Empty", "", false},
      {"Y", "Y", false},
      {"Yes", "yes", false},
      {"OK", "OK", false},
      {"X", "x", false},
      {"BlankThenN", " n", false},
      {"TabThenN", "\tN", false},
      {"FullWidthNCp932", dos("Ｎ"), false},
      {"FullWidthLowerNCp932", dos("ｎｏ"), false},
  };
  for (const NoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_is_no(c.reply), c.is_no);
  }
}

struct ReadCase {
  const char* name;
  std::string input;
  // Each read in turn: the reply and the result of read_reply.
  std::vector<std::pair<std::string, bool>> reads;
};

// A CR is dropped wherever it stands, and a lone one before the end of input does not make a
// reply, whereas a NUL there does. A NUL ends the reply but the rest of its line is still
// consumed; 0x1A ends the input for good, even with lines after it.
TEST(ReadReply, TakesOneLineAtATimeUntilInputEnds) {
  // Built from the constant so the boundary rows follow it. With "89" appended the line is two
  // bytes too long; those two must be discarded, or the next read would return them instead of
  // "9".
  const std::string longest(kLongestReply, '7');
  // Inputs holding a NUL pass their length, since the constructor would otherwise stop at it.
  // Literals are split after \x1a because a hex escape would swallow the digits that follow.
  const std::vector<ReadCase> cases = {
      {"LfLines", "12\nab\n", {{"12", true}, {"ab", true}, {"", false}}},
      {"CrLfLine", "12\r\n3\r\n", {{"12", true}, {"3", true}, {"", false}}},
      {"CrInTheMiddle", "1\r2\n", {{"12", true}, {"", false}}},
      {"CrsEverywhere", "\r\r4\r\r5\r\r\n", {{"45", true}, {"", false}}},
      {"EmptyLineIsAReply", "\n\r\nx\n", {{"", true}, {"", true}, {"x", true}, {"", false}}},
      {"BlanksKept", " \t \n", {{" \t ", true}, {"", false}}},
      {"LastLineWithoutLf", "a\nlast", {{"a", true}, {"last", true}, {"", false}, {"", false}}},
      {"NoInputAtAll", "", {{"", false}, {"", false}}},
      {"LoneCrAtTheEndIsNoReply", "1\n\r", {{"1", true}, {"", false}}},
      {"NulBeforeTheEndStillCounts", std::string("\0", 1), {{"", true}, {"", false}}},
      {"CtrlZMidLineEndsInput", "12\x1a" "34\n56\n", {{"12", true}, {"", false}, {"", false}}},
      {"CtrlZOnLaterLine", "1\n\x1a" "2\n", {{"1", true}, {"", false}}},
      {"NulEndsReplyNotLine",
       std::string("ab\0cd\nef\n", 9),
       {{"ab", true}, {"ef", true}, {"", false}}},
      {"NulFirstGivesEmptyReply", std::string("\0" "9\n8\n", 5), {{"", true}, {"8", true}}},
      // Trail bytes 0x5C and 0x7C (表, ソ, －) and half-width katakana.
      {"Cp932PassesThrough",
       dos("背景.MU\n表ソ－\nﾊﾟｰﾂ\n"),
       {{dos("背景.MU"), true}, {dos("表ソ－"), true}, {dos("ﾊﾟｰﾂ"), true}, {"", false}}},
      {"LongestReplyTakenWhole", longest + "\n9\n", {{longest, true}, {"9", true}}},
      {"LongerReplyCutAtTheLongest", longest + "89\n9\n", {{longest, true}, {"9", true}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One session serves all reads of a row, so each read carries on where the last one stopped.
    ConsoleSession session(c.input);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      // Filled beforehand so that a read which leaves the string untouched fails, above all at the
      // end of input, where an empty reply is expected.
      std::string reply = "left over from before";
      bool result = read_reply(reply);
      EXPECT_EQ(reply, c.reads[i].first);
      EXPECT_EQ(result, c.reads[i].second);
    }
    EXPECT_EQ(session.output(), "") << "korvex echoes nothing";
  }
}

TEST(ReadReply, SaysWhenALineIsLongerThanTheLongestReplyKept) {
  struct Case {
    const char* name;
    std::string line;
    bool too_long;
  };
  const Case cases[] = {
      {"Longest", std::string(kLongestReply, 'x'), false},
      {"OneMore", std::string(kLongestReply + 1, 'x'), true},
      // Nothing after a NUL is kept, however long the line goes on.
      {"LongAfterANul", std::string("a\0", 2) + std::string(3 * kLongestReply, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSession session(c.line + "\n");
    std::string reply;
    // Starts as the opposite of the expected value, so the row passes only if read_reply writes
    // the flag in both cases.
    bool too_long = !c.too_long;
    // A line that was cut still counts as a reply; the flag alone reports the loss.
    EXPECT_TRUE(read_reply(reply, &too_long));
    EXPECT_EQ(too_long, c.too_long);
  }
}

TEST(ReadAnswer, ReplyLongerThanTheLongestIsAskedAgain) {
  ConsoleSession session(std::string(kLongestReply + 1, 'x') + "\nok\n");
  std::string reply;
  EXPECT_TRUE(read_answer("->", reply));
  EXPECT_EQ(reply, "ok");
  // The prompt appears twice with the complaint between them. The limit is spelled out as 4096
  // here while the input uses kLongestReply, so the two must agree.
  EXPECT_EQ(session.output(), "->" + dos("長すぎるよ（4096バイトまでだよ）\n") + "->");
}

}  // namespace
