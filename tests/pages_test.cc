// pages_test.cc -- the simulated pages: what a line means, what a transfer
// moves, and how a transfer off a page is reported instead of carried out.
#include "pages/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using mml::Interpreter;
using mml::Op;
using mml::Pixel;

// Distinct and never 0 on every page, so any misplaced pixel shows.
Pixel pattern(int page, int x, int y) {
  // On a 640 by 400 page the offset y * kPageWidth + x is at most 255,999, below 1 << 20, so it
  // never runs into the page's bits. Adding 1 to the page keeps pixel (0,0) of page 0 from being
  // 0. Pixel (8,3) of page 2, for one, is 3 << 20 | 1928.
  return static_cast<Pixel>(((page + 1) << 20) | (y * kPageWidth + x));
}

// Sets the pixels directly, without executing a script line, so the faults a test reads afterwards
// come from its own command alone.
void fill_pattern(Interpreter& run, int page) {
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) run.pages.set(page, x, y, pattern(page, x, y));
}

// One line of text per fault, in the order reported; the tests print it when the faults are not
// the ones expected.
std::string faults_text(const std::vector<mml::Fault>& faults) {
  std::string text;
  for (const mml::Fault& fault : faults)
    text += "line " + std::to_string(fault.line) + ": " + mml::fault_text(fault) + "\n";
  return text;
}

