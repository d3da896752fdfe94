// text_test.cc -- text on its way out: CR LF for every line break, numbers
// put in without printf, and what one write hands to the stream.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/text_out.h"
#include "console/console.h"

namespace {

// Everything a TextOut hands over, read back from a memory stream.
std::string written(TextOut& out) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  out.write_to(stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(TextOut, EveryLineBreakBecomesCrLf) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"empty", "", ""},
      {"one line", "C:;\n", "C:;\r\n"},
      {"a lone line break", "\n", "\r\n"},
      {"no line break", "->", "->"},
      {"breaks first, in a row and last", "\n\nx\ny\n", "\r\n\r\nx\r\ny\r\n"},
      {"a CR already there stays", "a\r\nb", "a\r\r\nb"},
      {"cp932 bytes around it", "\x83\x70\n\x81\x40", "\x83\x70\r\n\x81\x40"},
      {"a NUL is a byte like any", std::string("a\0\nb", 4), std::string("a\0\r\nb", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextOut out;
    out.add(row.text);
    EXPECT_EQ(out.size(), row.expected.size());
    EXPECT_EQ(written(out), row.expected);
  }
}

std::string numbers_line(std::string_view head, std::initializer_list<int> numbers,
                         std::string_view tail) {
  TextOut out;
  out.add_numbers_line(head, numbers, tail);
  return written(out);
}

TEST(TextOut, NumbersLinePutsInEveryIntInDecimal) {
  EXPECT_EQ(numbers_line("G:Transfer(", {2, 0, 8, 7, 9, 1, -16, 391, 64}, ");"),
            "G:Transfer(2,0,8,7,9,1,-16,391,64);\r\n");
  EXPECT_EQ(numbers_line("G:Transfer(", {2, -32768, 32767, 0, -1, 0, 0, 7}, ");"),
            "G:Transfer(2,-32768,32767,0,-1,0,0,7);\r\n");
  EXPECT_EQ(numbers_line("C:*****", {499}, ";"), "C:*****499;\r\n");
  // The room taken for a line holds the widest ints there are.
  EXPECT_EQ(numbers_line("", {INT_MIN, INT_MAX, INT_MIN}, ""),
            "-2147483648,2147483647,-2147483648\r\n");
  EXPECT_EQ(numbers_line("G:Display(", {}, ");"), "G:Display();\r\n");
}

TEST(TextOut, GrowsPastItsRoomKeepingWhatItHolds) {
  // From no room at all, through many growths, to far past the first room.
  TextOut out;
  std::string expected;
  for (int n = 0; n < 3000; ++n) {
    out.add("C:;\n");
    out.add_numbers_line("G:Display(", {n % 2}, ");");
    expected += "C:;\r\nG:Display(" + std::to_string(n % 2) + ");\r\n";
  }
  // One text far larger than everything before it.
  const std::string command(100000, 'R');
  out.add(command + "\n");
  expected += command + "\r\n";
  EXPECT_EQ(written(out), expected);
}

TEST(TextOut, WritingHandsEverythingOverAndStartsEmpty) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  TextOut out(8);
  out.add("one\n");
  out.write_to(stream);
  EXPECT_EQ(out.size(), 0u);
  out.write_to(stream);  // nothing gathered: nothing written
  out.add("two\n");
  out.write_to(stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size), "one\r\ntwo\r\n");
  std::free(buffer);
}

TEST(Format, FillsInNumbersAndTextsAsPrintfWould) {
  EXPECT_EQ(format("(%d,%d)-(%d,%d)", 0, -8, 639, 399), "(0,-8)-(639,399)");
  EXPECT_EQ(format("%d", INT_MIN), "-2147483648");
  EXPECT_EQ(format("\n%s\n", "\x8d\xc0\x95\x57"), "\n\x8d\xc0\x95\x57\n");
  EXPECT_EQ(format("%s%s", "", "x"), "x");
  EXPECT_EQ(format("100%%"), "100%");
  EXPECT_EQ(format("no conversion"), "no conversion");
  // A text filled in is taken as it is, a percent sign in it too.
  EXPECT_EQ(format("[%s] %d", "a%d(1).MU", 7), "[a%d(1).MU] 7");
}

}  // namespace
