// dialogue_test.cc -- the four scene dialogues fed their replies in-process:
// what they print, what they leave in the Scene, and how they end a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/replies.h"
#include "scene/scene.h"
#include "support.h"

namespace {

// Console texts, typed in UTF-8 and compared after dos().

std::string num(int value) { return std::to_string(value); }

// Refusal for a value outside its range. The multiple-of-8 test comes first, so a value that fails
// both gets kNot8: as a start X, 1281 is answered with kNot8 and 1288 with this text.
const std::string kStrange = "変な値だよ\n";
const std::string kNot8 = "８の倍数になっていないよ\n";
// Refusal for a right X whose low three bits are not all set. The values -1 and 647 pass that bit
// test and are then refused with kStrange for their range.
const std::string kNot8Less1 = "８の倍数－１になっていないよ\n";

// The question texts end at the arrow without a line end. Replies are not part of the captured
// output, so the next text, be it a refusal or another question, follows the arrow directly in a
// transcript.
const std::string kLeftX =
    "★転送する領域の左上のＸ座標を入力してね（８の倍数だよ）\n【省略すると 0 になるよ】　　　 ->";
const std::string kTopY = "☆転送する領域の左上のＹ座標を入力してね\n【省略すると 0 になるよ】　　　 ->";
const std::string kRightX =
    "●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）\n【省略すると 319 になるよ】　　　 ->";
const std::string kBottomY =
    "○転送する領域の右下のＹ座標を入力してね\n【省略すると 199 になるよ】　　　 ->";
// `rect` comes ready written, as "(8,0)-(15,199)". The leading line end closes the line of the
// last question, whose arrow leaves it open.
std::string region_ok(const std::string& rect) {
  return "\n転送元の領域は" + rect + "です\nこれでＯＫですか？(Hit Yes or No)\n";
}

const std::string kCount = "○転送するパーツは何枚ですか？\n【省略すると １枚 になるよ】　　　 ->";
// `number` counts from 1, so piece_left[1] is asked about as number 2. `shown` is the default
// offered at that moment, which after a refusal is the value just refused: typing 13 gives
// piece_x(2, 0), the refusal, then piece_x(2, 13).
std::string piece_x(int number, int shown) {
  return "○" + num(number) + "番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）\n【省略すると " +
         num(shown) + " になるよ】　　　 ->";
}
std::string piece_y(int number, int shown) {
  return "○" + num(number) + "番目のパーツの左上のＹ座標を入れてね\n【省略すると " + num(shown) +
         " になるよ】　　　 ->";
}
// One line per piece, piece 0 included, then the question. It is expected for two pieces or more;
// with a single piece the dialogue goes from the count straight to the save areas.
std::string listing(const std::vector<PathPoint>& pieces) {
  std::string text;
  for (const PathPoint& p : pieces)
    text.append("(").append(num(p.x)).append(",").append(num(p.y)).append(")\n");
  return text + "○パーツの左上の座標は以上のようになりました\nこれで良いですか？(Hit Yes or No)\n";
}
// The X and Y questions of pieces 2 and up when every default is taken:
// each shows the position it ends at.
std::string accepting(const std::vector<PathPoint>& pieces) {
  std::string text;
  // Starts at 1 because piece 0 comes from the source region and is not asked about. Five pieces
  // therefore give four pairs of questions and use up eight empty replies.
  for (size_t k = 1; k < pieces.size(); ++k) {
    const int number = static_cast<int>(k + 1);
    text += piece_x(number, pieces[k].x) + piece_y(number, pieces[k].y);
  }
  return text;
}

// Takes the top-left corners of the first and the second area. They may be negative: a piece as
// large as the page puts the second area at (0,-400).
std::string save_ok(int x0, int y0, int x1, int y1) {
  return "\n背景の退避所をそれぞれ(" + num(x0) + "," + num(y0) + "),(" + num(x1) + "," + num(y1) +
         ")を左上とする位置に\n自動生成しましたがこれで良いですか？(Hit Yes or No)\n";
}
// The four manual questions offer fixed defaults, not the placement just refused. Four empty
// replies thus leave both areas at (320,0), although the refused proposal was (320,200) and
// (320,0).
const std::string kSave1X =
    "★第１の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n【省略すると 320 になるよ】　　　 ->";
const std::string kSave1Y = "☆第１の退避の左上のＹ座標を入力してね\n【省略すると 0 になるよ】　　　 ->";
const std::string kSave2X =
    "★第２の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n【省略すると 320 になるよ】　　　 ->";
const std::string kSave2Y = "☆第２の退避の左上のＹ座標を入力してね\n【省略すると 0 になるよ】　　　 ->";

// Asked once per run of the path dialogue. A refused line_ok goes back to the start X question,
// not to this one, so it is kept out of kLineQuestions.
const std::string kLineOrFile =
    "\n移動は直線移動でいいですか？(Hit Yes or No)\n"
    "座標ファイルを別途用意している方は「No」と答えてください\n";
const std::string kStartX =
    "■移動開始位置のＸ座標を入力してね（８の倍数だよ）\n【省略すると 0 になるよ】　　　 ->";
const std::string kStartY = "□移動開始位置のＹ座標を入力してね\n【省略すると 0 になるよ】　　　 ->";
const std::string kEndX =
    "▲移動終了位置のＸ座標を入力してね（８の倍数だよ）\n【省略すると 632 になるよ】　　　 ->";
const std::string kEndY = "△移動終了位置のＹ座標を入力してね\n【省略すると 399 になるよ】　　　 ->";
const std::string kDivisions = "△分割数を入力してね\n【省略すると 10 になるよ】　　　 ->";
// The five questions in the order they are asked. It has to stay below the strings it joins:
// strings at namespace scope are constructed in the order of their definitions, and joining one
// too early would read an object that does not exist yet.
const std::string kLineQuestions = kStartX + kStartY + kEndX + kEndY + kDivisions;
std::string line_ok(int sx, int sy, int ex, int ey, int n) {
  return "\n(" + num(sx) + "," + num(sy) + ")から(" + num(ex) + "," + num(ey) + ")へ" + num(n) +
         "段階で移動します\nこれでＯＫですか？(Hit Yes or No)\n";
}
const std::string kFileName = "利用する座標ファイル名を入れてください -> ";

// Left, top, right and bottom, with the right and bottom edges included: 320 columns by 200 rows.
const Rect kDefaultRegion = {0, 0, 319, 199};

// Stands in for ask_source_region in the tests that begin at a later dialogue. It sets piece 0
// alone; ask_pieces gives the other pieces the same size, so this has to run before it.
void place_region(const Rect& r) {
  scene.piece_left[0] = static_cast<int16_t>(r.left);
  scene.piece_top[0] = static_cast<int16_t>(r.top);
  scene.piece_right[0] = static_cast<int16_t>(r.right);
  scene.piece_bottom[0] = static_cast<int16_t>(r.bottom);
}

// Compares whole texts after converting the expected one with dos(). EXPECT_TRUE with
// first_difference reports the place where they part, where EXPECT_EQ would print both long texts
// in full.
void expect_transcript(const std::string& expected_utf8, const std::string& actual) {
  const std::string expected = dos(expected_utf8);
  EXPECT_TRUE(expected == actual) << first_difference(expected, actual);
}

// ---------------------------------------------------------------- region

struct RegionCase {
  const char* name;
  // One reply per line, an empty line taking the default, and the confirmation needs its line too.
  // "8\n\n15\n\n\n" is left X 8, default top, right X 15, default bottom and an empty yes.
  std::string replies;
  std::string transcript;
  // The corners expected in piece 0 after the last confirmation, edges included.
  Rect region;
};

// Defaults pass through the same checks as typed values: with left X 320 the default right X 319
// is refused. The bottom must be greater than the top, so 100 and 100 is refused, 398 and 399 is
// the lowest region, and a top of 399 is refused at once because no bottom could follow it.
TEST(SourceRegion, RefusedValueAsksOnlyThatQuestionAgain) {
  // The four questions without a refusal. A refused confirmation asks all four again with the
  // fixed defaults, which is why `all` can appear several times in one transcript.
  const std::string all = kLeftX + kTopY + kRightX + kBottomY;
  // A reply of one blank counts as 0, not as empty: it is a valid left X and top Y, but is refused
  // as right X and as bottom Y. At the confirmation a first letter n or N refuses, as in "no
  // thanks"; "x" and a full-width N accept.
  const std::vector<RegionCase> cases = {
      {"AllDefaults", "\n\n\n\n\n", all + region_ok("(0,0)-(319,199)"), {0, 0, 319, 199}},
      {"OneColumnAtRightEdge", "632\n0\n639\n\n\n", all + region_ok("(632,0)-(639,199)"),
       {632, 0, 639, 199}},
      {"EightWide", "8\n\n15\n\n\n", all + region_ok("(8,0)-(15,199)"), {8, 0, 15, 199}},
      {"TwoRowsAtBottom", "\n398\n\n399\n\n", all + region_ok("(0,398)-(319,399)"),
       {0, 398, 319, 399}},
      {"LeftXRefusals", "3\n-8\n640\n\n\n\n\n\n",
       kLeftX + kNot8 + kLeftX + kStrange + kLeftX + kStrange + all + region_ok("(0,0)-(319,199)"),
       {0, 0, 319, 199}},
      {"RightXRefusals", "\n\n320\n-1\n647\n\n\n\n",
       kLeftX + kTopY + kRightX + kNot8Less1 + kRightX + kStrange + kRightX + kStrange + kRightX +
           kBottomY + region_ok("(0,0)-(319,199)"),
       {0, 0, 319, 199}},
      {"DefaultRightXBelowTypedLeftX", "320\n\n\n639\n\n\n",
       kLeftX + kTopY + kRightX + kStrange + kRightX + kBottomY + region_ok("(320,0)-(639,199)"),
       {320, 0, 639, 199}},
      {"TopY399", "\n399\n\n\n\n\n",
       kLeftX + kTopY + kStrange + kTopY + kRightX + kBottomY + region_ok("(0,0)-(319,199)"),
       {0, 0, 319, 199}},
      {"BottomEqualToTop", "\n100\n\n100\n150\n\n",
       kLeftX + kTopY + kRightX + kBottomY + kStrange + kBottomY + region_ok("(0,100)-(319,150)"),
       {0, 100, 319, 150}},
      {"DefaultBottomAboveTypedTop", "\n250\n\n\n300\n\n",
       kLeftX + kTopY + kRightX + kBottomY + kStrange + kBottomY + region_ok("(0,250)-(319,300)"),
       {0, 250, 319, 300}},
      {"OneBlankIsZeroNotDefault", " \n \n \n\n \n\n\n",
       kLeftX + kTopY + kRightX + kNot8Less1 + kRightX + kBottomY + kStrange + kBottomY +
           region_ok("(0,0)-(319,199)"),
       {0, 0, 319, 199}},
      {"RefusalRestartsWithFixedDefaults", "8\n10\n15\n20\nn\n\n\n\n\n\n",
       all + region_ok("(8,10)-(15,20)") + all + region_ok("(0,0)-(319,199)"), {0, 0, 319, 199}},
      {"NoAndNoThanksRefuse", "\n\n\n\nNo\n8\n\n\n\nno thanks\n\n\n\n\n\n",
       all + region_ok("(0,0)-(319,199)") + all + region_ok("(8,0)-(319,199)") + all +
           region_ok("(0,0)-(319,199)"),
       {0, 0, 319, 199}},
      {"YesAccepts", "8\n\n\n\nyes\n", all + region_ok("(8,0)-(319,199)"), {8, 0, 319, 199}},
      {"XAccepts", "8\n\n\n\nx\n", all + region_ok("(8,0)-(319,199)"), {8, 0, 319, 199}},
      {"FullWidthNAccepts", "8\n\n\n\n" + dos("Ｎ") + "\n", all + region_ok("(8,0)-(319,199)"),
       {8, 0, 319, 199}},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The session holds the replies that the dialogue reads and collects what it prints, so each
    // case makes its own before calling the dialogue.
    ConsoleSession session(c.replies);
    ask_source_region();
    expect_transcript(c.transcript, session.output());
    EXPECT_EQ(scene.piece_left[0], c.region.left);
    EXPECT_EQ(scene.piece_top[0], c.region.top);
    EXPECT_EQ(scene.piece_right[0], c.region.right);
    EXPECT_EQ(scene.piece_bottom[0], c.region.bottom);
    EXPECT_EQ(scene.piece_count, 0) << "the region dialogue writes only piece 0";
  }
}

// ---------------------------------------------------- pieces and save areas

struct PieceCase {
  const char* name;
  // Placed as piece 0 before the dialogues run; its right and bottom edges belong to the piece.
  Rect region;
  std::string replies;  // for ask_pieces and then ask_save_areas
  std::string transcript;
  std::vector<PathPoint> pieces;  // top-left corners, piece 0 first
  // Top-left corners of the areas as they end up in the Scene, whether the proposal was accepted
  // or the corners were typed.
  PathPoint save1, save2;
};

// 255 pieces of (0,0)-(7,1): 200 down the column at X 0, the rest at X 8.
std::vector<PathPoint> two_columns_of_tiny_pieces() {
  std::vector<PathPoint> pieces;
  // Each piece is 2 rows high, so 200 of them fill the 400 rows: piece 199 lies at (0,398), piece
  // 200 starts the next column at (8,0) and piece 254 ends up at (8,108). 255 is also the highest
  // count the dialogue takes.
  for (int k = 0; k < 255; ++k)
    pieces.push_back(k < 200 ? PathPoint{0, static_cast<int16_t>(2 * k)}
                             : PathPoint{8, static_cast<int16_t>(2 * (k - 200))});
  return pieces;
}

// 19 pieces of (0,0)-(63,199) in rows: two full rows of nine, then (0,100)
// typed after the proposed (0,400) is refused.
std::vector<PathPoint> nineteen_tall_pieces() {
  std::vector<PathPoint> pieces;
  // Nine to a row: piece 8 lies at X 512 and piece 9 at (0,200). A tenth at X 576 would end at
  // column 639, and the dialogue refuses such an X for the pieces it asks about.
  for (int k = 0; k < 18; ++k)
    pieces.push_back({static_cast<int16_t>(64 * (k % 9)), static_cast<int16_t>(200 * (k / 9))});
  // This piece lies partly on pieces 0 and 9, and the dialogue still takes it: overlapping pieces
  // are not refused.
  pieces.push_back({0, 100});
  return pieces;
}

// In these cases the proposals run down in columns when the region's right X is at least its
// bottom Y, otherwise across in rows. The edges themselves are compared, not width and height:
// (576,0)-(639,99) is narrower than high, yet its second piece is proposed at X 576, which is the
// column order.
TEST(PieceLayout, ProposalsRepliesAndListingDecidePositionsAndSaveAreas) {
  // Pieces of 160 by 100: four fill the height of the page, so the fifth starts a column at X 160.
  const std::vector<PathPoint> five = {{0, 0}, {0, 100}, {0, 200}, {0, 300}, {160, 0}};
  // Pieces of 64 by 100 in rows. The ninth lies at X 512, and the tenth wraps to (0,100).
  const std::vector<PathPoint> twelve = {{0, 0},   {64, 0},  {128, 0}, {192, 0},
                                         {256, 0}, {320, 0}, {384, 0}, {448, 0},
                                         {512, 0}, {0, 100}, {64, 100}, {128, 100}};
  const std::vector<PathPoint> tiny = two_columns_of_tiny_pieces();
  const std::vector<PathPoint> tall = nineteen_tall_pieces();
  // Piece 19 is left out because its proposed Y is refused. accepting() can only describe pieces
  // whose two defaults are both taken.
  const std::vector<PathPoint> tall_first_18(tall.begin(), tall.end() - 1);

  // A typed X that differs from the one shown switches between columns and rows, even when it is
  // then refused. With 160 by 100 pieces, typing 160 for piece 2 moves its proposed Y from 100 to
  // 0; typing 640 first and then 160 switches twice, so the Y is 100 again. In each proposed
  // placement the first save area ends at (639,399) and the second adjoins it above or to the
  // left.
  const std::vector<PieceCase> cases = {
      // Layouts of several pieces, with rows, columns, wraps and typed X.
      {"ThirdPieceNewColumnRefusedThenTyped312", kDefaultRegion, "3\n\n\n\n312\n\n\n\n",
       kCount + piece_x(2, 0) + piece_y(2, 200) + piece_x(3, 320) + kStrange + piece_x(3, 320) +
           piece_y(3, 200) + listing({{0, 0}, {0, 200}, {312, 200}}) + save_ok(320, 200, 320, 0),
       {{0, 0}, {0, 200}, {312, 200}},
       {320, 200},
       {320, 0}},
      {"FiveInColumnsWrapToSecondColumn", {0, 0, 159, 99}, "5\n" + std::string(10, '\n'),
       kCount + accepting(five) + listing(five) + save_ok(480, 300, 320, 300), five, {480, 300},
       {320, 300}},
      {"TwelveInRowsWrapAfterNine", {0, 0, 63, 99}, "12\n" + std::string(24, '\n'),
       kCount + accepting(twelve) + listing(twelve) + save_ok(576, 300, 576, 200), twelve,
       {576, 300},
       {576, 200}},
      {"TypedXSwitchesColumnsToRows", {0, 0, 159, 99}, "4\n160\n\n\n\n\n\n\n\n",
       kCount + piece_x(2, 0) + piece_y(2, 0) + piece_x(3, 320) + piece_y(3, 0) + piece_x(4, 0) +
           piece_y(4, 100) + listing({{0, 0}, {160, 0}, {320, 0}, {0, 100}}) +
           save_ok(480, 300, 480, 200),
       {{0, 0}, {160, 0}, {320, 0}, {0, 100}},
       {480, 300},
       {480, 200}},
      {"RefusedTypedXSwitchesBack", {0, 0, 159, 99}, "4\n640\n160\n\n\n\n\n\n\n\n",
       kCount + piece_x(2, 0) + kStrange + piece_x(2, 640) + piece_y(2, 100) + piece_x(3, 160) +
           piece_y(3, 200) + piece_x(4, 160) + piece_y(4, 300) +
           listing({{0, 0}, {160, 100}, {160, 200}, {160, 300}}) + save_ok(480, 300, 320, 300),
       {{0, 0}, {160, 100}, {160, 200}, {160, 300}},
       {480, 300},
       {320, 300}},
      // Save area placements not covered above.
      {"OneDefaultPieceStacksAreas", kDefaultRegion, "\n\n", kCount + save_ok(320, 200, 320, 0),
       {{0, 0}},
       {320, 200},
       {320, 0}},
      {"TwoHundredFiftyFiveTinyPieces", {0, 0, 7, 1}, "255\n" + std::string(254 * 2 + 2, '\n'),
       kCount + accepting(tiny) + listing(tiny) + save_ok(632, 398, 624, 398), tiny, {632, 398},
       {624, 398}},
      {"WholePageIsOnePieceAndStacksAbovePage", {0, 0, 639, 399}, "2\n255\n\n\n",
       kCount + kStrange + kCount + kStrange + kCount + save_ok(0, 0, 0, -400), {{0, 0}}, {0, 0},
       {0, -400}},
      {"AreaOnPieceIsStillProposed", {320, 0, 639, 199}, "\nyes\n",
       kCount + save_ok(320, 200, 320, 0), {{320, 0}}, {320, 200}, {320, 0}},
      // Further edges of the piece layout.
      {"RightXEqualToBottomYGoesInColumns", {0, 0, 199, 199}, "2\n\n\n\n\n",
       kCount + piece_x(2, 0) + piece_y(2, 200) + listing({{0, 0}, {0, 200}}) +
           save_ok(440, 200, 240, 200),
       {{0, 0}, {0, 200}},
       {440, 200},
       {240, 200}},
      {"CountRefusals", kDefaultRegion, "0\n-1\n256\n \n\n\n",
       kCount + kStrange + kCount + kStrange + kCount + kStrange + kCount + kStrange + kCount +
           save_ok(320, 200, 320, 0),
       {{0, 0}},
       {320, 200},
       {320, 0}},
      {"SecondPieceDefaultPastColumn632", {576, 0, 639, 99}, "2\n\n568\n\n\n\n",
       kCount + piece_x(2, 576) + kStrange + piece_x(2, 576) + piece_y(2, 0) +
           listing({{576, 0}, {568, 0}}) + save_ok(576, 300, 576, 200),
       {{576, 0}, {568, 0}},
       {576, 300},
       {576, 200}},
      {"NineteenthPieceProposedBelowPage", {0, 0, 63, 199},
       "19\n" + std::string(17 * 2 + 2, '\n') + "100\n\n\n",
       kCount + accepting(tall_first_18) + piece_x(19, 0) + piece_y(19, 400) + kStrange +
           piece_y(19, 400) + listing(tall) + save_ok(576, 200, 576, 0),
       tall,
       {576, 200},
       {576, 0}},
      {"TypedX13RefusedAlsoAsDefault", kDefaultRegion, "2\n13\n\n0\n\n\n\n",
       kCount + piece_x(2, 0) + kNot8 + piece_x(2, 13) + kNot8 + piece_x(2, 13) + piece_y(2, 0) +
           listing({{0, 0}, {0, 0}}) + save_ok(320, 200, 320, 0),
       {{0, 0}, {0, 0}},
       {320, 200},
       {320, 0}},
      // -8 passes the bit test, so it moves the proposed Y and switches to
      // rows before the range test refuses it; 160 then switches back.
      {"TypedXMinus8RuleThenStrange", {0, 0, 159, 99}, "2\n-8\n\n160\n\n\n\n",
       kCount + piece_x(2, 0) + kStrange + piece_x(2, -8) + kStrange + piece_x(2, -8) +
           piece_y(2, 100) + listing({{0, 0}, {160, 100}}) + save_ok(480, 300, 320, 300),
       {{0, 0}, {160, 100}},
       {480, 300},
       {320, 300}},
      {"RefusedYBecomesDefault", kDefaultRegion, "2\n\n500\n\n300\n200\n\n\n",
       kCount + piece_x(2, 0) + piece_y(2, 200) + kStrange + piece_y(2, 500) + kStrange +
           piece_y(2, 500) + kStrange + piece_y(2, 300) + listing({{0, 0}, {0, 200}}) +
           save_ok(320, 200, 320, 0),
       {{0, 0}, {0, 200}},
       {320, 200},
       {320, 0}},
      {"RefusedListingProposesAfresh", kDefaultRegion, "2\n0\n\nNo\n2\n\n\n\n\n",
       kCount + piece_x(2, 0) + piece_y(2, 0) + listing({{0, 0}, {0, 0}}) + kCount +
           piece_x(2, 0) + piece_y(2, 200) + listing({{0, 0}, {0, 200}}) +
           save_ok(320, 200, 320, 0),
       {{0, 0}, {0, 200}},
       {320, 200},
       {320, 0}},
      // Manual save areas after a refused placement.
      {"RefusedPlacementFourEmptyReplies", kDefaultRegion, "\nn\n\n\n\n\n",
       kCount + save_ok(320, 200, 320, 0) + kSave1X + kSave1Y + kSave2X + kSave2Y, {{0, 0}},
       {320, 0},
       {320, 0}},
      {"ManualFirstAreaRefusals", kDefaultRegion, "\nNo\n636\n640\n-8\n632\n399\n-1\n398\n\n\n",
       kCount + save_ok(320, 200, 320, 0) + kSave1X + kNot8 + kSave1X + kStrange + kSave1X +
           kStrange + kSave1X + kSave1Y + kStrange + kSave1Y + kStrange + kSave1Y + kSave2X +
           kSave2Y,
       {{0, 0}},
       {632, 398},
       {320, 0}},
      {"ManualSecondAreaRefusals", kDefaultRegion, "\nn\n\n\n3\n648\n16\n400\n5\n",
       kCount + save_ok(320, 200, 320, 0) + kSave1X + kSave1Y + kSave2X + kNot8 + kSave2X +
           kStrange + kSave2X + kSave2Y + kStrange + kSave2Y,
       {{0, 0}},
       {320, 0},
       {16, 5}},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSession session(c.replies);
    place_region(c.region);
    // Both dialogues read from the same replies, so a reply too many or too few in the first
    // shifts all the answers of the second. Two pieces with defaults take five lines: the count,
    // X, Y, the listing and the save areas.
    ask_pieces();
    ask_save_areas();
    expect_transcript(c.transcript, session.output());

    // The loop below runs over the expected pieces, so a wrong count stops here. ASSERT leaves the
    // whole test, and the cases after this one do not run.
    ASSERT_EQ(scene.piece_count, static_cast<int>(c.pieces.size()));
    // Distance between the included edges, one less than the width: 319 for a piece of 320
    // columns. The piece at X 312 therefore has its right edge at 631.
    const int w = c.region.right - c.region.left;
    const int h = c.region.bottom - c.region.top;
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      SCOPED_TRACE("piece " + std::to_string(k));
      EXPECT_EQ(scene.piece_left[k], c.pieces[k].x);
      EXPECT_EQ(scene.piece_top[k], c.pieces[k].y);
      EXPECT_EQ(scene.piece_right[k], c.pieces[k].x + w);
      EXPECT_EQ(scene.piece_bottom[k], c.pieces[k].y + h);
    }
    EXPECT_EQ(scene.save_x[0], c.save1.x);
    EXPECT_EQ(scene.save_y[0], c.save1.y);
    EXPECT_EQ(scene.save_x[1], c.save2.x);
    EXPECT_EQ(scene.save_y[1], c.save2.y);
  }
}

