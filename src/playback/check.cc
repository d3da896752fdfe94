// check.cc -- the check: plays a script on pages whose every pixel says where
// it came from, and compares each restore, and the pages at the end, with the
// bare background.
#include <algorithm>

#include "playback/playback.h"

namespace playback {

namespace {

// A pixel of the check is a source number above its place on the page,
// y * 640 + x, which needs 18 bits; 14 bits are left for the sources, and no
// pixel is 0, the see-through value, so every pixel of a see-through transfer
// is drawn.
constexpr int kPlaceBits = 18;
constexpr mml::Pixel kPlaceMask = (mml::Pixel{1} << kPlaceBits) - 1;
constexpr size_t kSourceCount = (size_t{1} << (32 - kPlaceBits)) - 1;
static_assert(kPagePixels <= kPlaceMask + 1);

size_t at(int x, int y) { return static_cast<size_t>(y) * kPageWidth + static_cast<size_t>(x); }

// Where the pixels of one source came from: an image loaded by a line, or a
// page as it was before any image.
struct Source {
  int line = 0;  // of the G:Mu; 0 for the empty page
  int page = 0;
  std::string name;
};

// Differences between a rectangle of a page and the same rectangle of its
// bare background.
struct Difference {
  long count = 0;
  int first_x = 0, first_y = 0;  // the first in reading order
  int left = kPageWidth, top = kPageHeight, right = -1, bottom = -1;
};

class Checker {
 public:
  Checker() : writer_(kPagePixels * kPageCount, 0) {
    for (int page = 0; page < kPageCount; ++page) {
      sources_.push_back({0, page, ""});
      fill(page, sources_.size() - 1);  // the source just added
    }
    run_.transparent = 0;
    run_.load_image = [this](mml::Interpreter&, int page, std::string_view name, int line) {
      load(page, name, line);
    };
  }

  CheckResult check(std::string_view text) {
    CheckResult result;
    PlayHooks hooks;
    hooks.before = [this](const mml::Interpreter&, const mml::Command& c, int line) {
      before_transfer(c, line);
    };
    hooks.after = [this](const mml::Interpreter&, const mml::Command& c, int line) {
      after_transfer(c, line);
    };
    result.played = play(text, run_, hooks);
    result.restores = restores_;
    // One list in line order; the end of a check stopped half-way says
    // nothing.
    result.played.notes.merge(notes_);
    if (result.complete())
      for (int page = 0; page < kShownPages; ++page) result.not_bare[page] = check_end(page);
    return result;
  }

 private:
  mml::Pixel tag(size_t source, int x, int y) const {
    return static_cast<mml::Pixel>(((source + 1) << kPlaceBits) | at(x, y));
  }

  void fill(int page, size_t source) {
    std::span<mml::Pixel> pixels = run_.pages.page(page);
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) pixels[at(x, y)] = tag(source, x, y);
  }

  int& writer(int page, int x, int y) {
    return writer_[static_cast<size_t>(page) * kPagePixels + at(x, y)];
  }

  void load(int page, std::string_view name, int line) {
    // After 16 thousand loads the numbers come round again; no script loads
    // that often.
    const size_t source = sources_.size() < kSourceCount
                              ? sources_.size()
                              : kPageCount + loads_ % (kSourceCount - kPageCount);
    ++loads_;
    if (source == sources_.size())
      sources_.push_back({line, page, std::string(name)});
    else
      sources_[source] = {line, page, std::string(name)};
    fill(page, source);
    std::fill_n(writer_.begin() + static_cast<long>(static_cast<size_t>(page) * kPagePixels),
                kPagePixels, line);
    if (page != kPiecePage) has_bare_[page] = false;  // a new picture: its background is taken anew
  }

  static bool is_restore(const mml::Command& c) {
    return c.args[0] == kPiecePage && c.args[5] < kShownPages && !c.see_through;
  }

  void before_transfer(const mml::Command& c, int line) {
    const int from = c.args[0], to = c.args[5];
    if (from == kPiecePage && to < kShownPages && !has_bare_[to]) {
      const std::span<const mml::Pixel> page = run_.pages.page(to);
      bare_[to].assign(page.begin(), page.end());
      has_bare_[to] = true;
    }
    // Which pixels this line writes, to name it when one of them is wrong
    // later: all of its part on the pages, see-through or not, since no pixel
    // here is the see-through value.
    const mml::CopiedPart part = mml::copied_part(c);
    if (part.empty()) return;
    int* out = &writer(to, part.dest_left, part.dest_top);
    for (int row = 0; row < part.height; ++row, out += kPageWidth)
      std::fill_n(out, part.width, line);
  }

  // Whether a rectangle of a page shows its bare background, at memcmp's
  // pace: all a restore needs once its note is only counted.
  bool bare_at(int page, int left, int top, int width, int height) const {
    const std::span<const mml::Pixel> now = run_.pages.page(page);
    const Picture& bare = bare_[page];
    for (int y = top; y < top + height; ++y) {
      const mml::Pixel* now_row = &now[at(left, y)];
      if (!std::equal(now_row, now_row + width, &bare[at(left, y)])) return false;
    }
    return true;
  }

