// gif.cc -- the GIF of a film: the palette and what each frame holds.
#include <algorithm>
#include <bit>
#include <cstring>

#include "playback/film.h"

namespace playback {

namespace {

// The fixed palette for pictures of more than 256 colours: levels of red,
// green and blue, green finer because the eye is keenest there.
constexpr unsigned kRedLevels = 6, kGreenLevels = 7, kBlueLevels = 6;
static_assert(kRedLevels * kGreenLevels * kBlueLevels <= 256);

unsigned level_of(unsigned channel, unsigned levels) {
  return (channel * (levels - 1) + 127) / 255;  // nearest level
}
unsigned channel_of(unsigned level, unsigned levels) {
  return (level * 255 + (levels - 1) / 2) / (levels - 1);
}

size_t at_row(int y) { return static_cast<size_t>(y) * kPageWidth; }

}  // namespace

// --- The palette ----------------------------------------------------------------

Palette::Palette(const std::vector<const Picture*>& pictures) {
  // One bit per 24-bit colour: 2 MiB, and no hashing of 256000 pixels a picture.
  std::vector<uint64_t> seen((size_t{1} << 24) / 64, 0);
  size_t distinct = 0;
  auto note = [&](mml::Pixel colour) {
    uint64_t& word = seen[colour >> 6];
    const uint64_t bit = uint64_t{1} << (colour & 63);
    if ((word & bit) == 0) word |= bit, ++distinct;
  };
  note(0);  // black: the pages before any image, and see-through pixels on screen
  for (const Picture* picture : pictures)
    for (const mml::Pixel pixel : *picture)
      if (pixel != kSeeThroughPixel) note(pixel & 0xFFFFFF);

  if (distinct <= 256) {
    exact_ = true;
    for (size_t word = 0; word < seen.size(); ++word)
      for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1)
        colours_.push_back(
            static_cast<mml::Pixel>(word * 64 + static_cast<size_t>(std::countr_zero(bits))));
    return;  // sorted, so black, 0, comes first
  }
  for (unsigned r = 0; r < kRedLevels; ++r)
    for (unsigned g = 0; g < kGreenLevels; ++g)
      for (unsigned b = 0; b < kBlueLevels; ++b)
        colours_.push_back(rgb(channel_of(r, kRedLevels), channel_of(g, kGreenLevels),
                               channel_of(b, kBlueLevels)));
}

uint8_t Palette::index_of(mml::Pixel colour) const {
  colour &= 0xFFFFFF;
  if (exact_) {
    const auto found = std::lower_bound(colours_.begin(), colours_.end(), colour);
    if (found != colours_.end() && *found == colour)
      return static_cast<uint8_t>(found - colours_.begin());
    return 0;  // a colour no picture had: none is shown
  }
  const unsigned r = level_of(colour >> 16, kRedLevels);
  const unsigned g = level_of((colour >> 8) & 0xFF, kGreenLevels);
  const unsigned b = level_of(colour & 0xFF, kBlueLevels);
  return static_cast<uint8_t>((r * kGreenLevels + g) * kBlueLevels + b);
}

// --- What the frames hold -------------------------------------------------------

GifColours::GifColours(const Palette& palette) : palette_(palette) {
  // A colour map has a power of two entries; the rest stay black. One more
  // than the colours, where a map holds it, is the see-through entry of the
  // frames after the first, which no pixel of the screen uses.
  const std::vector<mml::Pixel>& colours = palette.colours();
  int size = 2;
  while (size < static_cast<int>(colours.size()) + 1 && size < 256) size *= 2;
  spare_ = static_cast<int>(colours.size()) < size ? static_cast<int>(colours.size()) : -1;
  map_.assign(static_cast<size_t>(size), 0);
  std::copy(colours.begin(), colours.end(), map_.begin());
}

int GifColours::bits() const { return std::countr_zero(map_.size()); }

void GifColours::to_pages(Picture& picture) const {
  for (mml::Pixel& pixel : picture)
    pixel = pixel == kSeeThroughPixel ? kGifSeeThrough : mml::Pixel{palette_.index_of(pixel)};
}

void GifColours::to_screen(std::span<const mml::Pixel> page, Screen& screen) {
  for (size_t n = 0; n < kPagePixels; ++n) screen[n] = page[n] > 255 ? 0 : page[n];
}

GifColours::Frame GifColours::frame(const Screen& now, const Screen& before, const Area& changed,
                                    bool first) const {
  Frame frame;
  // Nothing changed: one pixel as it is keeps the frame and its delay.
  frame.area = changed.empty() ? Area{0, 0, 0, 0} : changed;
  if (first) return frame;
  if (spare_ >= 0) {
    frame.clear = spare_;
    return frame;
  }
  // All 256 entries are colours: any that no changed pixel takes will do.
  bool taken[256] = {};
  const Area& area = frame.area;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x) {
      const size_t n = at_row(y) + static_cast<size_t>(x);
      if (now[n] != before[n]) taken[now[n] & 0xFF] = true;
    }
  for (int entry = 0; entry < 256; ++entry)
    if (!taken[entry]) {
      frame.clear = entry;
      return frame;
    }
  return frame;  // every colour changes somewhere: the frame is stored whole
}

void GifColours::row(const Frame& frame, const Screen& now, const Screen& before, int y, int scale,
                     uint8_t* out) {
  const size_t row = at_row(y);
  for (int x = frame.area.left; x <= frame.area.right; ++x) {
    const size_t n = row + static_cast<size_t>(x);
    const uint8_t entry = frame.clear >= 0 && now[n] == before[n]
                              ? static_cast<uint8_t>(frame.clear)
                              : static_cast<uint8_t>(now[n]);
    for (int copy = 0; copy < scale; ++copy) *out++ = entry;
  }
}

}  // namespace playback
