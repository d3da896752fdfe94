// frames.cc -- the frames of a script, shown from the nearest kept state.
#include "playback/frames.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace playback {

namespace {

constexpr int kBlocksPerPage = kPageHeight / kBlockRows;
static_assert(kPageHeight % kBlockRows == 0, "a page is a whole number of blocks");
constexpr size_t kBlockPixels = size_t{kBlockRows} * kPageWidth;
constexpr size_t kBlockBytes = kBlockPixels * sizeof(mml::Pixel);

// The work between two kept states at first: four pages' worth of copies,
// played again in about a millisecond. It doubles each time the states
// outgrow their memory.
constexpr std::uint64_t kFirstStride = std::uint64_t{4} * kPagePixels;
// Putting a kept state back copies three pages: counted as this much work
// when choosing where to play from.
constexpr std::uint64_t kRestoreWork = std::uint64_t{3} * kPagePixels / 2;
// What a line costs beyond the pixels it moves: reading it, and the state
// kept behind a G:Display.
constexpr std::uint64_t kLineWork = 64;

std::uint64_t work_of(const mml::Command& command) {
  std::uint64_t work = kLineWork;
  if (command.op == mml::Op::transfer) {
    const mml::CopiedPart part = mml::copied_part(command);
    if (!part.empty())
      work += static_cast<std::uint64_t>(part.width) * static_cast<std::uint64_t>(part.height);
  } else if (command.op == mml::Op::mu) {
    work += kPagePixels;
  }
  return work;
}

}  // namespace

struct Frames::Block {
  Block(std::span<const mml::Pixel> from, std::shared_ptr<size_t> counter)
      : pixels(from.begin(), from.end()), kept(std::move(counter)) {
    *kept += kBlockBytes;
  }
  ~Block() { *kept -= kBlockBytes; }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::vector<mml::Pixel> pixels;
  std::shared_ptr<size_t> kept;  // the bytes of every block alive
};

Frames::Frames(LoadImage load_image, mml::Pixel transparent, size_t kept_bytes)
    : load_image_(std::move(load_image)),
      transparent_(transparent),
      kept_limit_(kept_bytes),
      stride_(kFirstStride) {
  run_.transparent = transparent_;
  run_.load_image = [this](mml::Interpreter& self, int page, std::string_view, int) {
    load_image_(self, page);
  };
}

size_t Frames::load(std::string_view text) {
  std::vector<std::string_view> next;
  mml::for_each_line(text, [&next](std::string_view line, int) { next.push_back(line); });
  size_t same = 0;
  while (same < next.size() && same < texts_.size() && next[same] == texts_[same]) ++same;

  const int kept_line = static_cast<int>(same);
  text_.assign(text);
  texts_.clear();
  mml::for_each_line(text_, [this](std::string_view line, int) { texts_.push_back(line); });
  lines_.resize(same);
  for (size_t n = same; n < texts_.size(); ++n) {
    const mml::Parsed parsed = mml::parse_line(texts_[n]);
    // A line that does not parse is passed over, as korvex-preview does.
    Line line;
    if (parsed.ok()) line.command = parsed.command;
    line.work = work_of(line.command);
    lines_.push_back(std::move(line));
  }
  work_before_.resize(same + 1);
  work_before_[0] = 0;
  for (size_t n = same; n < lines_.size(); ++n)
    work_before_.push_back(work_before_[n] + lines_[n].work);

  // What the first `same` lines played is still true of the new script.
  states_.erase(states_.upper_bound(kept_line), states_.end());
  if (hot_kept_ > kept_line) hot_kept_ = -1;
  if (states_.empty()) stride_ = kFirstStride;
  if (run_line_ > kept_line) run_line_ = -1;
  const int last_display = last_display_;
  decide_frames();
  // The last frame before the first changed line, where the next script
  // of a drag will want to start from.
  hot_line_ = -1;
  if (same < texts_.size()) {
    const auto after = std::upper_bound(frame_lines_.begin(), frame_lines_.end(), kept_line);
    if (after != frame_lines_.begin() && *std::prev(after) > 0) hot_line_ = *std::prev(after);
  }
  if (last_display != last_display_ || last_display_ > kept_line) last_shown_valid_ = false;
  unchanged_frames_ = repainted_ ? 1
                                 : static_cast<size_t>(std::upper_bound(frame_lines_.begin(),
                                                                        frame_lines_.end(), kept_line) -
                                                       frame_lines_.begin());
  repainted_ = false;
  number_transfers();
  work_played_ = 0;
  return frame_lines_.size();
}

