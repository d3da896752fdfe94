// film.h -- the film of a script as it plays: the frames an animation of it
// shows (the screen at the start, after every G:Display, and at the end when
// the closing section changed it), each with the rectangle that changed; the
// palette and the frames of a GIF; and a GIF written in memory. What
// korvex-preview's animations and the page's export share, so that both
// show the same frames for the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "playback/playback.h"

namespace playback {

// The screen of one frame, kPagePixels values, X fastest: palette entries
// for a GIF, 0xFFRRGGBB colours for a WebP.
using Screen = std::vector<uint32_t>;

// A rectangle of the screen, inclusive at both ends; empty when right < left.
struct Area {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The most pixels the frames of an animation may change, counted on the
// screen before any scaling blows it up: 1024 whole screens, twice what the
// largest scene of korvex changes (a piece of a whole page over 500 points,
// every frame new). Each changed pixel is packed into the file, which costs
// far more than copying it on the pages: a lossless WebP of 1024 whole
// screens takes some seconds.
constexpr std::uint64_t kMostFilmed = std::uint64_t{1024} * kPagePixels;

// The most bytes an animation may take unless korvex-preview's command line
// allows more: some six times what the GIF of the default piece over 500
// points takes with photographs for pictures, far below what a script of a
// few thousand hand-made full-page copies would write.
constexpr std::uintmax_t kLargestAnimation = std::uintmax_t{64} << 20;

// The largest side of the block that shows one pixel: 8 x 8 makes 5120 x 3200.
constexpr int kLargestScale = 8;

// What a film hands its frames to: a movie being written, frame by frame.
// After the first, a frame holds only the rectangle that changed since the
// one before.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // The value of a see-through pixel on the pages while this is filmed.
  virtual mml::Pixel see_through() const = 0;
  // Fills `screen` with what a page of such values shows; a see-through
  // pixel that reaches the screen shows black.
  virtual void to_screen(std::span<const mml::Pixel> page, Screen& screen) const = 0;
  // Adds the screen `now`, which shows what `before` (the frame before)
  // showed everywhere outside `changed`; the first frame's `changed` is the
  // whole screen, and any other's may be empty. False, with `error`, when
  // the frame cannot be taken.
  virtual bool add_frame(const Screen& now, const Screen& before, const Area& changed,
                         std::string& error) = 0;
};

// The film of a script as it plays on pages that hold what the sink makes
// of the pictures. Playing stops at the first frame the sink cannot take, or
// once the frames change more than kMostFilmed pixels.
class Film {
 public:
  // The picture a G:Mu into `page` loads, in the sink's values; null leaves
  // the page as it is.
  using Load = std::function<const Picture*(int page)>;

  explicit Film(FrameSink& sink) : sink_(sink) {}
  Film(const Film&) = delete;
  Film& operator=(const Film&) = delete;

  // Plays `text` whole and films it; what playing it showed.
  Played play(std::string_view text, Load load);

  // The same in steps: start() readies `run` (its see-through value, its
  // loads, its displays) and films the screen before the first line;
  // hooks() are what a Playing on `run` is given; finish() films the end.
  void start(mml::Interpreter& run, Load load);
  PlayHooks hooks();
  void finish(const mml::Interpreter& run, const Played& played);

  int frames() const { return frames_; }
  // Whether filming stopped: the sink refused a frame or the frames changed
  // too many pixels.
  bool stopped() const { return !error_.empty() || overfilled_at_ != 0; }
  // Why the sink refused a frame, or empty.
  const std::string& error() const { return error_; }
  // The line whose frame the sink refused, or 0.
  int failed_line() const { return failed_line_; }
  // The line by which the frames changed more than kMostFilmed pixels, or 0.
  int overfilled_at() const { return overfilled_at_; }

 private:
  // Films the page `run` shows as the frame of `line`; with
  // `only_if_changed`, only when the screen changed since the frame before.
  void shoot(const mml::Interpreter& run, int line, bool only_if_changed);