// ------------------------------------------------------------ straight line

struct LineCase {
  const char* name;
  // The first line answers the question about a straight line, then come start X and Y, end X and
  // Y, the division count and the confirmation. A first reply of " N" still means yes, since its
  // first character is the blank.
  std::string replies;
  std::string transcript;
  PathPoint start, end;
  // The number of steps, which makes one point more: 10 divisions leave 11 points in the path.
  int divisions;
  std::vector<PathPoint> points;  // empty: only the truncation property is checked
};

// Point i lies at the exact offset i * (end - start) / n with its fraction
// dropped; only where that offset is whole may it fall one pixel short.
void expect_truncated_offsets(int start, int end, int n, int i, int value) {
  // Kept as a whole number, so the check is exact. For 0 to 632 in 10 steps, point 1 gives 632,
  // which is 63 with remainder 2, and the offset has to be 63.
  const int exact_times_n = i * (end - start);
  const int whole = exact_times_n / n;  // truncates toward zero
  const int offset = value - start;
  // The start point and an axis without movement have to be exact, and so does an offset with a
  // remainder. Without a remainder one pixel toward the start is allowed: 0 to 399 in 10 steps may
  // end at 399 or 398, and 399 to 0 may end at 0 or 1.
  if (i == 0 || exact_times_n % n != 0 || end == start)
    EXPECT_EQ(offset, whole) << "point " << i;
  else
    EXPECT_TRUE(offset == whole || offset == whole - (end > start ? 1 : -1))
        << "point " << i << " offset " << offset << " exact " << whole;
}