void Frames::forget_played() {
  states_.clear();
  hot_kept_ = -1;
  stride_ = kFirstStride;
  run_line_ = -1;
  last_shown_valid_ = false;
  unchanged_frames_ = 1;
  repainted_ = true;
  // The closing frame was decided on the old pictures.
  decide_frames();
  number_transfers();
}

void Frames::keep_at_most(size_t bytes) {
  kept_limit_ = bytes;
  if (*kept_bytes_ > kept_limit_) thin_out();
}

// The frames from the lines: one before the first line, one at every
// G:Display, and the closing one where a line after the last G:Display may
// change the page it shows.
void Frames::decide_frames() {
  frame_lines_.assign(1, 0);
  int displayed = 0, active = 0, active_after = 0;
  last_display_ = 0;
  for (size_t n = 0; n < lines_.size(); ++n) {
    const mml::Command& command = lines_[n].command;
    if (command.op == mml::Op::display) {
      frame_lines_.push_back(static_cast<int>(n + 1));
      last_display_ = static_cast<int>(n + 1);
      displayed = command.args[0];
      active_after = active;
    } else if (command.op == mml::Op::active) {
      active = command.args[0];
    }
  }
  closing_maybe_ = false;
  active = active_after;
  for (size_t n = static_cast<size_t>(last_display_); n < lines_.size() && !closing_maybe_; ++n) {
    const mml::Command& command = lines_[n].command;
    if (command.op == mml::Op::transfer)
      closing_maybe_ = command.args[5] == displayed && !mml::copied_part(command).empty();
    else if (command.op == mml::Op::mu)
      closing_maybe_ = active == displayed;
    else if (command.op == mml::Op::active)
      active = command.args[0];
  }
  finished_ = !closing_maybe_;
  if (closing_maybe_) frame_lines_.push_back(static_cast<int>(lines_.size()));
}

// A transfer belongs to the first frame whose line is at or after it: the
// G:Display that shows what it drew.
void Frames::number_transfers() {
  transfers_.clear();
  for (size_t n = 0; n < lines_.size(); ++n) {
    const mml::Command& command = lines_[n].command;
    if (command.op != mml::Op::transfer) continue;
    const int line = static_cast<int>(n + 1);
    const auto frame = std::lower_bound(frame_lines_.begin(), frame_lines_.end(), line);
    transfers_.push_back(static_cast<int32_t>(std::min<ptrdiff_t>(
        frame - frame_lines_.begin(), static_cast<ptrdiff_t>(frame_lines_.size()) - 1)));
    transfers_.push_back(line);
    for (const int arg : command.args) transfers_.push_back(arg);
    transfers_.push_back(command.see_through ? 1 : 0);
  }
}

std::shared_ptr<const Frames::Block> Frames::block_of(int page, int row, const State* before,
                                                      const State* after) {
  const std::span<const mml::Pixel> pixels =
      std::as_const(run_).pages.page(page).subspan(static_cast<size_t>(row) * kBlockPixels,
                                                   kBlockPixels);
  const size_t at = static_cast<size_t>(page * kBlocksPerPage + row);
  for (const State* near : {before, after}) {
    if (near == nullptr) continue;
    const std::shared_ptr<const Block>& block = near->blocks[at];
    if (std::memcmp(block->pixels.data(), pixels.data(), kBlockBytes) == 0) return block;
  }
  return std::make_shared<const Block>(pixels, kept_bytes_);
}