  FrameSink& sink_;
  Load load_;
  std::string error_;
  int failed_line_ = 0;
  int overfilled_at_ = 0;
  int frames_ = 0;
  // Each page as the screen would show it, looked at again only after
  // something wrote to the page: a script may flip between two still pages
  // thousands of times.
  Screen looks_[kPageCount];
  bool written_[kPageCount] = {true, true, true};
  Screen shown_ = Screen(kPagePixels, 0);  // the screen of the frame before
  int shown_page_ = -1;  // the page it showed, when nothing has written to it since
  std::uint64_t filmed_ = 0;  // the pixels the frames changed
};

// --- GIF ------------------------------------------------------------------------

// A palette of at most 256 colours for a GIF and the way to it from a colour.
class Palette {
 public:
  // The colours that the pictures and black (the pages before any image,
  // and see-through pixels on screen) hold, exactly, when there are at most
  // 256 of them; otherwise a fixed cube of 6 x 7 x 6 levels of red, green and
  // blue. Black is always entry 0.
  explicit Palette(const std::vector<const Picture*>& pictures);
  bool exact() const { return exact_; }
  const std::vector<mml::Pixel>& colours() const { return colours_; }
  // The entry that shows `colour` (0x00RRGGBB), the nearest in the cube.
  uint8_t index_of(mml::Pixel colour) const;

 private:
  bool exact_ = false;
  std::vector<mml::Pixel> colours_;
};

// While a GIF is filmed, the pages hold palette entries; this value, no
// entry, is the see-through one, and shows as black, entry 0, when it
// reaches the screen.
constexpr mml::Pixel kGifSeeThrough = 256;

// What every GIF of the film holds, whoever writes its bytes: the colour
// map, the pages' values, and in each frame the rectangle, the see-through
// entry and every pixel's entry.
class GifColours {
 public:
  explicit GifColours(const Palette& palette);
  // The colour map: a power of two entries, the palette's colours and then
  // black; 2 to 256 of them.
  const std::vector<mml::Pixel>& map() const { return map_; }
  int bits() const;  // log2 of the map's size
  // `picture` as the pages hold it: palette entries, and kGifSeeThrough.
  void to_pages(Picture& picture) const;
  static void to_screen(std::span<const mml::Pixel> page, Screen& screen);
  // A GIF keeps hundredths of a second: `delay_ms` to the nearest.
  static int delay(int delay_ms) { return (delay_ms + 5) / 10; }

  // One frame: what it covers, and the entry that stands for "as before"
  // (-1: none, the pixels stored whole).
  struct Frame {
    Area area;
    int clear = -1;
  };
  // The frame of `now` after `before`, `changed` as a FrameSink is given it:
  // one pixel as it is when nothing changed (which keeps the frame and its
  // delay), and within the rectangle, after the first frame, a pixel that
  // the screen shows already left see-through, so that runs of them pack to
  // little.
  Frame frame(const Screen& now, const Screen& before, const Area& changed, bool first) const;
  // The entries of row `y` of `frame`, each pixel `scale` times, into `out`
  // (frame.area.width() * scale of them).
  static void row(const Frame& frame, const Screen& now, const Screen& before, int y, int scale,
                  uint8_t* out);

 private:
  Palette palette_;
  std::vector<mml::Pixel> map_;
  int spare_ = -1;  // an entry of the map that is no colour, or -1
};

// An animated GIF (GIF89a, played over and over) written into memory, its
// frames each `delay_ms` to the nearest hundredth of a second, of the screen
// blown up by `scale` (1 to kLargestScale), within `largest` bytes.
class GifWriter final : public FrameSink {
 public:
  GifWriter(const Palette& palette, int delay_ms, int scale, std::uintmax_t largest);

  const GifColours& colours() const { return colours_; }
  mml::Pixel see_through() const override { return kGifSeeThrough; }
  void to_screen(std::span<const mml::Pixel> page, Screen& screen) const override {
    GifColours::to_screen(page, screen);
  }
  bool add_frame(const Screen& now, const Screen& before, const Area& changed,
                 std::string& error) override;
  // Ends the GIF; false when it would be larger than its limit.
  bool finish();
  // Whether the GIF would grow beyond its limit; it then holds the frames
  // that fitted and takes no more.
  bool too_large() const { return too_large_; }
  // The bytes so far, never more than the limit: the whole GIF once finished.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The hundredths of a second each frame is shown.
  int delay() const { return delay_; }

 private:
  // Writes `count` entries as the LZW-packed data of an image.
  class Packer;
  bool fits(size_t more);

  const GifColours colours_;
  const int delay_, scale_;
  const std::uintmax_t largest_;
  bool first_ = true, too_large_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> row_;
};

}  // namespace playback