// The two axes are truncated separately, so one may fall short while the other does not: three
// divisions of the default line end at (631,399). Truncation goes toward the start, so the
// backwards line has 569 as its second X, not 568.
TEST(MovementPath, StraightLinePointsAreTruncatedExactProducts) {
  const std::string plain = kLineOrFile + kLineQuestions;
  // The refusals mark out the ranges: X from -640 to 1280 in multiples of 8, Y from -400 to 800,
  // and 1 to 499 divisions. 499 divisions make 500 points, as many as a coordinate file may hold.
  // A blank as the division count is 0 and is refused.
  const std::vector<LineCase> cases = {
      {"DefaultLineEndsOneRowShort", "\n\n\n\n\n\n\n", plain + line_ok(0, 0, 632, 399, 10),
       {0, 0}, {632, 399}, 10,
       {{0, 0}, {63, 39}, {126, 79}, {189, 119}, {252, 159}, {316, 199}, {379, 239}, {442, 279},
        {505, 319}, {568, 359}, {632, 398}}},
      {"BackwardsLineEndsAtZeroOne", "\n632\n399\n0\n0\n\n\n", plain + line_ok(632, 399, 0, 0, 10),
       {632, 399}, {0, 0}, 10,
       {{632, 399}, {569, 360}, {506, 320}, {443, 280}, {380, 240}, {316, 200}, {253, 160},
        {190, 120}, {127, 80}, {64, 40}, {0, 1}}},
      {"ThreeDivisions", "Y\n\n\n\n\n3\n\n", plain + line_ok(0, 0, 632, 399, 3), {0, 0},
       {632, 399}, 3, {{0, 0}, {210, 133}, {421, 266}, {631, 399}}},
      {"ExtremeCornersAccepted", " N\n-640\n-400\n1280\n800\n3\n\n",
       plain + line_ok(-640, -400, 1280, 800, 3), {-640, -400}, {1280, 800}, 3,
       {{-640, -400}, {0, 0}, {640, 400}, {1280, 800}}},
      {"OneDivisionReachesEnd", "\n\n\n\n\n1\n\n", plain + line_ok(0, 0, 632, 399, 1), {0, 0},
       {632, 399}, 1, {{0, 0}, {632, 399}}},
      {"StartEqualToEnd", "\n96\n50\n96\n50\n4\n\n", plain + line_ok(96, 50, 96, 50, 4), {96, 50},
       {96, 50}, 4, {{96, 50}, {96, 50}, {96, 50}, {96, 50}, {96, 50}}},
      {"MoreDivisionsThanPixels", "\n\n\n8\n0\n16\n\n", plain + line_ok(0, 0, 8, 0, 16), {0, 0},
       {8, 0}, 16,
       {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 0}, {5, 0},
        {5, 0}, {6, 0}, {6, 0}, {7, 0}, {7, 0}, {8, 0}}},
      {"HalfPixelSteps", "\n\n\n\n\n2\n\n", plain + line_ok(0, 0, 632, 399, 2), {0, 0},
       {632, 399}, 2, {{0, 0}, {316, 199}, {632, 399}}},
      {"StartXRefusals", "\n4\n1281\n1288\n-648\n-640\n\n\n\n\n\n",
       kLineOrFile + kStartX + kNot8 + kStartX + kNot8 + kStartX + kStrange + kStartX + kStrange +
           kLineQuestions + line_ok(-640, 0, 632, 399, 10),
       {-640, 0}, {632, 399}, 10, {}},
      {"EndXRefusalsAndNegativeEnd", "\n\n\n12\n1288\n-8\n\n\n\n",
       kLineOrFile + kStartX + kStartY + kEndX + kNot8 + kEndX + kStrange + kEndX + kEndY +
           kDivisions + line_ok(0, 0, -8, 399, 10),
       {0, 0}, {-8, 399}, 10, {}},
      {"YRefusalsAndBounds", "\n\n-401\n801\n800\n\n-401\n-400\n\n\n",
       kLineOrFile + kStartX + kStartY + kStrange + kStartY + kStrange + kStartY + kEndX + kEndY +
           kStrange + kEndY + kDivisions + line_ok(0, 800, 632, -400, 10),
       {0, 800}, {632, -400}, 10, {}},
      {"DivisionCountRefusals", "\n\n\n\n\n0\n-1\n \n500\n\n\n",
       plain + kStrange + kDivisions + kStrange + kDivisions + kStrange + kDivisions + kStrange +
           kDivisions + line_ok(0, 0, 632, 399, 10),
       {0, 0}, {632, 399}, 10, {}},
      {"DivisionCount499Accepted", "\n\n\n\n\n499\n\n", plain + line_ok(0, 0, 632, 399, 499),
       {0, 0}, {632, 399}, 499, {}},
      {"RefusedConfirmationRestartsWithFixedDefaults", "\n8\n8\n16\n16\n2\nn\n\n\n\n\n\n\n",
       plain + line_ok(8, 8, 16, 16, 2) + kLineQuestions + line_ok(0, 0, 632, 399, 10), {0, 0},
       {632, 399}, 10, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSession session(c.replies);
    ask_path();
    expect_transcript(c.transcript, session.output());
    EXPECT_EQ(scene.move_start_x, c.start.x);
    EXPECT_EQ(scene.move_start_y, c.start.y);
    EXPECT_EQ(scene.move_end_x, c.end.x);
    EXPECT_EQ(scene.move_end_y, c.end.y);
    EXPECT_EQ(scene.step_count, c.divisions);
    // Guards the indexing below: both loops read scene.path up to the number of divisions.
    ASSERT_EQ(scene.path_length, c.divisions + 1);
    for (size_t i = 0; i < c.points.size(); ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      EXPECT_EQ(scene.path[i].x, c.points[i].x);
      EXPECT_EQ(scene.path[i].y, c.points[i].y);
    }
    // Runs for each case, also those without listed points, so long lines such as the one with 499
    // divisions are checked at every point.
    for (int i = 0; i <= c.divisions; ++i) {
      expect_truncated_offsets(c.start.x, c.end.x, c.divisions, i, scene.path[i].x);
      expect_truncated_offsets(c.start.y, c.end.y, c.divisions, i, scene.path[i].y);
    }
  }
}