TEST(PageLines, MalformedLinesAreRefusedWithTheirReason) {
  // `error` is the whole message, compared character for character, so a change of wording in the
  // parser has to be made here too.
  struct Row {
    const char* name;
    const char* line;
    const char* error;
  };
  // Arguments are numbered from 1 in the messages. Nothing between two commas counts as an
  // argument, an empty one, while "G:Display()" has 0 arguments rather than one empty one. The
  // bounds are those of a signed 16-bit number, -32768 to 32767, and a number far beyond any
  // integer type must still be quoted with all its digits.
  const Row rows[] = {
      {"unknown command", "G:Circle(1,2,3);", "unknown graphics command G:Circle"},
      {"command in lower case", "G:display(1);", "unknown graphics command G:display"},
      {"transfer short of one", "G:Transfer(1,0,0,319,199,2,320);",
       "G:Transfer takes 8 or 9 arguments, not 7"},
      {"transfer with ten", "G:Transfer(1,0,0,319,199,2,320,200,64,64);",
       "G:Transfer takes 8 or 9 arguments, not 10"},
      {"display with two", "G:Display(0,1);", "G:Display takes 1 argument, not 2"},
      {"display with none", "G:Display();", "G:Display takes 1 argument, not 0"},
      {"letter in a number", "G:Transfer(1,0,0,31x,199,2,320,200);",
       "argument 4 of G:Transfer is not a number: \"31x\""},
      {"empty argument", "G:Transfer(1,,0,319,199,2,320,200);",
       "argument 2 of G:Transfer is not a number: \"\""},
      {"blank before a number", "G:Display( 1);",
       "argument 1 of G:Display is not a number: \" 1\""},
      {"plus sign", "G:Display(+1);", "argument 1 of G:Display is not a number: \"+1\""},
      {"lone minus", "G:Display(-);", "argument 1 of G:Display is not a number: \"-\""},
      {"beyond 16 bits", "G:Transfer(1,40000,0,319,199,2,320,200);",
       "argument 2 of G:Transfer is out of range: 40000"},
      {"below 16 bits", "G:Transfer(1,0,0,319,199,2,-32769,200);",
       "argument 7 of G:Transfer is out of range: -32769"},
      {"thirty digits", "G:Transfer(1,0,0,319,199,2,320,123456789012345678901234567890);",
       "argument 8 of G:Transfer is out of range: 123456789012345678901234567890"},
      {"no source page 3", "G:Transfer(3,0,0,7,1,0,0,0);",
       "G:Transfer reads from page 3, which does not exist (pages 0 to 2)"},
      {"no destination page -1", "G:Transfer(2,0,0,7,1,-1,0,0);",
       "G:Transfer writes to page -1, which does not exist (pages 0 to 2)"},
      {"ninth argument not 64", "G:Transfer(2,0,0,7,1,0,0,0,63);",
       "the ninth argument of G:Transfer is 63; only 64 (see-through) is known"},
      {"piece page displayed", "G:Display(2);",
       "G:Display(2): only pages 0 and 1 can be displayed"},
      {"no page 3 to load", "G:Active(3);", "G:Active(3): there is no page 3 (pages 0 to 2)"},
      {"other switch", "G:Graphic-switch(0);",
       "G:Graphic-switch(0): only G:Graphic-switch(1) is known"},
      {"no semicolon", "G:Display(1)", "G:Display does not end with \");\""},
      {"two semicolons", "G:Display(1);;", "G:Display does not end with \");\""},
      {"no parentheses", "G:Display;", "G:Display has no argument list in parentheses"},
      {"semicolon before the list", "G:Display;(1);",
       "G:Display has no argument list in parentheses"},
      {"nothing after the name", "G:Transfer", "G:Transfer has no argument list in parentheses"},
      {"nothing after the colon", "G:", "unknown graphics command G:"},
      {"bare rest", "R8", "not a script line: it begins with neither C:, G:, P: nor p:"},
      {"blank line of one space", " ", "not a script line: it begins with neither C:, G:, P: nor p:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mml::Parsed parsed = mml::parse_line(row.line);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(mml::parse_error_text(parsed.error), row.error);
    EXPECT_EQ(parsed.command.op, Op::pass);  // nothing half-parsed to execute
    // Of these, only the lines that are not graphics lines are of an unknown kind.
    EXPECT_EQ(parsed.unknown_kind(), std::string_view(row.line).substr(0, 2) != "G:");
  }
}

TEST(PageLines, EveryFormOfTheScriptParses) {
  // `args` lists only the coordinates and page numbers: the ninth argument of a transfer, 64,
  // shows up as `see_through` instead.
  struct Row {
    const char* name;
    std::string line;
    Op op;
    std::vector<int> args;
    bool see_through;
    std::string mu_name;
  };
  // Numbers are decimal, so 007 is 7 and not octal, and -0 is 0. The row of extremes has its
  // bottom edge, -1, above its top edge, 32767, and still parses: an empty rectangle is a matter
  // for execution. A trailing CR has to be accepted because for_each_line leaves it on the line.
  const Row rows[] = {
      {"plain transfer", "G:Transfer(1,0,0,319,199,2,320,200);", Op::transfer,
       {1, 0, 0, 319, 199, 2, 320, 200}, false, ""},
      {"see-through transfer", "G:Transfer(2,104,50,319,199,1,0,0,64);", Op::transfer,
       {2, 104, 50, 319, 199, 1, 0, 0}, true, ""},
      {"16-bit extremes", "G:Transfer(2,-32768,32767,0,-1,0,-0,007);", Op::transfer,
       {2, -32768, 32767, 0, -1, 0, 0, 7}, false, ""},
      {"trailing CR", "G:Display(1);\r", Op::display, {1}, false, ""},
      {"display 0", "G:Display(0);", Op::display, {0}, false, ""},
      {"active 2", "G:Active(2);", Op::active, {2}, false, ""},
      {"image name", "G:Mu(BACK.MU);", Op::mu, {}, false, "BACK.MU"},
      {"empty image name", "G:Mu();", Op::mu, {}, false, ""},
      {"name with percent and parenthesis", "G:Mu(a%d(1).MU);", Op::mu, {}, false, "a%d(1).MU"},
      {"filler switch", "G:Graphic-switch(1);", Op::graphic_switch, {1}, false, ""},
      {"comment", "C:*****1;", Op::pass, {}, false, ""},
      {"comment with cp932 bytes", "C:*****\x94\x77\x8c\x69;\r", Op::pass, {}, false, ""},
      {"rest upper case", "P:R8;", Op::pass, {}, false, ""},
      {"rest lower case", "p:r1;", Op::pass, {}, false, ""},
      {"empty line", "", Op::pass, {}, false, ""},
      {"lone CR", "\r", Op::pass, {}, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mml::Parsed parsed = mml::parse_line(row.line);
    ASSERT_TRUE(parsed.ok()) << mml::parse_error_text(parsed.error);
    EXPECT_EQ(parsed.command.op, row.op);
    // Only the arguments the row lists are compared; for a row with none, such as G:Mu or a
    // comment, nothing is said about what `command.args` holds.
    for (size_t n = 0; n < row.args.size(); ++n) EXPECT_EQ(parsed.command.args[n], row.args[n]);
    EXPECT_EQ(parsed.command.see_through, row.see_through);
    EXPECT_EQ(parsed.command.name, row.mu_name);
  }
}

TEST(PageTransfers, PlainTransferCopiesTheInclusiveRectangle) {
  Interpreter run;
  fill_pattern(run, 2);
  // Both edges belong to the rectangle: columns 8 to 15 and rows 3 to 5 are 8 by 3 pixels, which
  // land on columns 16 to 23 and rows 10 to 12.
  ASSERT_TRUE(run.execute_line("G:Transfer(2,8,3,15,5,0,16,10);", 1));
  EXPECT_TRUE(run.faults.empty()) << faults_text(run.faults);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool inside = x >= 16 && x <= 23 && y >= 10 && y <= 12;
      // Goes from the destination back to the source: (16,10) must hold what was at (8,3), and
      // (23,12) what was at (15,5). Everywhere else page 0 must still be 0, as in a new
      // interpreter.
      const Pixel want = inside ? pattern(2, x - 16 + 8, y - 10 + 3) : 0;
      ASSERT_EQ(run.pages.at(0, x, y), want) << "at (" << x << "," << y << ")";
    }
}

TEST(PageTransfers, SeeThroughTransferKeepsWhatLiesUnderTransparentPixels) {
  // Two values, so that a transfer comparing with a fixed 0 instead of `run.transparent` fails the
  // second round.
  for (const Pixel transparent : {Pixel{0}, Pixel{9}}) {
    SCOPED_TRACE("transparent value " + std::to_string(transparent));
    Interpreter run;
    run.transparent = transparent;
    // The ground is 5, which is neither of the transparent values nor one of the colours 100 to
    // 115, so a pixel kept, one drawn and a transparent one copied by mistake can be told apart.
    run.pages.fill(1, 5);
    // A source row of alternating transparent and coloured pixels.
    for (int x = 0; x < 16; ++x) run.pages.set(2, x, 0, x % 2 == 0 ? transparent : Pixel(100 + x));
    ASSERT_TRUE(run.execute_line("G:Transfer(2,0,0,15,0,1,8,7,64);", 1));
    // The row lands on columns 8 to 23; eight more on either side are looked at for pixels written
    // beyond it. Column 8 gets source pixel 0, transparent, and keeps its 5; column 9 gets source
    // pixel 1, which is 101.
    for (int x = 0; x < 32; ++x) {
      const bool drawn = x >= 8 && x < 24 && (x - 8) % 2 == 1;
      EXPECT_EQ(run.pages.at(1, x, 7), drawn ? Pixel(100 + x - 8) : Pixel{5}) << "x " << x;
    }
    // The plain transfer of the same row copies the transparent pixels too.
    ASSERT_TRUE(run.execute_line("G:Transfer(2,0,0,15,0,1,8,7);", 2));
    for (int x = 8; x < 24; ++x) EXPECT_EQ(run.pages.at(1, x, 7), run.pages.at(2, x - 8, 0));
  }
}

// Copies from page 0 to page 0: overlapping, onto themselves, and side by side.
struct CopyWithinAPage {
  const char* name;
  // (x1,y1) and (x2,y2) are the corners of the source rectangle, both included; (x,y) is the top
  // left corner of the destination.
  int x1, y1, x2, y2, x, y;
  // Whether (x, y) of the page lies in the rectangle written.
  bool writes(int px, int py) const {
    // The far edge is included, hence <=: "down and right" reads columns 0 to 31 and writes
    // columns 8 to 39.
    return px >= x && px <= x + x2 - x1 && py >= y && py <= y + y2 - y1;
  }
  mml::Command command(bool see_through) const {
    mml::Command c;
    c.op = Op::transfer;
    // The order of G:Transfer's arguments: source page, left, top, right, bottom, then destination
    // page, left, top. Both pages are 0.
    const int args[8] = {0, x1, y1, x2, y2, 0, x, y};
    std::copy(std::begin(args), std::end(args), c.args);
    c.see_through = see_through;
    return c;
  }
};
// The shifts go both ways because no single order of copying in place suits both. Moving down and
// right from the top left, (8,3) would be overwritten with (0,0) before it is read for (16,6);
// moving up and left, copying from the bottom right fails likewise. In the last row, source rows 0
// to 5 and destination rows 5 to 10 share row 5.
const CopyWithinAPage kCopiesWithinAPage[] = {
    {"down and right", 0, 0, 31, 9, 8, 3},
    {"up and left", 8, 3, 39, 12, 0, 0},
    {"onto itself", 16, 16, 47, 20, 16, 16},
    {"side by side, not overlapping", 0, 0, 31, 9, 32, 0},
    {"whole rows, overlapping by one row", 0, 0, 639, 5, 0, 5},
};

TEST(PageTransfers, OverlappingCopyWithinAPageMovesThePictureAsItWas) {
  for (const CopyWithinAPage& row : kCopiesWithinAPage) {
    SCOPED_TRACE(row.name);
    Interpreter run;
    fill_pattern(run, 0);
    run.execute(row.command(false), 1);
    EXPECT_TRUE(run.faults.empty()) << faults_text(run.faults);
    // This corner holds the whole of each destination but the last, whose rows run the full width
    // of the page; of those the first 80 columns are compared.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) {
        // The expected pixel is worked out from the pattern, not read from the page, which the
        // copy has already changed by now.
        const Pixel want =
            row.writes(x, y) ? pattern(0, x - row.x + row.x1, y - row.y + row.y1) : pattern(0, x, y);
        ASSERT_EQ(run.pages.at(0, x, y), want) << "at (" << x << "," << y << ")";
      }
  }
}

