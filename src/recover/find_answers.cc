// find_answers.cc -- the answers read from a script's step blocks.
//
// A visible step's draw says, for its piece at (L, T) of size w x h (less
// one) and its point (x, y): dest_x = max(x, 0), src_left = L - min(x, 0),
// src_right = L + min(w, 639 - x), and likewise down. A piece never reaches
// past both edges of a direction (it is at most a page wide), so a step
// with dest_x > 0 has src_left = L, and one with dest_x 0 has src_right =
// L + w. Once w and h are known, each visible step therefore gives its
// piece's corner and its point exactly. w is known from any step that the
// screen's edges leave whole; where every step is cut, the sizes the saves
// imply (the automatic save areas hang on the piece size) and the default
// come first, then every size the steps allow.
//
// The pieces drawn in turn give the count (the smallest that repeats them),
// the saves the save areas (automatic when the placement gives them, with
// pieces never drawn placed to make it so, else typed), and the points the
// path: a straight line where one lands on every point, else the points.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "recover/reading.h"
#include "script/script.h"

namespace recover {

namespace {

constexpr int kRight = kPageRight;    // 639
constexpr int kBottom = kPageBottom;  // 399
constexpr int kFurtherRight = kLastAlignedX;  // 632: a further piece ends left of it

// One step as the script shows it, read one way.
struct Step {
  enum class Kind { unknown, invisible, visible };
  Kind kind = Kind::unknown;
  int dx = 0, dy = 0;  // where the piece went on the drawing page
  int sw = 0, sh = 0;  // the part drawn, its width and height less one
  int sl = 0, st = 0;  // its top-left corner on page 2
};

bool is_see_through_draw(const Slot& slot) {
  return slot.kind == Slot::Kind::transfer && slot.count == 9 && slot.args[0] == 2 &&
         slot.args[8] == 64;
}
bool is_save(const Slot& slot) {
  return slot.kind == Slot::Kind::transfer && slot.count == 8 && slot.args[5] == 2;
}

Step read_step(const Block& block, Reading reading) {
  Step step;
  if (!block.seen) return step;
  const Slot& draw = block.draw;
  const Slot& save = block.save;
  if (reading == Reading::from_draws) {
    if (draw.kind == Slot::Kind::filler) step.kind = Step::Kind::invisible;
    if (!is_see_through_draw(draw)) return step;
    step.dx = draw.args[6], step.dy = draw.args[7];
    step.sw = draw.args[3] - draw.args[1], step.sh = draw.args[4] - draw.args[2];
  } else {
    if (save.kind == Slot::Kind::filler) step.kind = Step::Kind::invisible;
    if (!is_save(save) || !is_see_through_draw(draw)) return step;
    step.dx = save.args[1], step.dy = save.args[2];
    step.sw = save.args[3] - save.args[1], step.sh = save.args[4] - save.args[2];
  }
  step.sl = draw.args[1], step.st = draw.args[2];
  // A part drawn of no size, larger than a page or off it is none that
  // korvex draws.
  const bool drawn = step.sw >= 0 && step.sh >= 0 && step.sw <= kRight && step.sh <= kBottom &&
                     step.dx >= 0 && step.dy >= 0;
  step.kind = drawn ? Step::Kind::visible : Step::Kind::unknown;
  return step;
}

template <typename T>
std::optional<T> mode_of(const std::vector<T>& values) {
  if (values.empty()) return std::nullopt;
  std::map<T, int> counts;
  for (const T& value : values) ++counts[value];
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  return best->first;
}

using Corner = std::pair<int, int>;

bool multiple_of_8(int value) { return (value & 7) == 0; }

// Piece k's corner as korvex's questions take it, for pieces of w x h.
bool piece_fits(int k, Corner corner, int w, int h) {
  const auto [left, top] = corner;
  if (!multiple_of_8(left) || left < 0 || top < 0) return false;
  if (k == 0) return left + w <= kRight && top <= kBottom - 1 && top + h <= kBottom && h >= 1;
  return left + w <= kFurtherRight && top <= kBottom && top + h <= kBottom;
}

bool typeable_area(Corner corner) {
  return multiple_of_8(corner.first) && corner.first >= 0 && corner.first <= kLastAlignedX &&
         corner.second >= 0 && corner.second <= kBottom - 1;
}

// korvex's own placement of the save areas for pieces reaching column
// `rightmost`.
std::array<Corner, 2> automatic_areas(int w, int h, int rightmost) {
  if (kRight - rightmost >= 2 * w) return {{{kRight - w, kBottom - h}, {kRight - 1 - 2 * w, kBottom - h}}};
  return {{{kRight - w, kBottom - h}, {kRight - w, kBottom - 1 - 2 * h}}};
}

// What every reading of a script shares.
struct Observed {
  std::vector<Step> steps;
  std::array<std::optional<Corner>, 2> saves;  // per page, where its saves go
  std::string command;
  bool odd = false;  // blocks missing or out of form
};

Observed observe(const ScriptRead& read, Reading reading) {
  Observed seen;
  const size_t n = std::max<size_t>(read.blocks.size(), 2);
  seen.steps.resize(n);
  std::vector<Corner> saves[2];
  std::vector<std::string_view> commands;
  for (size_t i = 0; i < n; ++i) {
    const Block block = i < read.blocks.size() ? read.blocks[i] : Block{};
    seen.odd |= !block.seen || block.odd;
    seen.steps[i] = read_step(block, reading);
    if (seen.steps[i].kind == Step::Kind::visible && is_save(block.save))
      saves[i % 2].push_back({block.save.args[6], block.save.args[7]});
    if (i >= 1 && block.seen) commands.push_back(block.command);
  }
  for (int k = 0; k < 2; ++k)
    if (auto corner = mode_of(saves[k])) seen.saves[static_cast<size_t>(k)] = corner;
  if (auto command = mode_of(commands)) seen.command = std::string(*command);
  return seen;
}

// --- The path -------------------------------------------------------------

// One coordinate of a straight line: its grid of typed values, its default
// ends, and what leaves the piece off the screen in it.
struct Axis {
  bool snapped;  // X: korvex moves every point to a multiple of 8
  int grid_from, grid_to, grid_step;
  int default_start, default_end;
  int size_less1, last;  // the piece's size less one, the page's last column or row
};

int value_at(const Axis& axis, int s, int e, int i, int n) {
  const double step = static_cast<double>(e - s) / n;
  const int16_t v = line_point(static_cast<int16_t>(s), i, step);
  return axis.snapped ? snap_to_8(v) : v;
}

bool off_screen(const Axis& axis, int v) { return v + axis.size_less1 < 0 || v > axis.last; }

struct Fit {
  int s = 0, e = 0;
  int score = 0;
};

struct Target {
  int i, v;
};

// The best ends of one coordinate that land on every target, by which of
// the invisible steps `before` and `after` (-1: none) they leave off the
// screen (bit 0, bit 1; set where there is no such step).
//
// A point's value grows with the end for a fixed start, and with the start
// for a fixed end (the truncated offset falls by less than the start rises),
// so the ends that reach one target form a range, found by halving. The
// start is the first point itself when that is shown; the end is within a
// pixel of the last when that is shown; otherwise every start is tried.
std::array<std::optional<Fit>, 4> fit_axis(const Axis& axis, int n, const std::vector<Target>& targets,
                                           int before, int after) {
  std::array<std::optional<Fit>, 4> best;
  const int count = (axis.grid_to - axis.grid_from) / axis.grid_step + 1;
  auto at = [&](int index) { return axis.grid_from + index * axis.grid_step; };
  auto index_near = [&](int value) {  // the grid index at or below value, within the grid
    return std::clamp((value - axis.grid_from) / axis.grid_step, 0, count - 1);
  };
  // The first index in [low, high) whose value passes `v` (beyond) or
  // reaches it, the value growing with the index.
  auto first_index = [&](int low, int high, const auto& value, int v, bool beyond) {
    while (low < high) {
      const int mid = (low + high) / 2;
      if (beyond ? value(mid) > v : value(mid) >= v)
        high = mid;
      else
        low = mid + 1;
    }
    return low;
  };
  auto consider = [&](int s, int e) {
    for (const Target& target : targets)
      if (value_at(axis, s, e, target.i, n) != target.v) return;
    int mask = 0;
    if (before < 0 || off_screen(axis, value_at(axis, s, e, before, n))) mask |= 1;
    if (after < 0 || off_screen(axis, value_at(axis, s, e, after, n))) mask |= 2;
    // The defaults first, then an end the piece lands on, then values near
    // the defaults.
    const int score = 4000 * (s == axis.default_start) + 4000 * (e == axis.default_end) +
                      1000 * (line_point(static_cast<int16_t>(s), n, static_cast<double>(e - s) / n) == e) -
                      (std::abs(s - axis.default_start) + std::abs(e - axis.default_end)) / 8;
    auto& slot = best[static_cast<size_t>(mask)];
    if (!slot || score > slot->score) slot = Fit{s, e, score};
  };
  const Target first = targets.front(), last = targets.back();
  if (first.i != 0 && last.i == n) {
    // The end lies within a pixel of the last point (a grid step for X).
    const int margin = axis.grid_step + 1;
    for (int ei = index_near(last.v - margin); ei <= index_near(last.v + margin); ++ei) {
      const int e = at(ei);
      if (first.i == n) {  // one point shown, the last: every start
        for (int si = 0; si < count; ++si) consider(at(si), e);
        continue;
      }
      auto value = [&](int si) { return value_at(axis, at(si), e, first.i, n); };
      const int end = first_index(0, count, value, first.v, true);
      for (int si = first_index(0, count, value, first.v, false); si < end; ++si) consider(at(si), e);
    }
    return best;
  }
  int s_first = 0, s_last = count - 1;
  if (first.i == 0) {  // the first point is the start itself
    if (first.v < axis.grid_from || first.v > axis.grid_to || (first.v - axis.grid_from) % axis.grid_step)
      return best;
    s_first = s_last = (first.v - axis.grid_from) / axis.grid_step;
  }
  for (int si = s_first; si <= s_last; ++si) {
    const int s = at(si);
    auto value = [&](int ei) { return value_at(axis, s, at(ei), last.i, n); };
    const int end = first_index(0, count, value, last.v, true);
    for (int ei = first_index(0, count, value, last.v, false); ei < end; ++ei) consider(s, at(ei));
  }
  return best;
}

struct Point {
  Step::Kind kind = Step::Kind::unknown;
  int x = 0, y = 0;
};

// Straight lines through every visible point that leave every invisible
// one off the screen, the likeliest typed. A point's X depends on the
// piece's width alone and its Y on its height alone, so each coordinate's
// fit is made once for each size tried.
class LineFinder {
 public:
  explicit LineFinder(const std::vector<Point>& points) : n_(static_cast<int>(points.size()) - 1) {
    possible_ = n_ >= 1 && n_ <= kMaxDivisions;
    for (int i = 0; i <= n_ && possible_; ++i)
      if (points[static_cast<size_t>(i)].kind == Step::Kind::visible) {
        if (first_ < 0) first_ = i;
        last_ = i;
      }
    // Each coordinate of a line runs one way, so the steps on screen follow
    // one another, and an invisible step before them is off the screen with
    // all before it, and one after them with all after it.
    for (int i = 0; i <= n_ && possible_ && first_ >= 0; ++i) {
      if (points[static_cast<size_t>(i)].kind != Step::Kind::invisible) continue;
      if (i > first_ && i < last_) possible_ = false;
      if (i < first_) before_ = i;
      if (i > last_ && after_ < 0) after_ = i;
    }
  }

