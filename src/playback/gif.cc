// gif.cc -- the GIF of a film: the palette, what each frame holds, and the
// file itself written into memory (GIF89a blocks, LZW-packed images), for a
// build that has no GIF library (the page).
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

// --- The file -------------------------------------------------------------------

namespace {

void put_byte(std::vector<uint8_t>& out, unsigned value) { out.push_back(static_cast<uint8_t>(value)); }
void put_word(std::vector<uint8_t>& out, unsigned value) {  // little-endian, as GIF keeps numbers
  put_byte(out, value & 0xFF);
  put_byte(out, (value >> 8) & 0xFF);
}

}  // namespace

// The LZW packing of an image's entries: codes of a growing width, from one
// more bit than the entries have, up to 12 bits, packed from the lowest bit
// up into sub-blocks of at most 255 bytes. The table starts again (a clear
// code) once it holds 4095 codes.
class GifWriter::Packer {
 public:
  Packer(std::vector<uint8_t>& out, int bits)
      : out_(out), least_bits_(std::max(bits, 2)), clear_(1 << least_bits_), end_(clear_ + 1) {
    put_byte(out_, static_cast<unsigned>(least_bits_));
    block_at_ = out_.size();
    put_byte(out_, 0);
    restart();
    put_code(clear_);
  }

  void add(const uint8_t* entries, size_t count) {
    size_t n = 0;
    if (current_ < 0 && count > 0) current_ = entries[n++];
    for (; n < count; ++n) {
      const unsigned entry = entries[n];
      const int found = find(static_cast<unsigned>(current_), entry);
      if (found >= 0) {
        current_ = found;
        continue;
      }
      put_code(current_);
      const int prefix = current_;
      current_ = static_cast<int>(entry);
      if (next_ >= kMostCodes) {
        put_code(clear_);
        restart();
      } else {
        insert(static_cast<unsigned>(prefix), entry, next_++);
      }
    }
  }

  // The last code, the end code, the bits left over, and the empty
  // sub-block that ends the data.
  void end() {
    if (current_ >= 0) put_code(current_);
    put_code(end_);
    while (bit_count_ > 0) {
      put_data(static_cast<uint8_t>(bit_buffer_ & 0xFF));
      bit_buffer_ >>= 8;
      bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0;
    }
    if (out_[block_at_] == 0) out_.pop_back();  // an empty block is the end, not data
    put_byte(out_, 0);
  }

 private:
  static constexpr int kMostCodes = 4095;
  static constexpr int kLongestCode = 12;
  // The table: for a code and the next entry, the code of the longer run.
  // Open addressing over twice the codes there can be; a slot belongs to
  // this table while it carries its generation, so starting again costs
  // nothing.
  static constexpr size_t kSlots = 8192;

  void restart() {
    next_ = end_ + 1;
    width_ = least_bits_ + 1;
    ++generation_;
  }
  static size_t slot_of(unsigned key) { return (key * 2654435761u >> 19) & (kSlots - 1); }
  int find(unsigned prefix, unsigned entry) const {
    const unsigned key = (prefix << 8) | entry;
    for (size_t slot = slot_of(key);; slot = (slot + 1) & (kSlots - 1)) {
      if (generations_[slot] != generation_) return -1;
      if (keys_[slot] == key) return codes_[slot];
    }
  }
  void insert(unsigned prefix, unsigned entry, int code) {
    const unsigned key = (prefix << 8) | entry;
    size_t slot = slot_of(key);
    while (generations_[slot] == generation_) slot = (slot + 1) & (kSlots - 1);
    generations_[slot] = generation_;
    keys_[slot] = key;
    codes_[slot] = static_cast<int16_t>(code);
  }

  void put_code(int code) {
    bit_buffer_ |= static_cast<uint32_t>(code) << bit_count_;
    bit_count_ += width_;
    while (bit_count_ >= 8) {
      put_data(static_cast<uint8_t>(bit_buffer_ & 0xFF));
      bit_buffer_ >>= 8;
      bit_count_ -= 8;
    }
    // The reader widens its codes as its table reaches the next power of
    // two, one code behind the writer.
    if (next_ >= (1 << width_) && width_ < kLongestCode) ++width_;
  }
  void put_data(uint8_t byte) {
    if (out_[block_at_] == 255) {
      block_at_ = out_.size();
      put_byte(out_, 0);
    }
    ++out_[block_at_];
    out_.push_back(byte);
  }

