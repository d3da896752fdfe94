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

  std::string source_name(size_t source) const {
    const Source& s = sources_[source];
    if (s.line == 0) return "the empty page " + std::to_string(s.page);
    std::string name = s.name.empty() ? "the image of line " + std::to_string(s.line) : s.name;
    const bool shared = std::count_if(sources_.begin(), sources_.end(), [&](const Source& other) {
                          return other.line != 0 && other.name == s.name;
                        }) > 1;
    if (shared && !s.name.empty()) name += " of line " + std::to_string(s.line);
    return name;
  }

  // "(64,39) of BACK.MU instead of (0,0)", naming the second image only when
  // it is another one.
  std::string shows_instead(mml::Pixel got, mml::Pixel want) const {
    auto where = [](mml::Pixel pixel) {
      const int place = static_cast<int>(pixel & kPlaceMask);
      return mml::point_text(place % kPageWidth, place / kPageWidth);
    };
    const size_t got_source = (got >> kPlaceBits) - 1, want_source = (want >> kPlaceBits) - 1;
    std::string text = where(got) + " of " + source_name(got_source) + " instead of " + where(want);
    if (got_source != want_source) text += " of " + source_name(want_source);
    return text;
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
    const int source_writer = writer_[kPiecePage * kPagePixels + at(sx, sy)];
    std::string text =
        "this restore does not bring back the background of page " + std::to_string(to) + " at " +
        mml::rectangle_text(part.dest_left, part.dest_top, part.dest_left + part.width - 1,
                       part.dest_top + part.height - 1) +
        ": " + std::to_string(d.count) + " of its " +
        std::to_string(static_cast<long>(part.width) * part.height) + " pixels differ. At " +
        mml::point_text(d.first_x, d.first_y) + " it puts back " +
        shows_instead(run_.pages.at(to, d.first_x, d.first_y),
                      bare_[to][at(d.first_x, d.first_y)]) +
        ", taken from page 2 at " + mml::point_text(sx, sy) + ", which " +
        (source_writer == 0 ? std::string("nothing had written")
                            : "line " + std::to_string(source_writer) + " wrote last");
    notes_.add({line, text});
  }

  std::string check_end(int page) const {
    if (!has_bare_[page]) return "";  // nothing from page 2 ever reached it
    const Difference d = compare(page, 0, 0, kPageWidth, kPageHeight);
    if (d.count == 0) return "";
    const int last = writer_[static_cast<size_t>(page) * kPagePixels + at(d.first_x, d.first_y)];
    std::string text = std::to_string(d.count) + " pixels differ, within " +
                       mml::rectangle_text(d.left, d.top, d.right, d.bottom) + ". At " +
                       mml::point_text(d.first_x, d.first_y) + " it shows " +
                       shows_instead(run_.pages.at(page, d.first_x, d.first_y),
                                     bare_[page][at(d.first_x, d.first_y)]);
    if (last != 0) text += ", which line " + std::to_string(last) + " wrote last";
    return text;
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

std::vector<Summary> check_summary(const CheckResult& result) {
  std::vector<Summary> summary;
  if (!result.complete()) {
    summary.push_back({too_much_work_text(result.played.stopped_at) + "; the check stops there",
                       true});
    return summary;
  }
  if (result.not_bare[0].empty() && result.not_bare[1].empty())
    summary.push_back({"after the last line, pages 0 and 1 show their bare background"});
  else
    for (int page = 0; page < kShownPages; ++page)
      if (result.not_bare[page].empty())
        summary.push_back({"after the last line, page " + std::to_string(page) +
                           " shows its bare background"});
      else
        summary.push_back({"after the last line, page " + std::to_string(page) +
                               " does not show its bare background: " + result.not_bare[page],
                           true});
  const int problems = result.problems();
  summary.push_back(
      {std::to_string(result.played.lines) + " lines, " +
       std::to_string(result.played.transfers) + " transfers (" +
       std::to_string(result.restores) + " restores), " +
       std::to_string(result.played.displays) + " page flips: " +
       (problems == 0 ? std::string("clean")
                      : "not clean, " + std::to_string(problems) + " problem" +
                            (problems == 1 ? "" : "s"))});
  return summary;
}

}  // namespace playback