// --------------------------------------------------------- coordinate file

struct FileCase {
  // Also the first part of the name of the file written for the case.
  const char* name;
  // The bytes of the file. Line ends matter no more than blanks: the numbers are paired in the
  // order they come, wherever the lines break.
  std::string content;
  std::vector<PathPoint> points;
};

std::string numbered_pairs(int count) {
  std::string text;
  // Pair i is (i, -i), so swapped coordinates or a shift by one number show up at once. The file
  // grows by one line per pair, "3 -3" being the fourth.
  for (int i = 0; i < count; ++i) text += num(i) + " " + num(-i) + "\n";
  return text;
}

TEST(MovementPath, CoordinateFilePairsBecomeThePath) {
  // Three pairs are the fewest the dialogue accepts, which makes this the shortest path a readable
  // file can give.
  const std::vector<PathPoint> three = {{10, 20}, {30, 40}, {50, 60}};
  // A CR is dropped even between digits, so "1\r0" is 10. Ctrl-Z ends the data, and so does the
  // first thing that is no number; what was read before it counts, as the 60 in "60x". A last X
  // without a Y is dropped. Numbers wrap to 16 bits: 32768 becomes -32768 and -32769 becomes
  // 32767. "\x1a" stands in a literal of its own because digits right after it would be read as
  // part of the escape.
  const std::vector<FileCase> cases = {
      {"OnePairPerLine", "10 20\n30 40\n50 60\n", three},
      {"AllOnOneLine", "10 20 30 40 50 60\n", three},
      {"OneNumberPerLine", "10\n20\n30\n40\n50\n60\n", three},
      {"PairSplitOverLines", "10\n20 30\n40 50\n60", three},
      {"CrLfLines", "10 20\r\n30 40\r\n50 60\r\n", three},
      {"CrJoinsDigits", "1\r0 2\r\r0 30 40 50 60\n", three},
      {"CtrlZLastByte", "10 20\r\n30 40\r\n50 60\r\n\x1a", three},
      {"CtrlZMidFileEndsData", "10 20\n30 40\n50 60\n\x1a" "70 80\n90 100\n", three},
      {"CtrlZInsideNumber", "10 20\n30 40\n50 6\x1a" "0\n70 80\n", {{10, 20}, {30, 40}, {50, 6}}},
      {"LastLineWithoutLineEnd", "10 20\n30 40\n50 60", three},
      {"AllWhiteSpaceKinds", " \t\n10\v20\f30\t\t40\n\n  50 \f\v 60 \n\n", three},
      {"LeadingZeros", "010 0020 30 040 00050 60", three},
      {"SevenNumbersDropLastX", "10 20 30 40 50 60 70\n", three},
      {"SignWithoutBlankStartsNumber", "10-20 30+40 -50-60\n", {{10, -20}, {30, 40}, {-50, -60}}},
      {"PlusSign", "+10 +20 30 40 50 +60\n", three},
      {"MinusBlankEndsData", "10 20 30 40 50 60 - 5 70 80\n", three},
      {"SignBeforeNonDigitEndsData", "10 20 30 40 50 60 -x 70 80\n", three},
      {"SixteenBitWrap", "32768 65535\n65536 -32769\n1 -65535\n",
       {{-32768, -1}, {0, 32767}, {1, 1}}},
      {"ThreePairsThenWord", "10 20\n30 40\n50 60\nend 70 80\n", three},
      {"LetterRightAfterDigits", "10 20 30 40 50 60x 70 80\n", three},
      {"CommaAfterThreePairs", "10 20 30 40 50 60,70 80\n", three},
      {"FullWidthDigitEndsData", "10 20 30 40 50 60 " + dos("７０") + " 80\n", three},
      {"FourPoints", "-100 -50\n300 350\n620 390\n700 100\n",
       {{-100, -50}, {300, 350}, {620, 390}, {700, 100}}},
  };
  TempDir dir;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".zh");
    write_file(path, c.content);
    // "n" chooses the file and the second line names it. No confirmation follows, so the expected
    // transcript ends with the question for the name.
    ConsoleSession session("n\n" + path + "\n");
    ask_path();
    expect_transcript(kLineOrFile + kFileName, session.output());
    EXPECT_EQ(scene.step_count, 0) << "the straight-line fields keep their zero";
    ASSERT_EQ(scene.path_length, static_cast<int>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      EXPECT_EQ(scene.path[i].x, c.points[i].x);
      EXPECT_EQ(scene.path[i].y, c.points[i].y);
    }
  }
}