  std::optional<Line> line(const std::vector<Point>& points, int w, int h) {
    if (!possible_) return std::nullopt;
    const auto divisions = static_cast<int16_t>(n_);
    if (first_ < 0)  // nothing on screen: a line along the row below it
      return Line{0, kPageHeight, kLastAlignedX, kPageHeight, divisions};
    const Fits& fx = fits(true, w, points);
    if (std::none_of(fx.begin(), fx.end(), [](const auto& fit) { return fit.has_value(); }))
      return std::nullopt;
    const Fits& fy = fits(false, h, points);
    std::optional<Line> line;
    int best = 0;
    for (size_t mx = 0; mx < 4; ++mx)
      for (size_t my = 0; my < 4; ++my) {
        if ((mx | my) != 3 || !fx[mx] || !fy[my]) continue;
        if (!line || fx[mx]->score + fy[my]->score > best) {
          best = fx[mx]->score + fy[my]->score;
          line = Line{static_cast<int16_t>(fx[mx]->s), static_cast<int16_t>(fy[my]->s),
                      static_cast<int16_t>(fx[mx]->e), static_cast<int16_t>(fy[my]->e), divisions};
        }
      }
    return line;
  }

 private:
  using Fits = std::array<std::optional<Fit>, 4>;

  const Fits& fits(bool x, int size, const std::vector<Point>& points) {
    auto& known = x ? by_width_ : by_height_;
    if (auto it = known.find(size); it != known.end()) return it->second;
    std::vector<Target> targets;
    for (int i = first_; i <= last_; ++i) {
      const Point& point = points[static_cast<size_t>(i)];
      if (point.kind == Step::Kind::visible) targets.push_back({i, x ? point.x : point.y});
    }
    const Axis axis = x ? Axis{true, -kPageWidth, 2 * kPageWidth, 8, 0, kLastAlignedX, size, kRight}
                        : Axis{false, -kPageHeight, 2 * kPageHeight, 1, 0, kBottom, size, kBottom};
    return known[size] = fit_axis(axis, n_, targets, before_, after_);
  }