  std::vector<uint8_t>& out_;
  const int least_bits_, clear_, end_;
  int next_ = 0, width_ = 0;
  int current_ = -1;  // the code of the run so far, or -1 before the first entry
  size_t block_at_ = 0;  // the length byte of the sub-block being filled
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  uint32_t generation_ = 0;
  std::vector<uint32_t> generations_ = std::vector<uint32_t>(kSlots, 0);
  std::vector<uint32_t> keys_ = std::vector<uint32_t>(kSlots, 0);
  std::vector<int16_t> codes_ = std::vector<int16_t>(kSlots, 0);
};

GifWriter::GifWriter(const Palette& palette, int delay_ms, int scale, std::uintmax_t largest)
    : colours_(palette), delay_(GifColours::delay(delay_ms)), scale_(scale), largest_(largest) {
  row_.resize(static_cast<size_t>(kPageWidth * scale));
  std::vector<uint8_t>& out = bytes_;
  static const char kHeader[] = "GIF89a";  // GIF89a: frame delays
  out.insert(out.end(), kHeader, kHeader + 6);
  put_word(out, static_cast<unsigned>(kPageWidth * scale));
  put_word(out, static_cast<unsigned>(kPageHeight * scale));
  const unsigned bits = static_cast<unsigned>(colours_.bits());
  // A colour map of its own for the whole file, its colours as many bits
  // as its entries; background entry 0, square pixels.
  put_byte(out, 0x80 | ((bits - 1) << 4) | (bits - 1));
  put_byte(out, 0);
  put_byte(out, 0);
  for (const mml::Pixel colour : colours_.map()) {
    put_byte(out, (colour >> 16) & 0xFF);
    put_byte(out, (colour >> 8) & 0xFF);
    put_byte(out, colour & 0xFF);
  }
  // Played over and over, as a viewer of a short scene expects.
  static const uint8_t kLoop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2',
                                  '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), kLoop, kLoop + sizeof kLoop);
  too_large_ = out.size() > largest_;
}

bool GifWriter::fits(size_t more) {
  if (!too_large_ && bytes_.size() + more > largest_) too_large_ = true;
  return !too_large_;
}

bool GifWriter::add_frame(const Screen& now, const Screen& before, const Area& changed,
                          std::string& error) {
  if (too_large_) {
    error = "the GIF would be too large";
    return false;
  }
  const GifColours::Frame frame = colours_.frame(now, before, changed, first_);
  std::vector<uint8_t>& out = bytes_;
  const size_t frame_start = out.size();
  auto refuse = [&] {
    out.resize(frame_start);  // the frames that fitted
    error = "the GIF would be too large";
    return false;
  };
  // The frame's control: the next frame draws over this one, the delay, and
  // the see-through entry where there is one.
  const bool clear = frame.clear >= 0;
  put_byte(out, 0x21);
  put_byte(out, 0xF9);
  put_byte(out, 4);
  put_byte(out, (1 << 2) | (clear ? 1 : 0));
  put_word(out, static_cast<unsigned>(delay_));
  put_byte(out, clear ? static_cast<unsigned>(frame.clear) : 0xFF);
  put_byte(out, 0);
  // The image: where it lies, no colour map of its own, not interlaced.
  const Area& area = frame.area;
  const int scale = scale_, width = area.width() * scale;
  put_byte(out, 0x2C);
  put_word(out, static_cast<unsigned>(area.left * scale));
  put_word(out, static_cast<unsigned>(area.top * scale));
  put_word(out, static_cast<unsigned>(width));
  put_word(out, static_cast<unsigned>(area.height() * scale));
  put_byte(out, 0);
  Packer packer(out, colours_.bits());
  // Each pixel a block of scale x scale: its entry that many times along the
  // row, and the row that many times down.
  for (int y = area.top; y <= area.bottom; ++y) {
    GifColours::row(frame, now, before, y, scale, row_.data());
    for (int copy = 0; copy < scale; ++copy) packer.add(row_.data(), static_cast<size_t>(width));
    if (!fits(0)) return refuse();
  }
  packer.end();
  if (!fits(0)) return refuse();
  first_ = false;
  return true;
}

bool GifWriter::finish() {
  if (!fits(1)) return false;
  put_byte(bytes_, 0x3B);  // the trailer
  return true;
}

}  // namespace playback