// 500 pairs are the most a file may hold; one more ends the run with exit code 4.
TEST(MovementPath, FiveHundredPairsFillThePath) {
  TempDir dir;
  const std::string path = dir.file("full.zh");
  write_file(path, numbered_pairs(500));
  ConsoleSession session("No\n" + path + "\n");
  ask_path();
  ASSERT_EQ(scene.path_length, 500);
  for (int i = 0; i < 500; ++i) {
    // ASSERT stops at the first wrong point, where EXPECT could report up to 500 of them.
    ASSERT_EQ(scene.path[i].x, i);
    ASSERT_EQ(scene.path[i].y, -i);
  }
}

TEST(MovementPath, NameWithoutDotGetsZhAndNameWithDotIsKept) {
  TempDir dir;
  // The dialogue looks for a dot in the whole typed path. With one in the temporary folder's name,
  // "route" would be opened without the added ending, and the first case would fail through no
  // fault of the dialogue.
  if (dir.path().find('.') != std::string::npos)
    GTEST_SKIP() << "the temporary folder's name has a dot: " << dir.path();
  // Beside each file lies a decoy of another length under the other name.
  write_file(dir.file("route.zh"), numbered_pairs(3));
  // The files hold 3 to 8 pairs, each a different number and none too few to load. A wrong choice
  // of file therefore still loads, and path_length tells which one was opened.
  write_file(dir.file("route"), numbered_pairs(4));
  write_file(dir.file("other.txt"), numbered_pairs(5));
  write_file(dir.file("other.txt.zh"), numbered_pairs(6));
  // A dot in a folder's name counts too.
  std::filesystem::create_directory(dir.file("v1.2"));
  // The dot in "v1.2" is enough for the name to be kept as typed, so this file with 7 pairs is
  // expected and not the one with 8.
  write_file(dir.file("v1.2/route"), numbered_pairs(7));
  write_file(dir.file("v1.2/route.zh"), numbered_pairs(8));
  const std::vector<std::pair<std::string, int>> cases = {
      {"route", 3}, {"other.txt", 5}, {"v1.2/route", 7}};
  for (const auto& [name, length] : cases) {
    SCOPED_TRACE(name);
    ConsoleSession session("n\n" + dir.file(name) + "\n");
    ask_path();
    EXPECT_EQ(scene.path_length, length);
  }
}

