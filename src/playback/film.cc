// film.cc -- the film of a script as it plays: which screens become frames,
// and the rectangle in which each differs from the frame before.
#include <algorithm>
#include <utility>

#include "playback/film.h"

namespace playback {

namespace {

size_t at_row(int y) { return static_cast<size_t>(y) * kPageWidth; }

// The rectangle in which `now` differs from `before`: whole rows first, then
// the columns within them, each row looked at only beyond the columns found
// so far.
Area changed_area(const Screen& now, const Screen& before) {
  auto row_same = [&](int y) {
    return std::equal(&now[at_row(y)], &now[at_row(y)] + kPageWidth, &before[at_row(y)]);
  };
  Area area;
  area.top = 0;
  while (area.top < kPageHeight && row_same(area.top)) ++area.top;
  if (area.top == kPageHeight) return Area{};
  area.bottom = kPageHeight - 1;
  while (row_same(area.bottom)) --area.bottom;
  area.left = kPageWidth, area.right = -1;
  for (int y = area.top; y <= area.bottom; ++y) {
    const uint32_t* a = &now[at_row(y)];
    const uint32_t* b = &before[at_row(y)];
    for (int x = 0; x < area.left; ++x)
      if (a[x] != b[x]) area.left = x;
    for (int x = kPageWidth - 1; x > area.right; --x)
      if (a[x] != b[x]) area.right = x;
  }
  return area;
}

}  // namespace

Played Film::play(std::string_view text, Load load) {
  mml::Interpreter run;
  start(run, std::move(load));
  const Played played = playback::play(text, run, hooks());
  finish(run, played);
  return played;
}

void Film::start(mml::Interpreter& run, Load load) {
  load_ = std::move(load);
  run.transparent = sink_.see_through();
  run.load_image = [this](mml::Interpreter& self, int page, std::string_view, int) {
    const Picture* from = load_(page);
    if (from == nullptr) return;
    std::copy(from->begin(), from->end(), self.pages.page(page).begin());
    written_[page] = true;
  };
  run.on_display = [this](const mml::Interpreter& self, int line) { shoot(self, line, false); };
  shoot(run, 0, false);  // the screen before the first line
}

PlayHooks Film::hooks() {
  PlayHooks hooks;
  hooks.after = [this](const mml::Interpreter&, const mml::Command& transfer, int) {
    written_[transfer.args[5]] = true;
  };
  hooks.stop = [this] { return stopped(); };
  return hooks;
}

void Film::finish(const mml::Interpreter& run, const Played& played) {
  // The closing section puts back the background on the displayed page
  // without a G:Display; the screen shows that too.
  if (!played.too_much_work) shoot(run, played.lines, true);
}

void Film::shoot(const mml::Interpreter& run, int line, bool only_if_changed) {
  if (stopped()) return;
  const int page = run.displayed;
  Screen& screen = looks_[page];
  if (written_[page]) {
    screen.resize(kPagePixels);
    sink_.to_screen(run.pages.page(page), screen);
    written_[page] = false;
    if (shown_page_ == page) shown_page_ = -1;
  }
  Area changed;  // none, when the page of the frame before is shown as it was
  if (frames_ == 0)
    changed = {0, 0, kPageWidth - 1, kPageHeight - 1};
  else if (page != shown_page_)
    changed = changed_area(screen, shown_);
  if (only_if_changed && changed.empty()) return;
  if (!changed.empty())
    filmed_ += static_cast<std::uint64_t>(changed.width()) *
               static_cast<std::uint64_t>(changed.height());
  if (filmed_ > kMostFilmed) {
    overfilled_at_ = std::max(line, 1);
    return;
  }
  if (!sink_.add_frame(screen, shown_, changed, error_)) {
    if (error_.empty()) error_ = "the frame cannot be added";
    failed_line_ = line;
    return;
  }
  ++frames_;
  for (int y = changed.top; y <= changed.bottom; ++y)
    std::copy_n(&screen[at_row(y)], kPageWidth, &shown_[at_row(y)]);
  shown_page_ = page;
}

}  // namespace playback
