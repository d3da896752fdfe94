// webp.cc -- the lossless animated WebP: each frame the rectangle that
// changed, encoded by libwebp on its own, and the frames put together by
// libwebpmux.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "preview/preview.h"

namespace preview {

namespace {

// What the container adds to the frames: the file's own header (12 bytes),
// the VP8X chunk (18) and the ANIM chunk (14); and to each frame, its ANMF
// chunk's header and fields (24) in place of the file header of the still
// picture the encoder writes (12).
constexpr std::uintmax_t kContainerBytes = 12 + 18 + 14;
constexpr std::uintmax_t kFrameBytesBeyondStill = 24 - 12;

// A frame's time is 24 bits of milliseconds, some four and a half hours.
constexpr int kLongestFrame = (1 << 24) - 1;

// Effort 2 of 6, at the least quality (for lossless, the least search):
// measured on the default piece over 500 points, the greatest efforts make
// the file 2.5 % smaller in twice the time or more.
constexpr int kMethod = 2;
constexpr float kEffort = 0;

std::string encoder_error(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "the encoder failed (libwebp error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

// A lossless animated WebP, its frames each `delay_ms` milliseconds, the
// time kept exactly: a frame that shows nothing new lengthens the one before.
// The frames are kept in memory, within the limit, and the file is written
// whole when it closes.
class WebpMovie final : public Movie {
 public:
  WebpMovie() = default;
  ~WebpMovie() override;
  WebpMovie(const WebpMovie&) = delete;
  WebpMovie& operator=(const WebpMovie&) = delete;

  // Begins the file; `largest` is the most bytes the whole WebP may take,
  // `scale` (1 to 8) the side of the block that shows one pixel.
  bool open(const std::string& path, int delay_ms, int scale, std::uintmax_t largest,
            std::string& error);

  // The pages hold the pictures' own colours, and kSeeThroughPixel.
  void to_pages(Picture&) const override {}
  mml::Pixel see_through() const override { return playback::kSeeThroughPixel; }
  void to_screen(std::span<const mml::Pixel> page, Screen& screen) const override {
    for (size_t n = 0; n < kPagePixels; ++n) screen[n] = page[n] | 0xFF000000;
  }
  int frame_ms() const override { return delay_; }
  bool keeps_every_colour() const override { return true; }
  bool add_frame(const Screen& now, const Screen& before, const Area& changed,
                 std::string& error) override;
  bool close(std::string& error) override;
  void discard() override;
  std::uintmax_t bytes() const override { return bytes_; }
  bool too_large() const override { return too_large_; }

 private:
  // A frame encoded, waiting for the frames after it to settle its time.
  struct Frame {
    std::vector<uint8_t> bytes;  // a still WebP, as the encoder wrote it
    int x = 0, y = 0;            // on the canvas, both even
    int duration = 0;            // milliseconds
    bool first = false;
  };
  // Encodes argb_, `width` x `height` pixels, as the frame at (x, y).
  bool encode(int x, int y, int width, int height, std::string& error);
  // Hands the waiting frame, if any, to the container.
  bool put_waiting(std::string& error);
  std::string failure_text(const std::string& why) const;

  WebPMux* mux_ = nullptr;
  OutputFile file_;
  std::uintmax_t largest_ = 0, bytes_ = 0;
  bool too_large_ = false;
  bool first_ = true;
  int delay_ = 0;
  int scale_ = 1;
  std::optional<Frame> waiting_;
  std::vector<uint32_t> argb_;  // the frame's pixels as the encoder takes them
};

WebpMovie::~WebpMovie() { discard(); }

void WebpMovie::discard() {
  if (mux_ != nullptr) WebPMuxDelete(mux_);
  mux_ = nullptr;
  waiting_.reset();
  file_.abandon();
}

bool WebpMovie::open(const std::string& path, int delay_ms, int scale, std::uintmax_t largest,
                     std::string& error) {
  discard();
  if (!file_.open(path, error)) return false;
  mux_ = WebPMuxNew();
  // Black under the first frame, which covers the canvas anyway, and played
  // over and over, as a viewer of a short scene expects.
  const WebPMuxAnimParams params = {0xFF000000, 0};
  if (mux_ == nullptr || WebPMuxSetAnimationParams(mux_, &params) != WEBP_MUX_OK) {
    error = "cannot create " + path + ": out of memory";
    discard();
    return false;
  }
  largest_ = largest;
  bytes_ = kContainerBytes;
  too_large_ = false;
  first_ = true;
  delay_ = delay_ms;
  scale_ = scale;
  return true;
}

std::string WebpMovie::failure_text(const std::string& why) const {
  return file_.name() + ": cannot write the WebP: " + why;
}

bool WebpMovie::encode(int x, int y, int width, int height, std::string& error) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    error = failure_text("libwebp is not the version this program was built with");
    return false;
  }
  config.lossless = 1;
  config.method = kMethod;
  config.quality = kEffort;
  // The colour under a see-through pixel is never seen: the encoder may
  // choose what packs best.
  config.exact = 0;
  picture.use_argb = 1;
  picture.width = width;
  picture.height = height;
  picture.argb = argb_.data();
  picture.argb_stride = width;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &picture) != 0;
  Frame frame;
  if (encoded) {
    try {
      frame.bytes.assign(writer.mem, writer.mem + writer.size);
    } catch (const std::bad_alloc&) {
      WebPMemoryWriterClear(&writer);
      throw;
    }
  }
  WebPMemoryWriterClear(&writer);
  if (!encoded) {
    error = failure_text(encoder_error(picture.error_code));
    return false;
  }
  bytes_ += frame.bytes.size() + kFrameBytesBeyondStill;
  if (bytes_ > largest_) {
    too_large_ = true;
    error = file_.name() + ": the WebP would be larger than " + std::to_string(largest_ >> 20) +
            " MiB";
    return false;
  }
  frame.x = x, frame.y = y;
  frame.duration = delay_;
  frame.first = first_;
  waiting_ = std::move(frame);
  return true;
}

