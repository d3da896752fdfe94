// animation_test.cc -- the step blocks played on simulated pages: after every
// page flip the screen must show the background with exactly that step's
// piece on it, and the closing section must leave both pages bare. Then the
// edges that a picture cannot show: the snapping table, the shortest paths
// and the closing section, typed out line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pages/pages.h"
#include "scene/scene.h"
#include "scenes.h"
#include "script/script.h"
#include "support.h"

namespace {

using mml::Pixel;
using scenes::chosen_scenes;
using scenes::default_layout;
using scenes::load_scene;
using scenes::SceneSetup;
using scenes::piece_rect;
using scenes::point;
using scenes::random_scene;


// Every pixel value says where it comes from: which picture and which place.
constexpr Pixel kBackgroundTag = 0x01000000;
constexpr Pixel kPieceTag = 0x02000000;
constexpr Pixel kGarbageTag = 0x03000000;
constexpr Pixel kPlaceMask = 0x00FFFFFF;

Pixel place(int x, int y) { return static_cast<Pixel>(y * kPageWidth + x); }
Pixel background_pixel(int x, int y) { return kBackgroundTag | place(x, y); }

std::string describe(Pixel value) {
  if (value == 0) return "transparent 0";
  const int at = static_cast<int>(value & kPlaceMask);
  const std::string where =
      "(" + std::to_string(at % kPageWidth) + "," + std::to_string(at / kPageWidth) + ")";
  switch (value & ~kPlaceMask) {
    case kBackgroundTag: return "background " + where;
    case kPieceTag: return "piece page " + where;
    case kGarbageTag: return "save area garbage " + where;
  }
  return "unknown value " + std::to_string(value);
}

// Some piece pixels are transparent so that a plain copy in place of the
// see-through draw shows on the screen.
bool hole_at(int x, int y) { return (static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 5 == 0; }

// The two pictures every scene starts from, made once: the background and
// the piece sheet, without and with transparent holes.
struct Pictures {
  std::vector<Pixel> background, sheet, sheet_with_holes;
  Pictures() : background(kPagePixels), sheet(kPagePixels), sheet_with_holes(kPagePixels) {
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        const size_t n = static_cast<size_t>(y * kPageWidth + x);
        background[n] = background_pixel(x, y);
        sheet[n] = kPieceTag | place(x, y);
        sheet_with_holes[n] = hole_at(x, y) ? 0 : sheet[n];
      }
  }
};
const Pictures& pictures() {
  static const Pictures made;
  return made;
}

void copy_page(const std::vector<Pixel>& from, std::span<Pixel> to) {
  std::memcpy(to.data(), from.data(), kPagePixels * sizeof(Pixel));
}

// The background on pages 0 and 1, the piece sheet on page 2 and garbage in
// the save areas, which the script must fill before it reads them.
void prepare_pages(mml::Interpreter& run, const SceneSetup& s) {
  copy_page(pictures().background, run.pages.page(0));
  copy_page(pictures().background, run.pages.page(1));
  copy_page(s.holes ? pictures().sheet_with_holes : pictures().sheet, run.pages.page(2));
  for (int k = 0; k < 2; ++k)
    for (int y = s.save_y[k]; y < s.save_y[k] + s.height; ++y)
      for (int x = s.save_x[k]; x < s.save_x[k] + s.width; ++x)
        run.pages.set(2, x, y, kGarbageTag | place(x, y));
}

// The nearest multiple of 8, halves away from zero.
int nearest_multiple_of_8(int x) { return static_cast<int>(std::round(x / 8.0)) * 8; }

// The screen after step i, drawn into `screen`, which holds the bare
// background: every non-transparent pixel of the step's piece whose place,
// with the piece's corner at the point, lies on the screen. Returns the
// part of the screen that it may have changed.
Rect draw_expected(const SceneSetup& s, const mml::Pages& pages, size_t i,
                   std::vector<Pixel>& screen) {
  const Rect piece = piece_rect(s, i % s.pieces.size());
  const int at_x = nearest_multiple_of_8(s.path[i].x), at_y = s.path[i].y;
  const int left = std::max(0, at_x), right = std::min(kPageWidth, at_x + s.width);
  const int top = std::max(0, at_y), bottom = std::min(kPageHeight, at_y + s.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const Pixel drawn = pages.at(2, piece.left + x - at_x, piece.top + y - at_y);
      if (drawn != 0) screen[static_cast<size_t>(y * kPageWidth + x)] = drawn;
    }
  return {left, top, right - 1, bottom - 1};
}

// Puts the background back into the part of `screen` that draw_expected changed.
void undraw_expected(const Rect& drawn, std::vector<Pixel>& screen) {
  for (int y = drawn.top; y <= drawn.bottom; ++y)
    for (int x = drawn.left; x <= drawn.right; ++x)
      screen[static_cast<size_t>(y * kPageWidth + x)] = background_pixel(x, y);
}

// Empty when the page holds `want`; otherwise the first pixel that differs.
std::string page_difference(std::span<const Pixel> page, const std::vector<Pixel>& want) {
  if (std::memcmp(page.data(), want.data(), kPagePixels * sizeof(Pixel)) == 0) return "";
  size_t n = 0;
  while (page[n] == want[n]) ++n;
  return "pixel (" + std::to_string(n % kPageWidth) + "," +
         std::to_string(n / kPageWidth) + ") shows " + describe(page[n]) + ", expected " +
         describe(want[n]);
}

std::string problems_text(const mml::Interpreter& run) {
  std::string text;
  for (const mml::Unparsed& error : run.errors)
    text += "line " + std::to_string(error.line) +
            " does not parse: " + mml::parse_error_text(error.error) + "\n";
  for (const mml::Fault& fault : run.faults)
    text += "line " + std::to_string(fault.line) + " " + mml::fault_text(fault) + "\n";
  return text;
}

// Left edges and destination X of every transfer on multiples of 8, right
// edges one less.
void expect_aligned_transfers(const std::string& script) {
  int line_number = 0;
  size_t from = 0;
  while (from < script.size()) {
    const size_t end = std::min(script.find('\n', from), script.size());
    const std::string_view line = std::string_view(script).substr(from, end - from);
    from = end + 1;
    ++line_number;
    const mml::Parsed parsed = mml::parse_line(line);
    if (parsed.command.op != mml::Op::transfer) continue;
    const int* a = parsed.command.args;
    if ((a[1] & 7) != 0 || (a[6] & 7) != 0 || (a[3] & 7) != 7) {
      ADD_FAILURE() << "line " << line_number << " is not aligned: " << line;
      return;
    }
  }
}

// `run` is reused from scene to scene only to spare the sanitizer build three
// fresh pages each time: every pixel and every state that matters is set here.
void expect_animation_shows_each_step(const SceneSetup& s, mml::Interpreter& run) {
  SCOPED_TRACE(s.name);
  ConsoleSession session("");
  session.capture_script();
  load_scene(s);
  write_steps();
  const std::string script = session.script();
  expect_aligned_transfers(script);

  run.errors.clear();
  run.faults.clear();
  run.displayed = 0;  // as the prologue leaves it
  prepare_pages(run, s);
  std::vector<Pixel> want = pictures().background;
  size_t step = 0;
  bool shown_wrong = false;
  run.on_display = [&](const mml::Interpreter& self, int line) {
    if (step < s.path.size() && !shown_wrong) {
      const Rect drawn = draw_expected(s, self.pages, step, want);
      const std::string difference = page_difference(self.pages.page(self.displayed), want);
      undraw_expected(drawn, want);
      if (!difference.empty()) {
        shown_wrong = true;  // one report per scene; later steps follow from it
        ADD_FAILURE() << "step " << step << " (line " << line << ", page " << self.displayed
                      << ", point (" << s.path[step].x << "," << s.path[step].y
                      << ") snapped to x " << nearest_multiple_of_8(s.path[step].x) << ", piece "
                      << step % s.pieces.size() << "): " << difference;
      }
    }
    ++step;
  };
  EXPECT_TRUE(run.run_script(script)) << problems_text(run);
  EXPECT_EQ(step, s.path.size()) << "one G:Display per step";

  for (int page = 0; page < 2; ++page) {
    const std::string difference = page_difference(run.pages.page(page), want);
    EXPECT_EQ(difference, "") << "page " << page << " after the closing section";
  }
}

TEST(AnimationOracle, ChosenScenesShowEachStepAndEndOnTheBareBackground) {
  mml::Interpreter run;
  for (const SceneSetup& s : chosen_scenes()) expect_animation_shows_each_step(s, run);
}

TEST(AnimationOracle, RandomScenesShowEachStepAndEndOnTheBareBackground) {
  mml::Interpreter run;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    expect_animation_shows_each_step(random_scene(seed), run);
    if (HasFailure()) break;  // the first failing seed is the one to look at
  }
}

