// gif.cc -- the palette of the animation and the GIF written with giflib, each
// frame only the rectangle that changed since the frame before.
#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "preview/preview.h"

namespace preview {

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

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

}  // namespace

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
      if (pixel != playback::kSeeThroughPixel) note(pixel & 0xFFFFFF);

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
        colours_.push_back(playback::rgb(channel_of(r, kRedLevels), channel_of(g, kGreenLevels),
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

namespace {

// While a GIF is filmed, the pages hold palette entries; this value, no
// entry, is the see-through one, and shows as black, entry 0, when it
// reaches the screen.
constexpr mml::Pixel kSeeThroughEntry = 256;

// An animated GIF, its frames each `delay` hundredths of a second.
class GifMovie final : public Movie {
 public:
  explicit GifMovie(const Palette& palette) : palette_(palette) {}
  ~GifMovie() override;
  GifMovie(const GifMovie&) = delete;
  GifMovie& operator=(const GifMovie&) = delete;

  // Begins the file; `largest` is the most bytes the whole GIF may take,
  // `scale` (1 to 8) the side of the block that shows one pixel.
  bool open(const std::string& path, int delay, int scale, std::uintmax_t largest,
            std::string& error);

  void to_pages(Picture& picture) const override {
    for (mml::Pixel& pixel : picture)
      pixel = pixel == playback::kSeeThroughPixel ? kSeeThroughEntry
                                                  : mml::Pixel{palette_.index_of(pixel)};
  }
  mml::Pixel see_through() const override { return kSeeThroughEntry; }
  void to_screen(std::span<const mml::Pixel> page, Screen& screen) const override {
    for (size_t n = 0; n < kPagePixels; ++n) screen[n] = page[n] > 255 ? 0 : page[n];
  }
  int frame_ms() const override { return delay_ * 10; }
  bool keeps_every_colour() const override { return false; }
  bool add_frame(const Screen& now, const Screen& before, const Area& changed,
                 std::string& error) override;
  bool close(std::string& error) override;
  void discard() override;
  std::uintmax_t bytes() const override { return file_.size(); }
  bool too_large() const override { return too_large_; }

 private:
  // giflib's way out for the bytes: through file_, within largest_.
  static int write_bytes(GifFileType* gif, const unsigned char* bytes, int size);
  std::string failure_text() const;  // why the last write failed
  // The entry that stands for "as before" in a frame covering `area`, one
  // that no pixel changing there takes; -1 when there is none.
  int see_through_entry(const Screen& now, const Screen& before, const Area& area) const;

  const Palette palette_;
  GifFileType* gif_ = nullptr;
  OutputFile file_;
  std::uintmax_t largest_ = 0;
  bool write_failed_ = false, too_large_ = false;
  bool first_ = true;
  int delay_ = 0;
  int scale_ = 1;
  int spare_ = -1;  // an entry of the colour map that is no colour, or -1
  std::vector<uint8_t> row_;
};

GifMovie::~GifMovie() { discard(); }

void GifMovie::discard() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  gif_ = nullptr;
  file_.abandon();
}

int GifMovie::write_bytes(GifFileType* gif, const unsigned char* bytes, int size) {
  GifMovie& movie = *static_cast<GifMovie*>(gif->UserData);
  const size_t count = static_cast<size_t>(size);
  if (movie.file_.size() + count > movie.largest_) {
    movie.too_large_ = true;
    return 0;
  }
  if (!movie.file_.write(bytes, count)) {
    movie.write_failed_ = true;
    return 0;
  }
  return size;
}

bool GifMovie::open(const std::string& path, int delay, int scale, std::uintmax_t largest,
                    std::string& error) {
  discard();
  if (!file_.open(path, error)) return false;
  largest_ = largest;
  write_failed_ = too_large_ = false;
  int code = 0;
  GifFileType* gif = EGifOpen(this, write_bytes, &code);
  if (gif == nullptr) {
    error = "cannot create " + path + ": " + gif_error(code);
    file_.abandon();
    return false;
  }
  gif_ = gif;
  delay_ = delay;
  scale_ = scale;
  first_ = true;
  row_.resize(static_cast<size_t>(kPageWidth * scale));

  // A colour map has a power of two entries; the rest stay black. One more
  // than the colours, where a map holds it, is the see-through entry of the
  // frames after the first, which no pixel of the screen uses.
  const std::vector<mml::Pixel>& colours = palette_.colours();
  int size = 2;
  while (size < static_cast<int>(colours.size()) + 1 && size < 256) size *= 2;
  spare_ = static_cast<int>(colours.size()) < size ? static_cast<int>(colours.size()) : -1;
  std::vector<GifColorType> entries(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (size_t n = 0; n < colours.size(); ++n)
    entries[n] = {static_cast<GifByteType>(colours[n] >> 16),
                  static_cast<GifByteType>(colours[n] >> 8), static_cast<GifByteType>(colours[n])};
  ColorMapObject* map = GifMakeMapObject(size, entries.data());
  EGifSetGifVersion(gif, true);  // GIF89a: frame delays
  const bool described =
      map != nullptr && EGifPutScreenDesc(gif, kPageWidth * scale, kPageHeight * scale,
                                          map->BitsPerPixel, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  // Played over and over, as a viewer of a short scene expects.
  static const GifByteType kLoop[] = {1, 0, 0};
  if (!described || EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif, 3, kLoop) != GIF_OK || EGifPutExtensionTrailer(gif) != GIF_OK) {
    error = failure_text();
    return false;
  }
  return true;
}

std::string GifMovie::failure_text() const {
  const std::string& path = file_.name();
  if (too_large_)
    return path + ": the GIF would be larger than " + std::to_string(largest_ >> 20) + " MiB";
  if (write_failed_)
    return path + ": cannot write the GIF: " + failure_reason(file_.error_number());
  return path + ": cannot write the GIF: " + gif_error(gif_ != nullptr ? gif_->Error : 0);
}

int GifMovie::see_through_entry(const Screen& now, const Screen& before, const Area& area) const {
  if (spare_ >= 0) return spare_;
  // All 256 entries are colours: any that no changed pixel takes will do.
  bool taken[256] = {};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x) {
      const size_t n = at_row(y) + static_cast<size_t>(x);
      if (now[n] != before[n]) taken[now[n] & 0xFF] = true;
    }
  for (int entry = 0; entry < 256; ++entry)
    if (!taken[entry]) return entry;
  return -1;  // every colour changes somewhere: the frame is stored whole
}

bool GifMovie::add_frame(const Screen& now, const Screen& before, const Area& changed,
                         std::string& error) {
  GifFileType* gif = gif_;
  // Nothing changed: one pixel as it is keeps the frame and its delay.
  const Area area = changed.empty() ? Area{0, 0, 0, 0} : changed;

  // Within the rectangle, a pixel that the screen shows already is left
  // see-through, so that the runs of them compress to little.
  const int clear = first_ ? -1 : see_through_entry(now, before, area);
  GraphicsControlBlock control;
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = delay_;
  control.TransparentColor = clear >= 0 ? clear : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  const int scale = scale_, width = area.width() * scale;
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
                GIF_OK &&
            EGifPutImageDesc(gif, area.left * scale, area.top * scale, width,
                             area.height() * scale, false, nullptr) == GIF_OK;
  // Each pixel a block of scale x scale: its entry that many times along the
  // row, and the row that many times down.
  for (int y = area.top; ok && y <= area.bottom; ++y) {
    const size_t row = at_row(y);
    uint8_t* out = row_.data();
    for (int x = area.left; x <= area.right; ++x) {
      const size_t n = row + static_cast<size_t>(x);
      const uint8_t entry =
          clear >= 0 && now[n] == before[n] ? static_cast<uint8_t>(clear)
                                            : static_cast<uint8_t>(now[n]);
      for (int copy = 0; copy < scale; ++copy) *out++ = entry;
    }
    for (int copy = 0; ok && copy < scale; ++copy)
      ok = EGifPutLine(gif, row_.data(), width) == GIF_OK;
  }
  if (!ok) {
    error = failure_text();
    return false;
  }
  first_ = false;
  return true;
}

bool GifMovie::close(std::string& error) {
  int code = 0;
  GifFileType* gif = gif_;
  gif_ = nullptr;
  // giflib does not say when the last bytes could not be written; the way
  // out keeps count.
  if (EGifCloseFile(gif, &code) != GIF_OK || write_failed_ || too_large_) {
    error = write_failed_ || too_large_
                ? failure_text()
                : file_.name() + ": cannot finish the GIF: " + gif_error(code);
    file_.abandon();
    return false;
  }
  return file_.commit(error);
}

}  // namespace

std::unique_ptr<Movie> open_gif(const std::string& path, const Palette& palette, int delay_ms,
                                int scale, std::uintmax_t largest, std::string& error) {
  auto movie = std::make_unique<GifMovie>(palette);
  // A GIF keeps hundredths of a second.
  if (!movie->open(path, (delay_ms + 5) / 10, scale, largest, error)) return nullptr;
  return movie;
}

}  // namespace preview