bool WebpMovie::put_waiting(std::string& error) {
  if (!waiting_) return true;
  WebPMuxFrameInfo info;
  std::memset(&info, 0, sizeof info);
  info.bitstream.bytes = waiting_->bytes.data();
  info.bitstream.size = waiting_->bytes.size();
  info.x_offset = waiting_->x;
  info.y_offset = waiting_->y;
  info.duration = waiting_->duration;
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method = WEBP_MUX_DISPOSE_NONE;  // the next frame draws over this one
  // After the first, a see-through pixel shows the frame before.
  info.blend_method = waiting_->first ? WEBP_MUX_NO_BLEND : WEBP_MUX_BLEND;
  const WebPMuxError pushed = WebPMuxPushFrame(mux_, &info, 1);
  waiting_.reset();
  if (pushed != WEBP_MUX_OK) {
    error = failure_text(pushed == WEBP_MUX_MEMORY_ERROR ? "out of memory"
                                                         : "libwebpmux refused a frame");
    return false;
  }
  return true;
}

bool WebpMovie::add_frame(const Screen& now, const Screen& before, const Area& changed,
                          std::string& error) {
  if (changed.empty() && !first_) {
    // The screen as it was: the frame before is shown that much longer, in
    // one piece up to the longest time a frame keeps, then in a frame of one
    // see-through pixel.
    if (waiting_->duration <= kLongestFrame - delay_) {
      waiting_->duration += delay_;
      return true;
    }
    if (!put_waiting(error)) return false;
    argb_.assign(1, 0);
    return encode(0, 0, 1, 1, error);
  }
  if (!put_waiting(error)) return false;

  // The rectangle blown up by the scale, its corner moved up and left to the
  // even place where a frame of a WebP must begin.
  const int scale = scale_;
  const int left = (changed.left * scale) & ~1, top = (changed.top * scale) & ~1;
  const int right = (changed.right + 1) * scale, bottom = (changed.bottom + 1) * scale;
  const int width = right - left, height = bottom - top;
  argb_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t* out = argb_.data();
  for (int y = top; y < bottom; ++y) {
    const size_t row = static_cast<size_t>(y / scale) * kPageWidth;
    if (y > top && y % scale != 0) {
      // The row above again, within one block.
      std::memcpy(out, out - width, static_cast<size_t>(width) * sizeof *out);
      out += width;
      continue;
    }
    for (int x = left; x < right; ++x) {
      const size_t n = row + static_cast<size_t>(x / scale);
      // A pixel that the screen shows already is left see-through, so that
      // the runs of them pack to little.
      *out++ = !first_ && now[n] == before[n] ? 0 : now[n];
    }
  }
  if (!encode(left, top, width, height, error)) return false;
  first_ = false;
  return true;
}

bool WebpMovie::close(std::string& error) {
  if (!put_waiting(error)) {
    discard();
    return false;
  }
  WebPData data;
  WebPDataInit(&data);
  const WebPMuxError assembled = WebPMuxAssemble(mux_, &data);
  WebPMuxDelete(mux_);
  mux_ = nullptr;
  if (assembled != WEBP_MUX_OK) {
    error = failure_text(assembled == WEBP_MUX_MEMORY_ERROR ? "out of memory"
                                                            : "libwebpmux cannot put it together");
    discard();
    return false;
  }
  bytes_ = data.size;
  bool written = false;
  if (bytes_ > largest_) {
    too_large_ = true;
    error = file_.name() + ": the WebP would be larger than " + std::to_string(largest_ >> 20) +
            " MiB";
  } else if (!file_.write(data.bytes, data.size)) {
    error = failure_text(failure_reason(file_.error_number()));
  } else {
    written = true;
  }
  WebPDataClear(&data);
  if (!written) {
    discard();
    return false;
  }
  return file_.commit(error);
}

}  // namespace

std::unique_ptr<Movie> open_webp(const std::string& path, int delay_ms, int scale,
                                 std::uintmax_t largest, std::string& error) {
  auto movie = std::make_unique<WebpMovie>();
  if (!movie->open(path, delay_ms, scale, largest, error)) return nullptr;
  return movie;
}

}  // namespace preview