  int n_;
  bool possible_ = true;
  int first_ = -1, last_ = -1, before_ = -1, after_ = -1;
  std::map<int, Fits> by_width_, by_height_;
};

// --- The pieces and the save areas --------------------------------------------

struct Layout {
  int w = 0, h = 0;
  std::vector<Point> points;
  std::vector<std::pair<int, Corner>> corners;  // (step, its piece's corner) of the visible steps
};

Layout lay_out(const Observed& seen, int w, int h) {
  Layout layout;
  layout.w = w, layout.h = h;
  layout.points.resize(seen.steps.size());
  for (size_t i = 0; i < seen.steps.size(); ++i) {
    const Step& step = seen.steps[i];
    Point& point = layout.points[i];
    point.kind = step.kind;
    if (step.kind != Step::Kind::visible) continue;
    const int left = step.dx > 0 ? step.sl : step.sl + step.sw - w;
    const int top = step.dy > 0 ? step.st : step.st + step.sh - h;
    point.x = step.dx + left - step.sl;
    point.y = step.dy + top - step.st;
    layout.corners.push_back({static_cast<int>(i), {left, top}});
  }
  return layout;
}

// The smallest count of pieces drawn in turn, from `least` on, that gives
// every visible step the piece it shows, each piece placed as korvex takes
// it; with `undrawn`, one under which some piece after the first is never
// drawn on screen (it may then lie anywhere). 0 when no count up to 255 does.
int exact_count(const Layout& layout, int least = 1, bool undrawn = false) {
  std::vector<std::optional<Corner>> pieces;
  for (int c = least; c <= kMaxPieces; ++c) {
    if (c > 1 && layout.w > kFurtherRight) return 0;  // a piece as wide as the page is alone
    pieces.assign(static_cast<size_t>(c), std::nullopt);
    bool fits = true;
    for (const auto& [i, corner] : layout.corners) {
      auto& piece = pieces[static_cast<size_t>(i % c)];
      if (!piece) {
        if (!piece_fits(i % c, corner, layout.w, layout.h)) {
          fits = false;
          break;
        }
        piece = corner;
      } else if (*piece != corner) {
        fits = false;
        break;
      }
    }
    if (fits && undrawn) fits = std::any_of(pieces.begin() + 1, pieces.end(),
                                            [](const auto& piece) { return !piece; });
    if (fits) return c;
  }
  return 0;
}

// The count under which the fewest visible steps show another piece than
// their turn's, for a script that no count fits.
int nearest_count(const Layout& layout) {
  int best_count = 1, best_misses = -1;
  const int most = std::min<int>(kMaxPieces, static_cast<int>(layout.points.size()));
  for (int c = 1; c <= std::max(most, 1); ++c) {
    std::vector<std::vector<Corner>> classes(static_cast<size_t>(c));
    for (const auto& [i, corner] : layout.corners) classes[static_cast<size_t>(i % c)].push_back(corner);
    int misses = 0;
    for (const auto& members : classes) {
      if (members.empty()) continue;
      const Corner mode = *mode_of(members);
      misses += static_cast<int>(std::count_if(members.begin(), members.end(),
                                               [&](const Corner& m) { return m != mode; }));
    }
    if (best_misses < 0 || misses < best_misses) best_count = c, best_misses = misses;
  }
  return best_count;
}

Answers::Piece piece_at(Corner corner, int w, int h) {
  return {static_cast<int16_t>(corner.first), static_cast<int16_t>(corner.second),
          static_cast<int16_t>(corner.first + w), static_cast<int16_t>(corner.second + h)};
}

// The pieces under `count` and the save areas: true when they are korvex's.
bool place_pieces_and_areas(const Observed& seen, const Layout& layout, int count, Answers& answers) {
  const int w = layout.w, h = layout.h;
  const auto c = static_cast<size_t>(count);
  std::vector<std::vector<Corner>> drawn(c);
  for (const auto& [i, corner] : layout.corners) drawn[static_cast<size_t>(i) % c].push_back(corner);
  std::vector<std::optional<Corner>> corners(c);
  bool fits = true;
  for (size_t k = 0; k < c; ++k)
    if (!drawn[k].empty()) {
      corners[k] = *mode_of(drawn[k]);
      if (!piece_fits(static_cast<int>(k), *corners[k], w, h)) {
        fits = false;
        corners[k] = Corner{0, 0};  // still a piece korvex takes, for the lines after
      }
    }

  // Pieces never drawn take korvex's proposal where it fits, else the
  // page's corner; some may then be moved for the save areas.
  std::vector<Corner> placed(c);
  std::vector<size_t> free;
  placed[0] = corners[0].value_or(Corner{0, 0});
  if (!corners[0]) free.push_back(0);
  auto place_rest = [&] {
    PieceProposals proposals(piece_at(placed[0], w, h));
    for (size_t k = 1; k < c; ++k) {
      if (!corners[k]) {
        const Corner proposal = proposals.proposal();
        placed[k] = piece_fits(static_cast<int>(k), proposal, w, h) ? proposal : Corner{0, 0};
      } else {
        placed[k] = *corners[k];
      }
      proposals.take(static_cast<int16_t>(placed[k].first), static_cast<int16_t>(placed[k].second),
                     false, nullptr);
    }
  };
  place_rest();
  for (size_t k = 1; k < c; ++k)
    if (!corners[k]) free.push_back(k);
  auto rightmost = [&] {
    int right = placed[0].first + w;
    for (size_t k = 1; k < c; ++k) right = std::max(right, placed[k].first + w);
    return right;
  };
  auto matches = [&](const std::array<Corner, 2>& areas) {
    for (size_t k = 0; k < 2; ++k)
      if (seen.saves[k] && *seen.saves[k] != areas[k]) return false;
    return true;
  };

  answers.save_areas_automatic = true;
  std::array<Corner, 2> areas = automatic_areas(w, h, rightmost());
  if (!matches(areas)) {
    // The other form of the placement, with the pieces never drawn moved
    // to bring it about: all to the page's corner for the areas side by
    // side, the last one to the right edge for them stacked.
    const bool side_by_side = kRight - rightmost() >= 2 * w;
    const std::vector<Corner> natural = placed;
    if (side_by_side) {
      if (!free.empty()) {
        const size_t k = free.back();
        placed[k] = k == 0 ? Corner{kRight - w, 0} : Corner{kFurtherRight - 1 - w, 0};
        if (k == 0) place_rest();
      }
    } else {
      for (size_t k : free) {
        if (k == 0) {
          placed[0] = {0, 0};
          place_rest();
        } else if (placed[k].first + w > kRight - 2 * w) {
          placed[k] = {0, 0};
        }
      }
    }
    areas = automatic_areas(w, h, rightmost());
    if (!matches(areas)) {
      // Typed, where every area the saves show can be typed; the area no
      // step saves into takes the question's default.
      placed = natural;
      std::array<Corner, 2> typed;
      for (size_t k = 0; k < 2; ++k) typed[k] = seen.saves[k].value_or(Corner{320, 0});
      if (typeable_area(typed[0]) && typeable_area(typed[1])) {
        answers.save_areas_automatic = false;
        areas = typed;
      } else {
        fits = false;
        areas = automatic_areas(w, h, rightmost());
      }
    }
  }
  answers.pieces.clear();
  for (size_t k = 0; k < c; ++k) answers.pieces.push_back(piece_at(placed[k], w, h));
  for (size_t k = 0; k < 2; ++k) {
    answers.save_x[k] = static_cast<int16_t>(areas[k].first);
    answers.save_y[k] = static_cast<int16_t>(areas[k].second);
  }
  return fits;
}

// The whole answers for one size and count: true when they are korvex's for
// every step read.
bool answer(const Observed& seen, const Layout& layout, int count, const std::optional<Line>& line,
            Answers& answers) {
  bool fits = place_pieces_and_areas(seen, layout, count, answers);
  // Save areas placed automatically may hang on a piece that is never
  // drawn: more pieces than the steps show may be what gives them.
  if (!answers.save_areas_automatic || !fits) {
    const int more = exact_count(layout, count + 1, true);
    Answers with_more = answers;
    if (more > 0 && place_pieces_and_areas(seen, layout, more, with_more) &&
        with_more.save_areas_automatic) {
      answers = std::move(with_more);
      fits = true;
    }
  }
  answers.step_command = seen.command;
  answers.path_is_line = line.has_value() || layout.points.size() < 3;
  answers.points.clear();
  if (answers.path_is_line) {
    answers.line = line.value_or(Line{0, 0, kLastAlignedX, kBottom,
                                      static_cast<int16_t>(layout.points.size() - 1)});
    fits &= line.has_value();
  } else {
    // A point off the screen is put just below it, under the last point
    // shown.
    int16_t x = 0;
    for (const Point& point : layout.points) {
      if (point.kind == Step::Kind::visible) {
        x = static_cast<int16_t>(point.x);
        answers.points.push_back({x, static_cast<int16_t>(point.y)});
      } else {
        answers.points.push_back({x, kPageHeight});
      }
      fits &= point.kind != Step::Kind::unknown;
    }
  }
  return fits && !seen.odd;
}

// The sizes to try, the likeliest first: the one the steps fix, or those the
// saves and the pieces imply, the default, and every other the steps allow.
std::vector<int> sizes_to_try(const Observed& seen, bool width) {
  const int last = width ? kRight : kBottom;
  std::vector<int> whole;
  int least = width ? 7 : 1;
  for (const Step& step : seen.steps) {
    if (step.kind != Step::Kind::visible) continue;
    const int at = width ? step.dx : step.dy;
    const int size = width ? step.sw : step.sh;
    least = std::max(least, size);
    if (at > 0 && at + size < last) whole.push_back(size);
  }
  if (auto size = mode_of(whole)) return {*size};

  std::vector<int> sizes;
  // The sizes for which the automatic save areas are those the saves show,
  // then the default region's.
  for (size_t k = 0; k < 2; ++k) {
    if (!seen.saves[k]) continue;
    const int at = width ? seen.saves[k]->first : seen.saves[k]->second;
    sizes.push_back(last - at);  // area 1, and area 2 of the other form
    if (k == 1 && (last - 1 - at) % 2 == 0) sizes.push_back((last - 1 - at) / 2);
  }
  // Then those that two steps of one piece give, one cut at the top or left
  // edge and one not there, collected over every count of pieces.
  std::set<int> implied;
  const size_t n = seen.steps.size();
  for (size_t c = 1; c <= std::min<size_t>(kMaxPieces, n) && implied.size() < 16; ++c)
    for (size_t p = 0; p < c; ++p) {
      std::optional<int> start, end;
      for (size_t i = p; i < n; i += c) {
        const Step& step = seen.steps[i];
        if (step.kind != Step::Kind::visible) continue;
        const int at = width ? step.dx : step.dy;
        const int from = width ? step.sl : step.st;
        const int size = width ? step.sw : step.sh;
        if (at > 0)
          start = from;
        else
          end = from + size;
      }
      if (start && end) implied.insert(*end - *start);
    }
  sizes.push_back(width ? 319 : 199);  // the default's
  sizes.insert(sizes.end(), implied.begin(), implied.end());
  // Then every size the steps allow.
  for (int size = least; size <= last; ++size) sizes.push_back(size);
  std::vector<int> tried;
  for (int size : sizes) {
    if (size < least || size > last || (width && (size & 7) != 7)) continue;
    if (std::find(tried.begin(), tried.end(), size) == tried.end()) tried.push_back(size);
  }
  if (tried.empty()) tried.push_back(width ? 319 : 199);  // for the nearest answers
  return tried;
}

}  // namespace

std::vector<Candidate> find_answers(const ScriptRead& read, Reading reading, size_t most) {
  const Observed seen = observe(read, reading);
  const std::vector<int> widths = sizes_to_try(seen, true);
  const std::vector<int> heights = sizes_to_try(seen, false);

  Answers base;
  base.background_image = read.background_image;
  base.pieces_image = read.pieces_image;

  // A step that cannot be read, or a block out of its form, leaves nothing
  // that could be korvex's: the nearest answers for the first sizes are all
  // there is to find.
  bool readable = !seen.odd;
  for (const Step& step : seen.steps) readable &= step.kind != Step::Kind::unknown;

  std::vector<Candidate> found;
  std::optional<Candidate> nearest;
  LineFinder lines(lay_out(seen, widths.front(), heights.front()).points);
  // Sizes in order of likelihood, both lists at once, a bounded number of
  // them: a few more once answers are found, which may be likelier still
  // (the areas placed automatically), and then only those that give a
  // line, until one does.
  constexpr size_t kMostSizes = 256, kMoreSizes = 32;
  constexpr int kCounts = 3;
  size_t tried = 0, limit = kMostSizes;
  bool have_line = false;
  const size_t diagonals = widths.size() + heights.size() - 1;
  for (size_t d = 0; d < diagonals; ++d)
    for (size_t wi = 0; wi <= d && wi < widths.size(); ++wi) {
      const size_t hi = d - wi;
      if (hi >= heights.size()) continue;
      if (tried >= kMostSizes || (nearest && !readable)) break;
      if (have_line && (tried >= limit || found.size() >= most)) break;
      ++tried;
      const Layout layout = lay_out(seen, widths[wi], heights[hi]);
      const int count = exact_count(layout);
      if (count == 0 && nearest) continue;
      const std::optional<Line> line = lines.line(layout.points, layout.w, layout.h);
      if (tried > limit && !line) continue;
      // The fewest pieces that fit, and a few more counts that do: another
      // count draws other pieces at the steps, whose places may be more of
      // korvex's proposals.
      for (int c = count, counts = 0; counts < kCounts && (c > 0 || counts == 0);
           c = exact_count(layout, c + 1), ++counts) {
        Candidate candidate;
        candidate.answers = base;
        candidate.consistent =
            answer(seen, layout, c > 0 ? c : nearest_count(layout), line, candidate.answers) && c > 0;
        if (candidate.consistent) {
          if (found.empty()) limit = tried + kMoreSizes;
          have_line |= candidate.answers.path_is_line;
          if (found.size() < most || candidate.answers.path_is_line) found.push_back(std::move(candidate));
        } else if (!nearest) {
          nearest = std::move(candidate);
        }
        if (c == 0) break;
      }
    }
  if (found.empty() && nearest) found.push_back(std::move(*nearest));
  return found;
}

}  // namespace recover
