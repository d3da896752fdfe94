// gif.cc -- the GIF written with giflib: what its frames hold is
// src/playback's (GifColours), each frame only the rectangle that changed
// since the frame before.
#include <gif_lib.h>

#include <memory>

#include "preview/preview.h"

namespace preview {

namespace {

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

// An animated GIF, its frames each `delay` hundredths of a second.
class GifMovie final : public Movie {
 public:
  explicit GifMovie(const Palette& palette) : colours_(palette) {}
  ~GifMovie() override;
  GifMovie(const GifMovie&) = delete;
  GifMovie& operator=(const GifMovie&) = delete;

  // Begins the file; `largest` is the most bytes the whole GIF may take,
  // `scale` (1 to 8) the side of the block that shows one pixel.
  bool open(const std::string& path, int delay, int scale, std::uintmax_t largest,
            std::string& error);

  void to_pages(Picture& picture) const override { colours_.to_pages(picture); }
  mml::Pixel see_through() const override { return playback::kGifSeeThrough; }
  void to_screen(std::span<const mml::Pixel> page, Screen& screen) const override {
    playback::GifColours::to_screen(page, screen);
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

  const playback::GifColours colours_;
  GifFileType* gif_ = nullptr;
  OutputFile file_;
  std::uintmax_t largest_ = 0;
  bool write_failed_ = false, too_large_ = false;
  bool first_ = true;
  int delay_ = 0;
  int scale_ = 1;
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

  const std::vector<mml::Pixel>& colours = colours_.map();
  const int size = static_cast<int>(colours.size());
  std::vector<GifColorType> entries(colours.size());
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

bool GifMovie::add_frame(const Screen& now, const Screen& before, const Area& changed,
                         std::string& error) {
  GifFileType* gif = gif_;
  const playback::GifColours::Frame frame = colours_.frame(now, before, changed, first_);
  const Area& area = frame.area;
  GraphicsControlBlock control;
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = delay_;
  control.TransparentColor = frame.clear >= 0 ? frame.clear : NO_TRANSPARENT_COLOR;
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
    playback::GifColours::row(frame, now, before, y, scale, row_.data());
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
  if (!movie->open(path, playback::GifColours::delay(delay_ms), scale, largest, error))
    return nullptr;
  return movie;
}

}  // namespace preview