// Keeps the pages as they are after run_line_ lines, unless a state is kept
// in the same stretch of work (a stride) already.
void Frames::keep_state_here() {
  const int line = run_line_;
  const std::uint64_t slot = work_before_[static_cast<size_t>(line)] / stride_;
  if (slot == 0) return;  // the pages before the first line are had for nothing
  const auto next = states_.lower_bound(line);
  if (next != states_.end() && next->first == line) return;
  if (next != states_.end() && work_before_[static_cast<size_t>(next->first)] / stride_ == slot)
    return;
  if (next != states_.begin() &&
      work_before_[static_cast<size_t>(std::prev(next)->first)] / stride_ == slot)
    return;
  keep_state(next);
}

// Keeps the pages at the last frame before the first line the last load
// changed, whatever the stride: the next script of a drag changes the same
// line, and plays from here. One such state is kept beyond the stride's.
void Frames::keep_hot_state() {
  const auto next = states_.lower_bound(run_line_);
  if (next != states_.end() && next->first == run_line_) return;
  if (hot_kept_ >= 0) {
    states_.erase(hot_kept_);
    hot_kept_ = -1;
  }
  hot_kept_ = run_line_;
  keep_state(states_.lower_bound(run_line_));
}

// Keeps the pages after run_line_ lines, before `next`; they share each
// block that the states beside them hold too.
void Frames::keep_state(std::map<int, State>::iterator next) {
  const State* after = next != states_.end() ? &next->second : nullptr;
  const State* before = next != states_.begin() ? &std::prev(next)->second : nullptr;
  State state;
  state.displayed = run_.displayed;
  state.active = run_.active;
  state.blocks.reserve(static_cast<size_t>(kPageCount * kBlocksPerPage));
  for (int page = 0; page < kPageCount; ++page)
    for (int row = 0; row < kBlocksPerPage; ++row)
      state.blocks.push_back(block_of(page, row, before, after));
  states_.emplace_hint(next, run_line_, std::move(state));
  if (*kept_bytes_ > kept_limit_) thin_out();
}

// Twice the stride, and one state kept in each stretch of it, until the
// states fit their memory again.
void Frames::thin_out() {
  while (*kept_bytes_ > kept_limit_ && !states_.empty()) {
    // Past all the work a script can ask for, every state is in slot 0.
    stride_ = std::min(stride_ * 2, std::uint64_t{1} << 62);
    std::uint64_t last_slot = 0;  // slot 0 has the pages before the first line
    for (auto at = states_.begin(); at != states_.end();) {
      const std::uint64_t slot = work_before_[static_cast<size_t>(at->first)] / stride_;
      if (slot == last_slot) {
        if (at->first == hot_kept_) hot_kept_ = -1;
        at = states_.erase(at);
      } else {
        last_slot = slot;
        ++at;
      }
    }
  }
}

void Frames::restore(const State& state, int line) {
  for (int page = 0; page < kPageCount; ++page) {
    std::span<mml::Pixel> pixels = run_.pages.page(page);
    for (int row = 0; row < kBlocksPerPage; ++row)
      std::memcpy(&pixels[static_cast<size_t>(row) * kBlockPixels],
                  state.blocks[static_cast<size_t>(page * kBlocksPerPage + row)]->pixels.data(),
                  kBlockBytes);
  }
  run_.displayed = state.displayed;
  run_.active = state.active;
  run_line_ = line;
}