// ----------------------------------------------------- runs that end here

// The exit code of the RunEnd that `dialogue` ends with; -1 when it returns.
int exit_code_of(const std::function<void()>& dialogue) {
  // A dialogue ends the run by throwing RunEnd, which lets the test go on and look at the output.
  // Any other exception passes through to the test framework. The -1 for a normal return differs
  // from the codes 2, 4 and 5 that the tests expect.
  try {
    dialogue();
  } catch (const RunEnd& end) {
    return end.exit_code;
  }
  return -1;
}

// What lies at the coordinate file's path when the dialogue tries to open it.
enum class Entry { absent, file, directory };

struct FatalFileCase {
  const char* name;
  Entry entry;
  // Written only when the entry is a file; the other two kinds leave it unused.
  std::string content;
  // 2 when the file cannot be opened or read, 4 when it was read but holds fewer than 3 or more
  // than 500 pairs.
  int exit_code;
  std::string message;  // on the console
  std::string detail;   // on the error stream
};

TEST(DialogueExit, UnopenableOrWrongCoordinateFileEndsRun) {
  const std::string missing = "\n座標ファイルが見あたりません\n";
  const std::string wrong = "\n座標が変です\n";
  TempDir dir;
  const std::string path = dir.file("coords.zh");
  // A directory fails at reading and not at opening, hence the different detail with the same exit
  // code and console message. With commas the data ends right after the first number, so no pair
  // is complete and the count is 0.
  const std::vector<FatalFileCase> cases = {
      {"Missing", Entry::absent, "", 2, missing, "cannot open '" + path + "': No such file or directory"},
      {"Directory", Entry::directory, "", 2, missing, "cannot read '" + path + "': Is a directory"},
      {"Empty", Entry::file, "", 4, wrong, "'" + path + "' holds too few complete pairs (0, at least 3)"},
      {"TwoPairs", Entry::file, "10 20\n30 40\n", 4, wrong,
       "'" + path + "' holds too few complete pairs (2, at least 3)"},
      {"TwoPairsAndAnX", Entry::file, "10 20\n30 40\n50\n", 4, wrong,
       "'" + path + "' holds too few complete pairs (2, at least 3)"},
      {"CommaSeparated", Entry::file, "10,20\n30,40\n50,60\n", 4, wrong,
       "'" + path + "' holds too few complete pairs (0, at least 3)"},
      {"TextBeforeNumbers", Entry::file, "points\n10 20\n30 40\n50 60\n", 4, wrong,
       "'" + path + "' holds too few complete pairs (0, at least 3)"},
      {"FiveHundredAndOnePairs", Entry::file, numbered_pairs(501), 4, wrong,
       "'" + path + "' holds too many pairs (more than 500)"},
  };
  for (const FatalFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so whatever the case before left there has to go first, be it a
    // file or a directory. Removing a path that does not exist is no error.
    std::filesystem::remove_all(path);
    if (c.entry == Entry::file) write_file(path, c.content);
    if (c.entry == Entry::directory) std::filesystem::create_directory(path);
    ConsoleSession session("n\n" + path + "\n");
    EXPECT_EQ(exit_code_of([] { ask_path(); }), c.exit_code);
    expect_transcript(kLineOrFile + kFileName + c.message, session.output());
    EXPECT_EQ(session.errors(), "korvex: " + c.detail + "\n");
  }
}