// --- The edges, line by line -------------------------------------------------

std::string steps_of(const SceneSetup& s) {
  ConsoleSession session("");
  session.capture_script();
  load_scene(s);
  write_steps();
  return session.script();
}

TEST(AnimationEdges, SnappedXIsTheNearestMultipleOf8WithTiesAwayFromZero) {
  struct Row {
    int16_t x, snapped;
  };
  const Row rows[] = {{3, 0}, {4, 8}, {12, 16}, {-3, 0}, {-4, -8}, {-12, -16}, {63, 64}};
  SceneSetup s = default_layout("snapping");
  for (size_t n = 0; n < std::size(rows); ++n)
    s.path.push_back(point(rows[n].x, static_cast<int>(n) * 3 - 5));

  ConsoleSession session("");
  session.capture_script();
  load_scene(s);
  write_steps();
  // Where each step's piece lands: the draw's left edge less the columns cut
  // off its source, for a piece partly off the left edge.
  std::vector<int> drawn_at;
  mml::for_each_line(session.script(), [&](std::string_view line, int) {
    const mml::Parsed parsed = mml::parse_line(line);
    if (parsed.ok() && parsed.command.op == mml::Op::transfer && parsed.command.see_through)
      drawn_at.push_back(parsed.command.args[6] - parsed.command.args[1]);
  });
  ASSERT_EQ(drawn_at.size(), std::size(rows));
  for (size_t n = 0; n < std::size(rows); ++n) {
    SCOPED_TRACE("x " + std::to_string(rows[n].x));
    EXPECT_EQ(snap_to_8(rows[n].x), rows[n].snapped);
    EXPECT_EQ(drawn_at[n], rows[n].snapped);
    // The page and the reader of a script need the path as it was read.
    EXPECT_EQ(scene.path[n].x, rows[n].x) << "the record keeps the path as read";
    EXPECT_EQ(scene.path[n].y, static_cast<int>(n) * 3 - 5);
  }
}

