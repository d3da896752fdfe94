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
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pages.h"
#include "scene.h"
#include "script.h"
#include "support.h"

namespace {

using mml::Pixel;

constexpr size_t kPagePixels = static_cast<size_t>(mml::kPageWidth) * mml::kPageHeight;

// Every pixel value says where it comes from: which picture and which place.
constexpr Pixel kBackgroundTag = 0x01000000;
constexpr Pixel kPieceTag = 0x02000000;
constexpr Pixel kGarbageTag = 0x03000000;
constexpr Pixel kPlaceMask = 0x00FFFFFF;

Pixel place(int x, int y) { return static_cast<Pixel>(y * mml::kPageWidth + x); }
Pixel background_pixel(int x, int y) { return kBackgroundTag | place(x, y); }

std::string describe(Pixel value) {
  if (value == 0) return "transparent 0";
  const int at = static_cast<int>(value & kPlaceMask);
  const std::string where =
      "(" + std::to_string(at % mml::kPageWidth) + "," + std::to_string(at / mml::kPageWidth) + ")";
  switch (value & ~kPlaceMask) {
    case kBackgroundTag: return "background " + where;
    case kPieceTag: return "piece page " + where;
    case kGarbageTag: return "save area garbage " + where;
  }
  return "unknown value " + std::to_string(value);
}

// One scene of the property: pieces of one size on page 2, two save areas
// apart from them, a path and a per-step command.
struct OracleScene {
  std::string name;
  int width = 0, height = 0;                // every piece's size, in pixels
  std::vector<std::pair<int, int>> pieces;  // top-left corners on page 2
  int save_x[2] = {}, save_y[2] = {};
  std::vector<PathPoint> path;
  std::string step_command;
  bool holes = false;  // some piece pixels transparent
};

struct Rect {
  int left, top, width, height;
  bool overlaps(const Rect& other) const {
    return left < other.left + other.width && other.left < left + width &&
           top < other.top + other.height && other.top < top + height;
  }
};

Rect piece_rect(const OracleScene& s, size_t k) {
  return {s.pieces[k].first, s.pieces[k].second, s.width, s.height};
}
Rect save_rect(const OracleScene& s, int k) { return {s.save_x[k], s.save_y[k], s.width, s.height}; }

// Some piece pixels are transparent so that a plain copy in place of the
// see-through draw shows on the screen.
bool hole_at(int x, int y) { return (static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 5 == 0; }

// The two pictures every scene starts from, made once: the background and
// the piece sheet, without and with transparent holes.
struct Pictures {
  std::vector<Pixel> background, sheet, sheet_with_holes;
  Pictures() : background(kPagePixels), sheet(kPagePixels), sheet_with_holes(kPagePixels) {
    for (int y = 0; y < mml::kPageHeight; ++y)
      for (int x = 0; x < mml::kPageWidth; ++x) {
        const size_t n = static_cast<size_t>(y * mml::kPageWidth + x);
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
void prepare_pages(mml::Interpreter& run, const OracleScene& s) {
  copy_page(pictures().background, run.pages.page(0));
  copy_page(pictures().background, run.pages.page(1));
  copy_page(s.holes ? pictures().sheet_with_holes : pictures().sheet, run.pages.page(2));
  for (int k = 0; k < 2; ++k)
    for (int y = s.save_y[k]; y < s.save_y[k] + s.height; ++y)
      for (int x = s.save_x[k]; x < s.save_x[k] + s.width; ++x)
        run.pages.set(2, x, y, kGarbageTag | place(x, y));
}

void load_scene(const OracleScene& s) {
  scene.piece_count = static_cast<int16_t>(s.pieces.size());
  for (size_t k = 0; k < s.pieces.size(); ++k) {
    scene.piece_left[k] = static_cast<int16_t>(s.pieces[k].first);
    scene.piece_top[k] = static_cast<int16_t>(s.pieces[k].second);
    scene.piece_right[k] = static_cast<int16_t>(s.pieces[k].first + s.width - 1);
    scene.piece_bottom[k] = static_cast<int16_t>(s.pieces[k].second + s.height - 1);
  }
  for (int k = 0; k < 2; ++k) {
    scene.save_x[k] = static_cast<int16_t>(s.save_x[k]);
    scene.save_y[k] = static_cast<int16_t>(s.save_y[k]);
  }
  std::copy(s.path.begin(), s.path.end(), scene.path);
  scene.path_length = static_cast<int16_t>(s.path.size());
  scene.step_command = s.step_command;
}

// The nearest multiple of 8, halves away from zero.
int nearest_multiple_of_8(int x) { return static_cast<int>(std::round(x / 8.0)) * 8; }

// The screen after step i, drawn into `screen`, which holds the bare
// background: every non-transparent pixel of the step's piece whose place,
// with the piece's corner at the point, lies on the screen. Returns the
// part of the screen that it may have changed.
Rect draw_expected(const OracleScene& s, const mml::Pages& pages, size_t i,
                   std::vector<Pixel>& screen) {
  const Rect piece = piece_rect(s, i % s.pieces.size());
  const int at_x = nearest_multiple_of_8(s.path[i].x), at_y = s.path[i].y;
  const int left = std::max(0, at_x), right = std::min(mml::kPageWidth, at_x + s.width);
  const int top = std::max(0, at_y), bottom = std::min(mml::kPageHeight, at_y + s.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const Pixel drawn = pages.at(2, piece.left + x - at_x, piece.top + y - at_y);
      if (drawn != 0) screen[static_cast<size_t>(y * mml::kPageWidth + x)] = drawn;
    }
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Puts the background back into the part of `screen` that draw_expected changed.
void undraw_expected(const Rect& drawn, std::vector<Pixel>& screen) {
  for (int y = drawn.top; y < drawn.top + drawn.height; ++y)
    for (int x = drawn.left; x < drawn.left + drawn.width; ++x)
      screen[static_cast<size_t>(y * mml::kPageWidth + x)] = background_pixel(x, y);
}

// Empty when the page holds `want`; otherwise the first pixel that differs.
std::string page_difference(std::span<const Pixel> page, const std::vector<Pixel>& want) {
  if (std::memcmp(page.data(), want.data(), kPagePixels * sizeof(Pixel)) == 0) return "";
  size_t n = 0;
  while (page[n] == want[n]) ++n;
  return "pixel (" + std::to_string(n % mml::kPageWidth) + "," +
         std::to_string(n / mml::kPageWidth) + ") shows " + describe(page[n]) + ", expected " +
         describe(want[n]);
}

std::string problems_text(const mml::Interpreter& run) {
  std::string text;
  for (const mml::Fault& error : run.errors)
    text += "line " + std::to_string(error.line) + " does not parse: " + error.what + "\n";
  for (const mml::Fault& fault : run.faults)
    text += "line " + std::to_string(fault.line) + " " + fault.what + "\n";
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
void expect_animation_shows_each_step(const OracleScene& s, mml::Interpreter& run) {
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

// --- Scenes -----------------------------------------------------------------

int pick(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// A corner that keeps the rectangle on the page, its left edge on a multiple
// of 8; `right_limit` is the last column the rectangle may use.
std::pair<int, int> random_corner(std::mt19937& rng, int width, int height, int right_limit) {
  return {8 * pick(rng, 0, (right_limit + 1 - width) / 8), pick(rng, 0, mml::kPageHeight - height)};
}

// Lays out the save areas and then up to `count` pieces as the piece dialogue
// allows them (piece 0 up to column 639, the others up to 631; pieces may
// overlap each other). The save areas stay on page 2, apart from each other
// and from every piece: a scene where a save area covers a piece, or reaches
// off page 2, overwrites the picture it is about to draw or saves less than
// it restores, so the screen cannot show the bare background and such a
// scene is outside this property (the manual placement allows both areas at
// the same corner, for instance). False when not even piece 0 fits.
bool lay_out(std::mt19937& rng, OracleScene& s, int count, bool in_rows) {
  if (s.width + s.width > mml::kPageWidth && s.height + s.height > mml::kPageHeight) return false;
  for (int k = 0; k < 2; ++k) {
    bool placed = false;
    for (int attempt = 0; attempt < 300 && !placed; ++attempt) {
      std::tie(s.save_x[k], s.save_y[k]) =
          random_corner(rng, s.width, s.height, mml::kPageWidth - 1);
      placed = k == 0 || !save_rect(s, 0).overlaps(save_rect(s, 1));
    }
    if (!placed) return false;
  }
  auto fits = [&](std::pair<int, int> corner, int right_limit) {
    const Rect r{corner.first, corner.second, s.width, s.height};
    return r.left >= 0 && r.top >= 0 && r.left + r.width - 1 <= right_limit &&
           r.top + r.height <= mml::kPageHeight && !r.overlaps(save_rect(s, 0)) &&
           !r.overlaps(save_rect(s, 1));
  };
  s.pieces.clear();
  for (int k = 0; k < count; ++k) {
    const int right_limit = k == 0 ? mml::kPageWidth - 1 : mml::kPageWidth - 9;
    bool placed = false;
    if (k > 0 && in_rows) {  // beside the previous piece, as the dialogue proposes
      std::pair<int, int> beside = {s.pieces.back().first + s.width, s.pieces.back().second};
      if (fits(beside, right_limit)) {
        s.pieces.push_back(beside);
        placed = true;
      }
    }
    for (int attempt = 0; attempt < 300 && !placed && s.width - 1 <= right_limit; ++attempt) {
      const std::pair<int, int> corner = random_corner(rng, s.width, s.height, right_limit);
      if (fits(corner, right_limit)) {
        s.pieces.push_back(corner);
        placed = true;
      }
    }
    if (!placed) break;
  }
  return !s.pieces.empty();
}

// Positions where the piece just fits, just shows one column group or one
// row, or just vanishes, for a piece of this size, and raw values around
// them that the snapping moves onto them.
int edge_x(std::mt19937& rng, const OracleScene& s) {
  const int edges[] = {-s.width, -s.width + 8, 0, mml::kPageWidth - s.width, 632, 640};
  return edges[pick(rng, 0, 5)] + (pick(rng, 0, 1) == 0 ? 0 : pick(rng, -4, 4));
}
int edge_y(std::mt19937& rng, const OracleScene& s) {
  const int edges[] = {399, 400, -(s.height - 1), -s.height, 0, mml::kPageHeight - s.height};
  return edges[pick(rng, 0, 5)];
}

PathPoint point(int x, int y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

PathPoint random_point(std::mt19937& rng, const OracleScene& s) {
  const int far = pick(rng, 0, 1) == 0 ? -pick(rng, 10000, 30000) : pick(rng, 10000, 30000);
  switch (pick(rng, 0, 9)) {
    case 0: case 1: case 2:  // anywhere the piece shows at least in part
      return point(pick(rng, -s.width - 8, mml::kPageWidth + 8),
                   pick(rng, -s.height - 4, mml::kPageHeight + 4));
    case 3: return point(far, pick(rng, 0, 399));
    case 4: return point(pick(rng, 0, 639), far);
    case 5: case 6: return point(edge_x(rng, s), pick(rng, -s.height, 400));
    case 7: return point(pick(rng, -s.width, 640), edge_y(rng, s));
    case 8: return point(edge_x(rng, s), edge_y(rng, s));
    default:  // a coordinate file's wide range
      return point(pick(rng, -2000, 2000), pick(rng, -2000, 2000));
  }
}

// The points of a straight line, as the line dialogue computes them.
void append_line(OracleScene& s, PathPoint from, PathPoint to, int divisions) {
  const double dx = static_cast<double>(to.x - from.x) / divisions;
  const double dy = static_cast<double>(to.y - from.y) / divisions;
  for (int i = 0; i <= divisions && s.path.size() < kPathCapacity; ++i)
    s.path.push_back({line_point(from.x, i, dx), line_point(from.y, i, dy)});
}

// From off one side of the screen to off the opposite side.
void append_crossing(std::mt19937& rng, OracleScene& s) {
  const int left = -s.width - pick(rng, 0, 100), right = mml::kPageWidth + pick(rng, 0, 100);
  const int top = -s.height - pick(rng, 0, 100), bottom = mml::kPageHeight + pick(rng, 0, 100);
  const int divisions = pick(rng, 2, 40);
  if (pick(rng, 0, 1) == 0)
    append_line(s, point(left, pick(rng, top, bottom)), point(right, pick(rng, top, bottom)),
                divisions);
  else
    append_line(s, point(pick(rng, left, right), bottom), point(pick(rng, left, right), top),
                divisions);
}

OracleScene random_scene(unsigned seed) {
  std::mt19937 rng(seed);
  OracleScene s;
  s.name = "random scene of seed " + std::to_string(seed);
  do {
    switch (pick(rng, 0, 9)) {
      case 0: case 1: case 2: case 3: case 4:
        s.width = 8 * pick(rng, 1, 8), s.height = pick(rng, 2, 64);
        break;
      case 5: case 6: case 7:
        s.width = 8 * pick(rng, 1, 30), s.height = pick(rng, 2, 150);
        break;
      case 8:  // wide
        s.width = 8 * pick(rng, 40, 80), s.height = pick(rng, 2, 133);
        break;
      default:  // tall
        s.width = 8 * pick(rng, 1, 26), s.height = pick(rng, 134, 400);
        break;
    }
  } while (!lay_out(rng, s, pick(rng, 0, 4) == 0 ? pick(rng, 7, 40) : pick(rng, 1, 6),
                    pick(rng, 0, 1) == 0));
  s.holes = pick(rng, 0, 1) == 0;
  const char* const commands[] = {"", "", "P:R8;", "p:r16;"};
  s.step_command = commands[pick(rng, 0, 3)];

  switch (pick(rng, 0, 3)) {
    case 0:  // a straight line from the dialogue's range of points
      append_line(s, point(8 * pick(rng, -80, 160), pick(rng, -400, 800)),
                  point(8 * pick(rng, -80, 160), pick(rng, -400, 800)), pick(rng, 1, 60));
      break;
    case 1:  // a coordinate file
      for (int n = pick(rng, 3, 60); n > 0; --n) s.path.push_back(random_point(rng, s));
      break;
    case 2:
      append_crossing(rng, s);
      break;
    default:  // lines and loose points one after another
      for (int parts = pick(rng, 2, 5); parts > 0; --parts) {
        if (pick(rng, 0, 1) == 0) append_crossing(rng, s);
        for (int n = pick(rng, 0, 10); n > 0; --n) s.path.push_back(random_point(rng, s));
      }
      break;
  }
  return s;
}

// The default scene's piece and save areas: (0,0)-(319,199), stacked areas.
OracleScene default_layout(std::string name) {
  OracleScene s;
  s.name = std::move(name);
  s.width = 320, s.height = 200;
  s.pieces = {{0, 0}};
  s.save_x[0] = 320, s.save_y[0] = 200;
  s.save_x[1] = 320, s.save_y[1] = 0;
  return s;
}

std::vector<OracleScene> chosen_scenes() {
  std::vector<OracleScene> scenes;

  OracleScene first = default_layout("the default scene");
  append_line(first, point(0, 0), point(632, 399), 10);
  scenes.push_back(first);

  OracleScene second = default_layout("clipping and an invisible step");
  second.path = {point(-100, -50), point(300, 350), point(620, 390), point(700, 100)};
  second.step_command = "P:R8;";
  scenes.push_back(second);

  // Every edge value of a 320 x 200 piece against every other, with two
  // pieces so that each is clipped in turn.
  OracleScene edges = default_layout("edge values of a 320 x 200 piece");
  edges.pieces = {{0, 0}, {0, 200}};
  edges.save_x[0] = 320, edges.save_y[0] = 0;
  edges.save_x[1] = 320, edges.save_y[1] = 200;
  edges.holes = true;
  for (int x : {-320, -312, 632, 640, 0, 320, -316, 636, 635})
    for (int y : {399, 400, -199, -200, 0, 200}) edges.path.push_back(point(x, y));
  scenes.push_back(edges);

  OracleScene far = default_layout("points far off in every direction");
  far.pieces = {{0, 0}, {0, 200}};
  far.save_x[0] = 320, far.save_y[0] = 0;
  far.save_x[1] = 320, far.save_y[1] = 200;
  for (int far_value : {30000, -30000, 32767, -32768, 32763, -32763})
    for (PathPoint p : {point(far_value, 100), point(100, far_value), point(far_value, far_value),
                        point(304, 100), point(-far_value, -far_value)})
      far.path.push_back(p);
  scenes.push_back(far);

  // The largest scene the data model holds: 255 pieces, 500 points.
  std::mt19937 rng(2024);
  OracleScene largest;
  largest.name = "255 pieces and 500 points";
  largest.width = 8, largest.height = 2;
  largest.save_x[0] = 632, largest.save_y[0] = 398;
  largest.save_x[1] = 624, largest.save_y[1] = 398;
  for (int k = 0; k < kMaxPieces; ++k) largest.pieces.push_back({8 * (k / 199), 2 * (k % 199)});
  largest.holes = true;
  largest.step_command = "P:R8;";
  while (largest.path.size() < kPathCapacity) largest.path.push_back(random_point(rng, largest));
  scenes.push_back(largest);

  OracleScene wide;
  wide.name = "a piece as wide as the page";
  wide.width = 640, wide.height = 133;
  wide.pieces = {{0, 266}};
  wide.save_x[0] = 0, wide.save_y[0] = 0;
  wide.save_x[1] = 0, wide.save_y[1] = 133;
  for (int y : {-133, -132, 0, 100, 267, 399, 400})
    for (int x : {-640, -632, -8, 0, 4, 632, 640}) wide.path.push_back(point(x, y));
  scenes.push_back(wide);

  OracleScene tall;
  tall.name = "a piece as tall as the page";
  tall.width = 208, tall.height = 400;
  // Three columns: the two save areas and two overlapping pieces.
  tall.pieces = {{416, 0}, {424, 0}};
  tall.save_x[0] = 0, tall.save_y[0] = 0;
  tall.save_x[1] = 208, tall.save_y[1] = 0;
  for (int y : {-400, -399, -1, 0, 1, 399, 400})
    for (int x : {-208, -200, 0, 432, 632, 640}) tall.path.push_back(point(x, y));
  scenes.push_back(tall);

  return scenes;
}

TEST(AnimationOracle, ChosenScenesShowEachStepAndEndOnTheBareBackground) {
  mml::Interpreter run;
  for (const OracleScene& s : chosen_scenes()) expect_animation_shows_each_step(s, run);
}

TEST(AnimationOracle, RandomScenesShowEachStepAndEndOnTheBareBackground) {
  mml::Interpreter run;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    expect_animation_shows_each_step(random_scene(seed), run);
    if (HasFailure()) break;  // the first failing seed is the one to look at
  }
}

// --- The edges, line by line -------------------------------------------------

std::string steps_of(const OracleScene& s) {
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
  OracleScene s = default_layout("snapping");
  for (size_t n = 0; n < std::size(rows); ++n)
    s.path.push_back(point(rows[n].x, static_cast<int>(n) * 3 - 5));

  ConsoleSession session("");
  session.capture_script();
  load_scene(s);
  write_steps();
  for (size_t n = 0; n < std::size(rows); ++n) {
    SCOPED_TRACE("x " + std::to_string(rows[n].x));
    EXPECT_EQ(snap_to_8(rows[n].x), rows[n].snapped);
    EXPECT_EQ(scene.path[n].x, rows[n].snapped) << "path x written back";
    EXPECT_EQ(scene.path[n].y, static_cast<int>(n) * 3 - 5) << "y unchanged";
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
    OracleScene s = default_layout(row.name);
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
    OracleScene s = default_layout(row.name);
    s.path = row.path;
    const std::string written = steps_of(s);
    const std::string ending = dos(row.ending);
    ASSERT_GE(written.size(), ending.size());
    EXPECT_EQ(first_difference(ending, written.substr(written.size() - ending.size())), "");
  }
}

}  // namespace