TEST(PageTransfers, SeeThroughCopyWithinAPageDrawsThePictureAsItWas) {
  // Every third pixel of page 0 is transparent, in a pattern that does not
  // repeat along a row at the distance of any shift in the table.
  auto before = [](int x, int y) { return (x + 2 * y) % 3 == 0 ? Pixel{0} : pattern(0, x, y); };
  for (const CopyWithinAPage& row : kCopiesWithinAPage) {
    SCOPED_TRACE(row.name);
    Interpreter run;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) run.pages.set(0, x, y, before(x, y));
    // `run.transparent` is not set here, so the test counts on its default being 0, the value
    // `before` gives its transparent pixels.
    run.execute(row.command(true), 1);
    EXPECT_TRUE(run.faults.empty()) << faults_text(run.faults);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        // A 0 here stands for both cases that leave the pixel alone: outside the rectangle
        // written, or a transparent source. The pattern itself is never 0. In "down and right",
        // (8,3) takes (0,0), which is transparent, and keeps its own pixel; (9,3) takes (1,0) and
        // is drawn over.
        const Pixel drawn =
            row.writes(x, y) ? before(x - row.x + row.x1, y - row.y + row.y1) : Pixel{0};
        const Pixel want = drawn != 0 ? drawn : before(x, y);
        ASSERT_EQ(run.pages.at(0, x, y), want) << "at (" << x << "," << y << ")";
      }
  }
}