TEST(AnimationEdges, ShortestPathsWriteOnlyTheirFewLines) {
  struct Row {
    const char* name;
    std::vector<PathPoint> path;
    const char* expected;
  };
  const Row rows[] = {
      {"one visible point",
       {point(63, 39)},
       "C:;\n"
       "C:*****一番始めのパーツの書き込み;\n"
       "G:Transfer(1,64,39,383,238,2,320,200);\n"
       "G:Transfer(2,0,0,319,199,1,64,39,64);\n"
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"
       "G:Transfer(2,320,200,639,399,1,64,39);\n"},
      {"one clipped point",
       {point(-100, -50)},
       "C:;\n"
       "C:*****一番始めのパーツの書き込み;\n"
       "G:Transfer(1,0,0,215,149,2,320,200);\n"
       "G:Transfer(2,104,50,319,199,1,0,0,64);\n"
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"
       "G:Transfer(2,320,200,535,349,1,0,0);\n"},
      {"one invisible point",
       {point(0, 400)},
       "C:;\n"
       "C:*****一番始めのパーツの書き込み;\n"
       "C:*****画面外転送のためダミー挿入;\n"
       "G:Graphic-switch(1);\n"
       "C:*****画面外転送のためダミー挿入;\n"
       "G:Graphic-switch(1);\n"
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"},
      {"no point",
       {},
       "C:;\n"
       "C:*****一番始めのパーツの書き込み;\n"
       "C:;\n"
       "C:*****背景に戻す;\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SceneSetup s = default_layout(row.name);
    s.path = row.path;
    s.step_command = "P:R8;";  // never in the first block
    const std::string written = steps_of(s);
    EXPECT_EQ(first_difference(dos(row.expected), written), "");
  }
}

TEST(AnimationEdges, ClosingSectionRestoresOnlyTheLastTwoVisibleSaves) {
  // (8,-10) saves 190 rows and (600,20) 40 columns, so each restore shows
  // which save it puts back and where.
  struct Row {
    const char* name;
    std::vector<PathPoint> path;
    const char* ending;  // from the last step's Display line to the end
  };
  const Row rows[] = {
      {"both last steps visible",
       {point(0, 0), point(8, -10), point(600, 20)},
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"
       "G:Transfer(2,320,200,359,399,1,600,20);\n"
       "G:Transfer(2,320,0,639,189,0,8,0);\n"},
      {"last step invisible",
       {point(0, 0), point(8, -10), point(600, 20), point(0, -300)},
       "G:Display(0);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"
       "G:Transfer(2,320,200,359,399,1,600,20);\n"},
      {"both last steps invisible",
       {point(0, 0), point(8, -10), point(600, 20), point(0, -300), point(-400, 0)},
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"},
      {"step before the last invisible",
       {point(0, 0), point(0, -300), point(600, 20)},
       "G:Display(1);\n"
       "C:;\n"
       "C:*****背景に戻す;\n"
       "G:Transfer(2,320,200,359,399,1,600,20);\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SceneSetup s = default_layout(row.name);
    s.path = row.path;
    const std::string written = steps_of(s);
    const std::string ending = dos(row.ending);
    ASSERT_GE(written.size(), ending.size());
    EXPECT_EQ(first_difference(ending, written.substr(written.size() - ending.size())), "");
  }
}

}  // namespace