// Puts run_ at or before `line` lines where the least work is left to
// reach it: where it stands, or the nearest state kept before.
void Frames::approach(int line) {
  const std::uint64_t target = work_before_[static_cast<size_t>(line)];
  const auto kept = states_.upper_bound(line);
  const bool have_kept = kept != states_.begin();
  const int from = have_kept ? std::prev(kept)->first : 0;
  const std::uint64_t from_kept =
      target - work_before_[static_cast<size_t>(from)] + (have_kept ? kRestoreWork : 0);
  const bool run_usable = run_line_ >= 0 && run_line_ <= line;
  if (run_usable && target - work_before_[static_cast<size_t>(run_line_)] <= from_kept) return;
  if (have_kept) {
    restore(std::prev(kept)->second, from);
    return;
  }
  for (int page = 0; page < kPageCount; ++page) run_.pages.fill(page, 0);
  run_.displayed = 0;
  run_.active = 0;
  run_line_ = 0;
}

void Frames::play_to(int line) {
  approach(line);
  while (run_line_ < line) step();
}

// Plays the next line.
void Frames::step() {
  const Line& line = lines_[static_cast<size_t>(run_line_)];
  run_.execute(line.command, run_line_ + 1);
  run_.faults.clear();  // the check reports them; here they only pile up
  ++run_line_;
  work_played_ += line.work;
  if (line.command.op != mml::Op::display) return;
  note_last_shown();
  if (run_line_ == hot_line_)
    keep_hot_state();
  else
    keep_state_here();
}

// The screen at the last G:Display, when run_ stands there.
void Frames::note_last_shown() {
  if (last_shown_valid_ || run_line_ != last_display_) return;
  const std::span<const mml::Pixel> shown = std::as_const(run_).pages.page(run_.displayed);
  last_shown_.assign(shown.begin(), shown.end());
  last_shown_valid_ = true;
}

bool Frames::finish(std::uint64_t work) {
  if (finished_) return true;
  const int end = static_cast<int>(lines_.size());
  if (last_display_ == 0 && !last_shown_valid_) {
    // No G:Display: the screen the closing section may change is page 0
    // before the first line.
    last_shown_.assign(kPagePixels, 0);
    last_shown_valid_ = true;
  }
  // The screen at the last G:Display is wanted on the way to the end.
  approach(last_shown_valid_ ? end : last_display_);
  note_last_shown();
  const std::uint64_t until = work_played_ + work;
  while (run_line_ < end && work_played_ < until) step();
  if (run_line_ < end) return false;
  const std::span<const mml::Pixel> shown = std::as_const(run_).pages.page(run_.displayed);
  if (std::equal(shown.begin(), shown.end(), last_shown_.begin())) {
    frame_lines_.pop_back();
    number_transfers();
  }
  finished_ = true;
  return true;
}

std::span<const mml::Pixel> Frames::screen(size_t frame) {
  play_to(frame_lines_[frame]);
  return std::as_const(run_).pages.page(run_.displayed);
}

void Frames::landings(size_t frame, std::vector<mml::Pixel>& out) {
  out.assign(kPagePixels, kNoLanding);
  if (frame == 0 || frame >= frame_lines_.size()) return;
  const int from = frame_lines_[frame - 1], to = frame_lines_[frame];
  play_to(from);
  const mml::Command& last = lines_[static_cast<size_t>(to - 1)].command;
  const int shown = last.op == mml::Op::display ? last.args[0] : run_.displayed;
  while (run_line_ < to) {
    const mml::Command& command = lines_[static_cast<size_t>(run_line_)].command;
    if (command.op == mml::Op::transfer && command.see_through && command.args[0] == 2 &&
        command.args[5] == shown) {
      const mml::CopiedPart part = mml::copied_part(command);
      const std::span<const mml::Pixel> source = std::as_const(run_).pages.page(2);
      for (int row = 0; row < part.height; ++row)
        for (int column = 0; column < part.width; ++column) {
          const mml::Pixel pixel =
              source[static_cast<size_t>(part.source_top + row) * kPageWidth +
                     static_cast<size_t>(part.source_left + column)];
          if (pixel != transparent_)
            out[static_cast<size_t>(part.dest_top + row) * kPageWidth +
                static_cast<size_t>(part.dest_left + column)] = pixel;
        }
    }
    step();
  }
}

}  // namespace playback
