// scenes.cc -- the scenes that the script-playing tests share.
#include "scenes.h"

#include <algorithm>
#include <random>
#include <tuple>

#include "pages/pages.h"
#include "script/script.h"
#include "support.h"

namespace scenes {

namespace {

Rect rect_at(int left, int top, const SceneSetup& s) {
  return {left, top, left + s.width - 1, top + s.height - 1};
}

}  // namespace

Rect piece_rect(const SceneSetup& s, size_t k) {
  return rect_at(s.pieces[k].first, s.pieces[k].second, s);
}
Rect save_rect(const SceneSetup& s, int k) { return rect_at(s.save_x[k], s.save_y[k], s); }

void load_scene(const SceneSetup& s) {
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

PathPoint point(int x, int y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

namespace {

int pick(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// A corner that keeps the rectangle on the page, its left edge on a multiple
// of 8; `right_limit` is the last column the rectangle may use.
std::pair<int, int> random_corner(std::mt19937& rng, int width, int height, int right_limit) {
  return {8 * pick(rng, 0, (right_limit + 1 - width) / 8), pick(rng, 0, kPageHeight - height)};
}

// Lays out the save areas and then up to `count` pieces as the piece dialogue
// allows them (piece 0 up to column 639, the others up to 631; pieces may
// overlap each other). The save areas stay on page 2, apart from each other
// and from every piece: a scene where a save area covers a piece, or reaches
// off page 2, overwrites the picture it is about to draw or saves less than
// it restores, so the screen cannot show the bare background and such a
// scene is outside this property (the manual placement allows both areas at
// the same corner, for instance). False when not even piece 0 fits.
bool lay_out(std::mt19937& rng, SceneSetup& s, int count, bool in_rows) {
  if (s.width + s.width > kPageWidth && s.height + s.height > kPageHeight) return false;
  for (int k = 0; k < 2; ++k) {
    bool placed = false;
    for (int attempt = 0; attempt < 300 && !placed; ++attempt) {
      std::tie(s.save_x[k], s.save_y[k]) =
          random_corner(rng, s.width, s.height, kPageRight);
      placed = k == 0 || !save_rect(s, 0).overlaps(save_rect(s, 1));
    }
    if (!placed) return false;
  }
  auto fits = [&](std::pair<int, int> corner, int right_limit) {
    const Rect r = rect_at(corner.first, corner.second, s);
    return r.left >= 0 && r.top >= 0 && r.right <= right_limit && r.bottom <= kPageBottom &&
           !r.overlaps(save_rect(s, 0)) &&
           !r.overlaps(save_rect(s, 1));
  };
  s.pieces.clear();
  for (int k = 0; k < count; ++k) {
    const int right_limit = k == 0 ? kPageRight : kLastAlignedX - 1;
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
int edge_x(std::mt19937& rng, const SceneSetup& s) {
  const int edges[] = {-s.width, -s.width + 8, 0, kPageWidth - s.width, kLastAlignedX, kPageWidth};
  return edges[pick(rng, 0, 5)] + (pick(rng, 0, 1) == 0 ? 0 : pick(rng, -4, 4));
}
int edge_y(std::mt19937& rng, const SceneSetup& s) {
  const int edges[] = {kPageBottom, kPageHeight, -(s.height - 1), -s.height, 0, kPageHeight - s.height};
  return edges[pick(rng, 0, 5)];
}

PathPoint random_point(std::mt19937& rng, const SceneSetup& s) {
  const int far = pick(rng, 0, 1) == 0 ? -pick(rng, 10000, 30000) : pick(rng, 10000, 30000);
  switch (pick(rng, 0, 9)) {
    case 0: case 1: case 2:  // anywhere the piece shows at least in part
      return point(pick(rng, -s.width - 8, kPageWidth + 8),
                   pick(rng, -s.height - 4, kPageHeight + 4));
    case 3: return point(far, pick(rng, 0, kPageBottom));
    case 4: return point(pick(rng, 0, kPageRight), far);
    case 5: case 6: return point(edge_x(rng, s), pick(rng, -s.height, kPageHeight));
    case 7: return point(pick(rng, -s.width, kPageWidth), edge_y(rng, s));
    case 8: return point(edge_x(rng, s), edge_y(rng, s));
    default:  // a coordinate file's wide range
      return point(pick(rng, -2000, 2000), pick(rng, -2000, 2000));
  }
}

}  // namespace

// The points of a straight line, as the line dialogue computes them.
void append_line(SceneSetup& s, PathPoint from, PathPoint to, int divisions) {
  const double dx = static_cast<double>(to.x - from.x) / divisions;
  const double dy = static_cast<double>(to.y - from.y) / divisions;
  for (int i = 0; i <= divisions && s.path.size() < kPathCapacity; ++i)
    s.path.push_back({line_point(from.x, i, dx), line_point(from.y, i, dy)});
}

namespace {

// From off one side of the screen to off the opposite side.
void append_crossing(std::mt19937& rng, SceneSetup& s) {
  const int left = -s.width - pick(rng, 0, 100), right = kPageWidth + pick(rng, 0, 100);
  const int top = -s.height - pick(rng, 0, 100), bottom = kPageHeight + pick(rng, 0, 100);
  const int divisions = pick(rng, 2, 40);
  if (pick(rng, 0, 1) == 0)
    append_line(s, point(left, pick(rng, top, bottom)), point(right, pick(rng, top, bottom)),
                divisions);
  else
    append_line(s, point(pick(rng, left, right), bottom), point(pick(rng, left, right), top),
                divisions);
}

}  // namespace

SceneSetup random_scene(unsigned seed) {
  std::mt19937 rng(seed);
  SceneSetup s;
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
SceneSetup default_layout(std::string name) {
  SceneSetup s;
  s.name = std::move(name);
  s.width = 320, s.height = 200;
  s.pieces = {{0, 0}};
  s.save_x[0] = 320, s.save_y[0] = 200;
  s.save_x[1] = 320, s.save_y[1] = 0;
  return s;
}

std::vector<SceneSetup> chosen_scenes() {
  std::vector<SceneSetup> chosen;

  SceneSetup first = default_layout("the default scene");
  append_line(first, point(0, 0), point(632, 399), 10);
  chosen.push_back(first);

  SceneSetup second = default_layout("the clipped scene: clipping and an invisible step");
  second.path = {point(-100, -50), point(300, 350), point(620, 390), point(700, 100)};
  second.step_command = "P:R8;";
  chosen.push_back(second);

  // Every edge value of a 320 x 200 piece against every other, with two
  // pieces so that each is clipped in turn.
  SceneSetup edges = default_layout("edge values of a 320 x 200 piece");
  edges.pieces = {{0, 0}, {0, 200}};
  edges.save_x[0] = 320, edges.save_y[0] = 0;
  edges.save_x[1] = 320, edges.save_y[1] = 200;
  edges.holes = true;
  for (int x : {-320, -312, 632, 640, 0, 320, -316, 636, 635})
    for (int y : {399, 400, -199, -200, 0, 200}) edges.path.push_back(point(x, y));
  chosen.push_back(edges);

  SceneSetup far = default_layout("points far off in every direction");
  far.pieces = {{0, 0}, {0, 200}};
  far.save_x[0] = 320, far.save_y[0] = 0;
  far.save_x[1] = 320, far.save_y[1] = 200;
  for (int far_value : {30000, -30000, 32767, -32768, 32763, -32763})
    for (PathPoint p : {point(far_value, 100), point(100, far_value), point(far_value, far_value),
                        point(304, 100), point(-far_value, -far_value)})
      far.path.push_back(p);
  chosen.push_back(far);

  // The largest scene the tool holds: 255 pieces, 500 points.
  std::mt19937 rng(2024);
  SceneSetup largest;
  largest.name = "255 pieces and 500 points";
  largest.width = 8, largest.height = 2;
  largest.save_x[0] = 632, largest.save_y[0] = 398;
  largest.save_x[1] = 624, largest.save_y[1] = 398;
  for (int k = 0; k < kMaxPieces; ++k) largest.pieces.push_back({8 * (k / 199), 2 * (k % 199)});
  largest.holes = true;
  largest.step_command = "P:R8;";
  while (largest.path.size() < kPathCapacity) largest.path.push_back(random_point(rng, largest));
  chosen.push_back(largest);

  SceneSetup wide;
  wide.name = "a piece as wide as the page";
  wide.width = 640, wide.height = 133;
  wide.pieces = {{0, 266}};
  wide.save_x[0] = 0, wide.save_y[0] = 0;
  wide.save_x[1] = 0, wide.save_y[1] = 133;
  for (int y : {-133, -132, 0, 100, 267, 399, 400})
    for (int x : {-640, -632, -8, 0, 4, 632, 640}) wide.path.push_back(point(x, y));
  chosen.push_back(wide);

  SceneSetup tall;
  tall.name = "a piece as tall as the page";
  tall.width = 208, tall.height = 400;
  // Three columns: the two save areas and two overlapping pieces.
  tall.pieces = {{416, 0}, {424, 0}};
  tall.save_x[0] = 0, tall.save_y[0] = 0;
  tall.save_x[1] = 208, tall.save_y[1] = 0;
  for (int y : {-400, -399, -1, 0, 1, 399, 400})
    for (int x : {-208, -200, 0, 432, 632, 640}) tall.path.push_back(point(x, y));
  chosen.push_back(tall);

  return chosen;
}

std::string whole_script(const SceneSetup& s) {
  ConsoleSession session("BACK.MU\nPARTS.MU\n");
  session.capture_script();
  ask_images();
  write_prologue();
  load_scene(s);
  write_steps();
  write_epilogue();
  return session.script();
}

}  // namespace scenes
