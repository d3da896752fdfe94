// frames.h -- a script's frames for a viewer that steps, jumps and takes a
// new script after every edit: the frames found from the lines, each shown
// by playing from the nearest state kept, the kept states bounded in memory,
// and the states of a script's unchanged first lines kept across a new one.
//
// The frames are those of korvex-preview's GIF: the screen before the first
// line, one after every G:Display, and one at the end when the closing
// section (the lines after the last G:Display) changed the screen. Every
// frame but that last is known from the lines alone; the last is decided
// once the end has been played (finish()), and until then it counts as
// there whenever a line of the closing section could change the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/pages.h"

namespace playback {

// The most memory the kept states take by default: a few seconds of a large
// scene's frames, where a whole state is three pages of 1 MB each. The
// states share the parts of the pages they have in common, so a scene that
// moves a small piece keeps a state every few frames.
constexpr size_t kKeptStateBytes = size_t{32} << 20;

// A page's part that states share while it stays the same: 16 rows.
constexpr int kBlockRows = 16;

class Frames {
 public:
  // Fills `page` of `run` as a G:Mu at `line` loads it (the player's
  // picture for that page).
  using LoadImage = std::function<void(mml::Interpreter& run, int page)>;

  Frames(LoadImage load_image, mml::Pixel transparent, size_t kept_bytes = kKeptStateBytes);

  // Takes a script (its bytes); what was played of the last script's first
  // lines that the new one has too is kept. Returns the frame count, the
  // closing frame counted where it may be there.
  size_t load(std::string_view text);
  // The pictures changed: nothing played is kept (the lines are).
  void forget_played();
  // The most memory kept states may take; less takes effect at once.
  void keep_at_most(size_t bytes);

  size_t frame_count() const { return frame_lines_.size(); }
  // The lines behind frame `frame`: 0 for the first, the line of the
  // G:Display for the others, every line for the closing frame.
  int frame_line(size_t frame) const { return frame_lines_[frame]; }
  const std::vector<int>& frame_lines() const { return frame_lines_; }

  // How many of the first frames show what they showed before the last
  // load (or the last change of pictures): those whose lines are all among
  // the lines kept, at least the first (the screen before any line). A
  // frame strip redraws the pictures of the others.
  size_t unchanged_frames() const { return unchanged_frames_; }

  // Whether the closing frame is decided.
  bool finished() const { return finished_; }
  // Plays on toward the end for about `work` pixels of transfers (a G:Mu or
  // a whole-page copy is a page's worth) and, once there, decides the
  // closing frame. True when finished; the frame count may then be one less.
  bool finish(std::uint64_t work);

  // The screen at `frame` (< frame_count()): the pixels of the displayed page.
  std::span<const mml::Pixel> screen(size_t frame);
  // The pixels that `frame`'s see-through transfers from page 2 put on the
  // page it shows, kNoLanding elsewhere, into `out` (kPagePixels of them):
  // where the piece lands in that frame.
  static constexpr mml::Pixel kNoLanding = 0xFE000000;
  void landings(size_t frame, std::vector<mml::Pixel>& out);

  // Every transfer of the script in script order, kTransferFields numbers
  // each: the frame (the first at or after its line), line, source page,
  // x1, y1, x2, y2, destination page, x, y, see-through (1) or plain (0).
  static constexpr size_t kTransferFields = 11;
  const std::vector<int32_t>& transfers() const { return transfers_; }

  // What is kept, for the tests and the benchmark.
  size_t kept_states() const { return states_.size(); }
  size_t kept_bytes() const { return *kept_bytes_; }
  std::uint64_t stride() const { return stride_; }
  // The work played since the script was loaded: the lines played again
  // show in it.
  std::uint64_t work_played() const { return work_played_; }

 private:
  struct Block;  // kBlockRows rows of a page, shared by states
  struct State {
    std::vector<std::shared_ptr<const Block>> blocks;  // page 0, 1, 2, top down
    int displayed = 0, active = 0;
  };
  struct Line {
    mml::Command command;
    std::uint64_t work = 0;  // pixels it moves, at least 1
  };

  std::shared_ptr<const Block> block_of(int page, int row, const State* before,
                                        const State* after);
  void keep_state_here();
  void keep_hot_state();
  void keep_state(std::map<int, State>::iterator next);
  void restore(const State& state, int line);
  void approach(int line);
  void play_to(int line);
  void step();
  void note_last_shown();
  void thin_out();
  void decide_frames();
  void number_transfers();

  LoadImage load_image_;
  mml::Pixel transparent_;
  size_t kept_limit_;
  std::shared_ptr<size_t> kept_bytes_ = std::make_shared<size_t>(0);

  std::string text_;
  std::vector<std::string_view> texts_;  // each line of text_, without LF
  std::vector<Line> lines_;
  std::vector<std::uint64_t> work_before_;  // per line count, the work of the lines before
  std::vector<int> frame_lines_;
  std::vector<int32_t> transfers_;
  size_t unchanged_frames_ = 1;
  bool repainted_ = false;  // the pictures changed since the last load
  int last_display_ = 0;   // the line of the last G:Display, 0 for none
  bool closing_maybe_ = false;
  bool finished_ = true;

  mml::Interpreter run_;
  int run_line_ = 0;  // lines run_ has played; -1: run_ holds nothing valid
  std::map<int, State> states_;  // by the lines played behind each
  int hot_line_ = -1;  // the last frame's line before the last load's first change
  int hot_kept_ = -1;  // the state kept there beyond the stride's, -1 for none
  std::uint64_t stride_;  // the work between two kept states
  std::uint64_t work_played_ = 0;
  std::vector<mml::Pixel> last_shown_;  // the screen at the last G:Display, once passed
  bool last_shown_valid_ = false;
};

}  // namespace playback