struct InputEndCase {
  const char* name;
  Rect region;  // piece 0, for the piece dialogue
  std::string replies;
  std::function<void()> dialogue;
  std::string transcript;  // up to the last refusal
  std::string refused;     // the default refused, in the error stream's words
};

// Once the input is over, each question gets its default. A default that is refused would be asked
// for without end, so the run ends instead: after "320" the top Y takes its default 0, then the
// right X default 319 is refused and the run stops with exit code 5.
TEST(DialogueExit, InputEndedAtRefusedDefaultExitsWithFive) {
  const std::vector<PathPoint> tall = nineteen_tall_pieces();
  const std::vector<PathPoint> tall_first_18(tall.begin(), tall.end() - 1);
  const auto region = [] { ask_source_region(); };
  // In these cases ask_pieces ends the run, so ask_save_areas is not reached. If ask_pieces did
  // return, the save area question would appear in the output and the transcript would differ.
  const auto pieces = [] {
    ask_pieces();
    ask_save_areas();
  };
  // The reply counts stop just before the question under test. For the 19 pieces that is the
  // count, two lines for each of pieces 2 to 18 and the X of piece 19, so its Y, proposed at 400,
  // is the first question without a reply.
  const std::vector<InputEndCase> cases = {
      {"RegionRightXDefault", kDefaultRegion, "320\n", region,
       kLeftX + kTopY + kRightX + kStrange, "319, is out of range"},
      {"RegionBottomYDefault", kDefaultRegion, "\n250\n\n", region,
       kLeftX + kTopY + kRightX + kBottomY + kStrange, "199, is out of range"},
      {"PieceXDefaultPastColumn632", {576, 0, 639, 99}, "2\n", pieces,
       kCount + piece_x(2, 576) + kStrange, "576, is out of range"},
      // The refused 13 is a real reply although its line has no LF; only the
      // asking after it finds the input over.
      {"RefusedTypedXOnLastLine", kDefaultRegion, "2\n13", pieces,
       kCount + piece_x(2, 0) + kNot8 + piece_x(2, 13) + kNot8, "13, is not a multiple of 8"},
      {"PieceYDefaultBelowPage", {0, 0, 63, 199}, "19\n" + std::string(17 * 2 + 1, '\n'), pieces,
       kCount + accepting(tall_first_18) + piece_x(19, 0) + piece_y(19, 400) + kStrange,
       "400, is out of range"},
  };
  for (const InputEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSession session(c.replies);
    // Needed by the piece cases. The region cases ask for all four edges themselves and do not
    // depend on it.
    place_region(c.region);
    EXPECT_EQ(exit_code_of(c.dialogue), 5);
    // The closing sentence comes right after the refusal, without the question being printed once
    // more.
    expect_transcript(c.transcript + "正しい値をもらう前に入力が終わっちゃったよ\n", session.output());
    EXPECT_EQ(session.errors(),
              "korvex: the input ended before a reply that the question takes: its default, " +
                  c.refused + "\n");
  }
}

}  // namespace