TEST(PageTransfers, TransferOffAPageIsReportedAndClippedToThePage) {
  struct Row {
    const char* name;
    const char* line;
    std::vector<std::string> faults;
  };
  // The texts give the rectangles as asked for, before clipping, the read ahead of the write.
  // Their edges can pass 16 bits: a rectangle 65,536 pixels high put at row 32767 ends at row
  // 98302. An empty rectangle is reported once, with no word about where it would have gone.
  const Row rows[] = {
      {"reads past the right edge", "G:Transfer(2,632,0,647,3,0,0,0);",
       {"reads outside page 2: (632,0)-(647,3)"}},
      {"reads above the top", "G:Transfer(2,0,-5,7,4,0,100,100);",
       {"reads outside page 2: (0,-5)-(7,4)"}},
      {"writes past the bottom", "G:Transfer(2,0,0,15,9,1,600,395);",
       {"writes outside page 1: (600,395)-(615,404)"}},
      {"writes left of the page", "G:Transfer(2,0,0,15,9,0,-8,0,64);",
       {"writes outside page 0: (-8,0)-(7,9)"}},
      {"both at once", "G:Transfer(2,-8,398,7,401,0,636,0);",
       {"reads outside page 2: (-8,398)-(7,401)", "writes outside page 0: (636,0)-(651,3)"}},
      {"far off every page", "G:Transfer(2,-32768,-32768,32767,32767,0,-32768,32767);",
       {"reads outside page 2: (-32768,-32768)-(32767,32767)",
        "writes outside page 0: (-32768,32767)-(32767,98302)"}},
      {"right edge before left", "G:Transfer(2,15,0,8,3,0,0,0);",
       {"the rectangle (15,0)-(8,3) of page 2 is empty: an edge lies beyond the opposite one"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Interpreter run;
    fill_pattern(run, 2);
    // Copied after the fill and before the transfer, to give the expected value of the pixels that
    // must not move.
    Interpreter untouched = run;
    // Coordinates off the page are no parse error; they are reported only when the command is
    // executed.
    const mml::Command command = mml::parse_line(row.line).command;
    ASSERT_EQ(command.op, Op::transfer);
    run.execute(command, 7);
    ASSERT_EQ(run.faults.size(), row.faults.size()) << faults_text(run.faults);
    for (size_t n = 0; n < row.faults.size(); ++n) {
      EXPECT_EQ(run.faults[n].line, 7);
      EXPECT_EQ(mml::fault_text(run.faults[n]), row.faults[n]);
    }
    // Exactly the pixels whose source and destination both lie on the pages
    // moved, and copied_part names them.
    const int* a = command.args;
    // The part is clipped at source and destination together. In "both at once", destination
    // columns 636 to 639 would take source columns -8 to -5, which are off the page, so the part
    // is empty although each rectangle touches its page.
    const mml::CopiedPart part = mml::copied_part(command);
    for (int page = 0; page < 2; ++page)
      for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x) {
          // The source pixel that would land on (x,y). With the destination's left edge at -8 and
          // the source's at 0, column 0 takes source column 8.
          const long sx = long{x} - a[6] + a[1], sy = long{y} - a[7] + a[2];
          const bool moved = page == a[5] && a[1] <= a[3] && a[2] <= a[4] && sx >= a[1] &&
                             sx <= a[3] && sy >= a[2] && sy <= a[4] && sx >= 0 &&
                             sx < kPageWidth && sy >= 0 && sy < kPageHeight;
          // This holds for the see-through row as well: the pattern has no transparent pixel, so
          // that transfer moves the same pixels as a plain one.
          const Pixel want = moved ? pattern(2, static_cast<int>(sx), static_cast<int>(sy))
                                   : untouched.pages.at(page, x, y);
          ASSERT_EQ(run.pages.at(page, x, y), want)
              << "page " << page << " at (" << x << "," << y << ")";
          const bool in_part = page == a[5] && x >= part.dest_left &&
                               x < part.dest_left + part.width && y >= part.dest_top &&
                               y < part.dest_top + part.height;
          // Compared for equality, so a part too large fails just as one too small does.
          ASSERT_EQ(in_part, moved) << "copied_part at (" << x << "," << y << ")";
          if (in_part) {
            ASSERT_EQ(x - part.dest_left + part.source_left, sx);
            ASSERT_EQ(y - part.dest_top + part.source_top, sy);
          }
        }
  }
}

TEST(PageTransfers, HandMadeCommandOfAPageThatIsNotThereChangesNothing) {
  // A parsed line never names such pages; a command made by hand may.
  struct Row {
    const char* name;
    Op op;
    std::vector<int> args;
    mml::FaultKind kind;
    const char* words;
  };
  const Row rows[] = {
      {"piece page displayed", Op::display, {2}, mml::FaultKind::not_displayable,
       "page 2 cannot be displayed"},
      {"no page 3 to load into", Op::active, {3}, mml::FaultKind::no_page, "there is no page 3"},
      {"transfer from page -1", Op::transfer, {-1, 0, 0, 7, 7, 0, 0, 0}, mml::FaultKind::no_pages,
       "a transfer between pages -1 and 0, which do not both exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Interpreter run;
    fill_pattern(run, 0);
    mml::Command command;
    command.op = row.op;
    // Sets as many arguments as the row lists and leaves the others at their defaults.
    // `command.args` has room for eight, so a row must not list more.
    std::copy(row.args.begin(), row.args.end(), command.args);
    run.execute(command, 5);
    ASSERT_EQ(run.faults.size(), 1u);
    EXPECT_EQ(run.faults[0].line, 5);
    EXPECT_EQ(run.faults[0].kind, row.kind);
    EXPECT_EQ(mml::fault_text(run.faults[0]), row.words);
    EXPECT_EQ(run.displayed, 0);
    EXPECT_EQ(run.active, 0);
    // (7,7) is the last pixel of the rectangle the transfer row would have written on page 0.
    EXPECT_EQ(run.pages.at(0, 7, 7), pattern(0, 7, 7));
  }
}

TEST(PageScripts, ScriptIsCutIntoNumberedLinesUpToACtrlZ) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // as handed over, numbered from 1
  };
  // The LF is taken off and the CR stays. A line end closes a line and does not open another, so
  // neither "\n" at the end of the text nor a Ctrl-Z right after a line end adds an empty line.
  // What stands before a Ctrl-Z inside a line is still handed over.
  const Row rows[] = {
      {"CR LF", "C:;\r\nG:Display(1);\r\n", {"C:;\r", "G:Display(1);\r"}},
      {"LF", "C:;\nG:Display(1);\n", {"C:;", "G:Display(1);"}},
      {"no line end on the last line", "C:;\nG:Display(1);", {"C:;", "G:Display(1);"}},
      {"empty lines count", "\n\r\n\nC:;\n", {"", "\r", "", "C:;"}},
      {"Ctrl-Z ends the text", "C:;\r\n\x1aG:Display(1);\r\n", {"C:;\r"}},
      {"Ctrl-Z inside a line", "C:;\r\nG:Disp\x1alay(1);\r\n", {"C:;\r", "G:Disp"}},
      {"nothing", "", {}},
      {"a lone LF", "\n", {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    mml::for_each_line(row.text, [&](std::string_view line, int number) {
      // Checked before the line is added, so the first call must bring 1, and empty lines take a
      // number too.
      EXPECT_EQ(number, static_cast<int>(lines.size()) + 1);
      lines.emplace_back(line);
    });
    EXPECT_EQ(lines, row.lines);
  }
}

TEST(PageScripts, ScriptRunsLineByLineAndNamesTheLinesThatFail) {
  // Mixed line ends, as a script edited by hand may have them.
  const std::string script =
      "C:*****set-up;\r\n"
      "G:Active(2);\r\n"
      "G:Mu(PARTS.MU);\n"
      "R8\r\n"
      "G:Transfer(2,0,0,7,1,0,0,0);\r\n"
      "G:Display(1);\r\n"
      "G:Transfer(2,0,0,7,1,0,636,0);\r\n"
      "G:Display(0);\r\n"
      "\x1a"
      "G:Display(1);\r\n";
  Interpreter run;
  std::vector<std::pair<int, int>> loads;  // page, line
  std::string loaded_name;
  // The hook does the loading itself. It is given the page chosen by the last G:Active, here 2,
  // and the line of the G:Mu, here 3.
  run.load_image = [&](Interpreter& self, int page, std::string_view name, int line) {
    loads.emplace_back(page, line);
    loaded_name = std::string(name);
    self.pages.fill(page, 3);
  };
  std::vector<std::pair<int, int>> displays;  // page, line
  run.on_display = [&](const Interpreter& self, int line) {
    displays.emplace_back(self.displayed, line);
  };

  // Neither the line that does not parse (4) nor the transfer past the right edge (7, columns 636
  // to 643) stops the script: the lines after each still run, as the displays at 6 and 8 show.
  // Only the result turns false.
  EXPECT_FALSE(run.run_script(script));
  EXPECT_EQ(loads, (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(loaded_name, "PARTS.MU");
  EXPECT_EQ(run.pages.at(0, 7, 1), Pixel{3});  // the loaded page 2 reached page 0
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].line, 4);
  ASSERT_EQ(run.faults.size(), 1u) << faults_text(run.faults);
  EXPECT_EQ(run.faults[0].line, 7);
  // The Ctrl-Z ends the script before the last Display.
  EXPECT_EQ(displays, (std::vector<std::pair<int, int>>{{1, 6}, {0, 8}}));
  EXPECT_EQ(run.displayed, 0);

  // A clean script reports success, counting only its own run.
  EXPECT_TRUE(run.run_script("G:Display(1);\nG:Graphic-switch(1);"));
  EXPECT_EQ(run.displayed, 1);
}

}  // namespace