  Difference compare(int page, int left, int top, int width, int height) const {
    Difference d;
    const std::span<const mml::Pixel> now = run_.pages.page(page);
    const Picture& bare = bare_[page];
    for (int y = top; y < top + height; ++y) {
      // Rows that came back whole, as nearly all do, are passed at memcmp's pace.
      const mml::Pixel* now_row = &now[at(left, y)];
      if (std::equal(now_row, now_row + width, &bare[at(left, y)])) continue;
      for (int x = left; x < left + width; ++x) {
        if (now[at(x, y)] == bare[at(x, y)]) continue;
        if (d.count++ == 0) d.first_x = x, d.first_y = y;
        d.left = std::min(d.left, x), d.right = std::max(d.right, x);
        d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
      }
    }
    return d;
  }

  static size_t source_of(mml::Pixel pixel) { return (pixel >> kPlaceBits) - 1; }

  // Which image a pixel of the check shows, and where on it.
  Origin origin_of(mml::Pixel pixel) const {
    const int place = static_cast<int>(pixel & kPlaceMask);
    const Source& s = sources_[source_of(pixel)];
    const bool shared = std::count_if(sources_.begin(), sources_.end(), [&](const Source& other) {
                          return other.line != 0 && other.name == s.name;
                        }) > 1;
    return {place % kPageWidth, place / kPageWidth, s.line, s.page, s.name, s.line != 0 && shared};
  }

  // What differs on `page`: how many pixels, and the first of them, what it
  // shows and what the bare background has there.
  void describe(Finding& f, int page, const Difference& d) const {
    const mml::Pixel shows = run_.pages.at(page, d.first_x, d.first_y);
    const mml::Pixel bare = bare_[page][at(d.first_x, d.first_y)];
    f.page = page;
    f.differ = d.count;
    f.x = d.first_x;
    f.y = d.first_y;
    f.shows = origin_of(shows);
    f.bare = origin_of(bare);
    f.same_load = source_of(shows) == source_of(bare);
  }

  void after_transfer(const mml::Command& c, int line) {
    if (!is_restore(c)) return;
    ++restores_;
    const mml::CopiedPart part = mml::copied_part(c);
    if (part.empty()) return;  // reaching wholly off a page, which is noted already
    const int to = c.args[5];
    if (!notes_.keeps_more()) {
      if (!bare_at(to, part.dest_left, part.dest_top, part.width, part.height))
        notes_.count(false);
      return;
    }
    const Difference d = compare(to, part.dest_left, part.dest_top, part.width, part.height);
    if (d.count == 0) return;
    const int sx = part.source_left + d.first_x - part.dest_left;
    const int sy = part.source_top + d.first_y - part.dest_top;
    Finding note;
    note.kind = FindingKind::restore_not_bare;
    note.line = line;
    describe(note, to, d);
    note.rectangle = {part.dest_left, part.dest_top, part.dest_left + part.width - 1,
                      part.dest_top + part.height - 1};
    note.pixels = static_cast<long>(part.width) * part.height;
    note.from_x = sx;
    note.from_y = sy;
    note.writer = writer_[kPiecePage * kPagePixels + at(sx, sy)];
    notes_.add(std::move(note));
  }

  std::optional<Finding> check_end(int page) const {
    if (!has_bare_[page]) return std::nullopt;  // nothing from page 2 ever reached it
    const Difference d = compare(page, 0, 0, kPageWidth, kPageHeight);
    if (d.count == 0) return std::nullopt;
    Finding end;
    end.kind = FindingKind::page_not_bare;
    describe(end, page, d);
    end.rectangle = {d.left, d.top, d.right, d.bottom};
    end.writer = writer_[static_cast<size_t>(page) * kPagePixels + at(d.first_x, d.first_y)];
    return end;
  }

  mml::Interpreter run_;
  std::vector<Source> sources_;  // a pixel's source number is its index + 1
  std::vector<int> writer_;      // per pixel of the three pages: the line that wrote it last
  Picture bare_[kShownPages];
  bool has_bare_[kShownPages] = {false, false};
  Notes notes_;  // the restores that fail
  int restores_ = 0;
  size_t loads_ = 0;
};

}  // namespace

CheckResult check_script(std::string_view text) {
  Checker checker;
  return checker.check(text);
}

std::vector<Finding> check_summary(const CheckResult& result) {
  std::vector<Finding> summary;
  auto add = [&](FindingKind kind) -> Finding& {
    summary.emplace_back();
    summary.back().kind = kind;
    return summary.back();
  };
  if (!result.complete()) {
    Finding& stopped = add(FindingKind::too_much_work);
    stopped.lines = result.played.stopped_at;
    stopped.most = static_cast<int>(kMostWork / kPagePixels);
    return summary;
  }
  if (!result.not_bare[0] && !result.not_bare[1])
    add(FindingKind::pages_bare);
  else
    for (int page = 0; page < 2; ++page)
      if (result.not_bare[page])
        summary.push_back(*result.not_bare[page]);
      else
        add(FindingKind::page_bare).page = page;
  Finding& counts = add(FindingKind::counts);
  counts.lines = result.played.lines;
  counts.transfers = result.played.transfers;
  counts.restores = result.restores;
  counts.displays = result.played.displays;
  counts.problems = result.problems();
  return summary;
}

}  // namespace playback
