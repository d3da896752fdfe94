// previews.cc -- the pictures, the decoders and the in-process run that the
// tests of korvex-preview share.
#include "previews.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "preview/preview.h"
#include "support.h"

namespace previews {

// Makes the pictures the tests feed in, decodes finished animations back into whole screens, and
// runs the preview with its output caught in memory. An image is one flat array indexed by y *
// kWidth + x, so the unscaled helpers here, such as this one and screen_difference, fit only 640 x
// 400 screens. The two decoders work out their own width from `scale` and return one Frame per
// picture shown. They report trouble through `error`, which they set but do not clear, so callers
// pass in an empty string.
Colour at(const Image& image, int x, int y) { return image[static_cast<size_t>(y * kWidth + x)]; }

std::string png_bytes(const Image& image, int width, int height) {
  std::vector<png_byte> rgba;
  for (const Colour& c : image)
    for (int v : {c.r, c.g, c.b, c.a}) rgba.push_back(static_cast<png_byte>(v));
  // Makes the buffer exactly width x height pixels whatever the image holds: missing pixels become
  // see-through black and surplus ones are cut, so libpng does not read past the end.
  rgba.resize(static_cast<size_t>(width) * height * 4);
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no memory given, libpng only reports the size needed; the second call does the writing.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  // The second call puts the number of bytes really written in `size`.
  bytes.resize(size);
  return bytes;
}

Image make_image(Colour (*colour)(int x, int y)) {
  Image image(kPixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image[static_cast<size_t>(y * kWidth + x)] = colour(x, y);
  return image;
}

Colour test_background(int x, int y) {
  // Integer division picks the block: (79,0) sums to 0 and takes the first tone, (80,0) sums to 1
  // and takes the second, (80,80) sums to 2 and takes the first again.
  return (x / 80 + y / 80) % 2 == 0 ? Colour{20, 40, 60} : Colour{30, 60, 90};
}
Colour test_piece(int x, int y) {
  if ((x + 2 * y) % 13 == 0) return {0, 0, 0, 0};
  // f stays within 0 to 99, so 2 * f is at most 198 and each channel fits a byte. At (8,4), f is 3
  // + 1 = 4 and the colour is 200,8,247.
  const int f = ((x / 8) * 3 + y / 4) % 100;
  return {200, 2 * f, 255 - 2 * f};
}

std::string noise_png(unsigned seed) {
  Image image(kPixels);
  unsigned state = seed;
  for (Colour& c : image) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same picture on every platform.
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 19, since the low bits of such a generator repeat after a few steps. The
    // level is a multiple of 16 from 0 to 240; 48 gives the colour 48,207,128.
    const int level = static_cast<int>((state >> 16) % 16) * 16;
    c = {level, 255 - level, 128};
  }
  return png_bytes(image);
}

// Draws the stored frames in turn onto one running screen and copies it into each Frame. A file
// that cannot be opened or read, or whose screen has the wrong size, gives no frames.
std::vector<Frame> decode_gif(const std::string& path, std::string& error, int scale) {
  std::vector<Frame> frames;
  const int width = kWidth * scale, height = kHeight * scale;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    error = "DGifOpenFileName: " + std::string(GifErrorString(code));
    return frames;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    error = "DGifSlurp: " + std::string(GifErrorString(gif->Error));
  } else if (gif->SWidth != width || gif->SHeight != height) {
    error = "screen " + std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight);
  } else {
    // Where no frame has drawn yet, a viewer shows nothing: black here.
    Image screen(static_cast<size_t>(width) * height, Colour{0, 0, 0});
    for (int n = 0; n < gif->ImageCount; ++n) {
      const SavedImage& image = gif->SavedImages[n];
      const GifImageDesc& d = image.ImageDesc;
      // A frame's own colour map takes precedence over the one for the whole file.
      const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
      Frame frame;
      frame.left = d.Left, frame.top = d.Top, frame.width = d.Width, frame.height = d.Height;
      GraphicsControlBlock control;
      // These values stand for a frame without a graphics control block; its `ms` then stays at
      // -1.
      control.DisposalMode = DISPOSAL_UNSPECIFIED;
      control.TransparentColor = NO_TRANSPARENT_COLOR;
      // GIF delays count hundredths of a second, so a delay of 7 becomes 70 ms.
      if (DGifSavedExtensionToGCB(gif, n, &control) == GIF_OK) frame.ms = control.DelayTime * 10;
      // Must come before the drawing, which indexes the map and the screen by these values.
      if (map == nullptr || d.Left + d.Width > width || d.Top + d.Height > height) {
        error = "frame " + std::to_string(n) + " has no colours or lies off the screen";
        break;
      }
      // The screen is copied only when this frame has to be undone afterwards; otherwise `before`
      // is empty and must not be indexed.
      const Image before = control.DisposalMode == DISPOSE_PREVIOUS ? screen : Image{};
      for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
          const int index = image.RasterBits[y * d.Width + x];
          if (index == control.TransparentColor) continue;  // the frame before shows through
          if (index >= map->ColorCount) {
            error = "frame " + std::to_string(n) + " uses colour " + std::to_string(index) +
                    " of a map of " + std::to_string(map->ColorCount);
            break;
          }
          const GifColorType& c = map->Colors[index];
          Colour& shown = screen[static_cast<size_t>((d.Top + y) * width + d.Left + x)];
          // Compared before the pixel is overwritten. The first frame is left out, as nothing was
          // shown before it.
          if (n > 0 && shown == Colour{c.Red, c.Green, c.Blue}) ++frame.stored_unchanged;
          shown = {c.Red, c.Green, c.Blue};
        }
      // Copied before disposal, which prepares the ground for the next frame and is not part of
      // what this one shows.
      frame.screen = screen;
      frames.push_back(std::move(frame));
      // What the next frame is drawn over.
      if (control.DisposalMode == DISPOSE_BACKGROUND || control.DisposalMode == DISPOSE_PREVIOUS)
        for (int y = d.Top; y < d.Top + d.Height; ++y)
          for (int x = d.Left; x < d.Left + d.Width; ++x) {
            const size_t at_pixel = static_cast<size_t>(y * width + x);
            screen[at_pixel] =
                control.DisposalMode == DISPOSE_PREVIOUS ? before[at_pixel] : Colour{0, 0, 0};
          }
    }
  }
  DGifCloseFile(gif, nullptr);
  return frames;
}

// Two readers go through the file in step: the animation decoder gives the whole canvas after each
// frame, the demuxer the rectangle that the frame stores.
std::vector<Frame> decode_webp(const std::string& path, std::string& error, int scale) {
  std::vector<Frame> frames;
  const std::string bytes = read_file(path);
  // Only points into `bytes`, which therefore has to outlive both the decoder and the demuxer.
  const WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  WebPDemuxer* demuxer = WebPDemux(&data);
  WebPAnimInfo info;
  const int width = kWidth * scale, height = kHeight * scale;
  // `info` is filled only when the last of these tests is reached and succeeds; the branches below
  // may then read it.
  if (decoder == nullptr || demuxer == nullptr || !WebPAnimDecoderGetInfo(decoder, &info)) {
    error = "not an animated WebP";
  } else if (static_cast<int>(info.canvas_width) != width ||
             static_cast<int>(info.canvas_height) != height) {
    error = "canvas " + std::to_string(info.canvas_width) + " x " +
            std::to_string(info.canvas_height);
  } else if (info.loop_count != 0 && info.frame_count > 1) {
    // (A WebP of one frame is a still picture, which libwebpmux makes of it.)
    error = "played " + std::to_string(info.loop_count) + " times, not over and over";
  }
  int shown_until = 0;
  Image screen;
  // Demuxer frames count from 1. Testing `error` first also keeps a null decoder out of the loop.
  for (int n = 1; error.empty() && WebPAnimDecoderHasMoreFrames(decoder); ++n) {
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    WebPIterator part;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp) ||
        !WebPDemuxGetFrame(demuxer, n, &part)) {
      error = "frame " + std::to_string(n) + " cannot be decoded";
      break;
    }
    Frame frame;
    frame.left = part.x_offset, frame.top = part.y_offset;
    frame.width = part.width, frame.height = part.height;
    // The decoder's timestamp is when a frame ends, so the time shown is the difference from the
    // last: ends at 100 and 250 give 100 ms and 150 ms.
    frame.ms = timestamp - shown_until;
    shown_until = timestamp;
    int part_width = 0, part_height = 0;
    uint8_t* pixels =
        WebPDecodeRGBA(part.fragment.bytes, part.fragment.size, &part_width, &part_height);
    // `screen` still holds the previous frame here, which is what the stored pixels are compared
    // with; at the first frame it is empty, hence n > 1.
    for (int y = 0; pixels != nullptr && n > 1 && y < part_height; ++y)
      for (int x = 0; x < part_width; ++x) {
        const uint8_t* p = pixels + 4 * (static_cast<size_t>(y) * part_width + x);
        const Colour c{p[0], p[1], p[2]};
        if (p[3] != 0 && p[3] != 255) error = "a stored pixel that is half see-through";
        if (p[3] == 255 && c == screen[static_cast<size_t>((part.y_offset + y) * width +
                                                           part.x_offset + x)])
          ++frame.stored_unchanged;
      }
    WebPFree(pixels);
    WebPDemuxReleaseIterator(&part);
    screen.assign(static_cast<size_t>(width) * height, Colour{});
    for (size_t at_pixel = 0; at_pixel < screen.size(); ++at_pixel) {
      // The decoder owns `rgba` and reuses it for the next frame, so the pixels are copied out.
      const uint8_t* p = rgba + 4 * at_pixel;
      screen[at_pixel] = {p[0], p[1], p[2], p[3]};
      if (p[3] != 255) error = "a pixel of the screen that is not opaque";
    }
    frame.screen = screen;
    frames.push_back(std::move(frame));
  }
  WebPDemuxDelete(demuxer);
  WebPAnimDecoderDelete(decoder);
  return frames;
}

bool same(const Image& a, const Image& b) {
  // The sizes are compared first so that memcmp stays inside both arrays; Colour has no padding,
  // so equal bytes mean equal pixels.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Colour)) == 0;
}

std::string screen_difference(const Image& want, const Image& got) {
  if (same(want, got)) return "";
  // Goes row by row from the top, so the pixel named is the first in reading order.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (!(at(want, x, y) == at(got, x, y))) {
        const Colour w = at(want, x, y), g = at(got, x, y);
        return "at (" + std::to_string(x) + "," + std::to_string(y) + ") expected " +
               std::to_string(w.r) + "," + std::to_string(w.g) + "," + std::to_string(w.b) +
               ", shows " + std::to_string(g.r) + "," + std::to_string(g.g) + "," +
               std::to_string(g.b);
      }
  return "";
}

Outcome preview(const std::vector<std::string>& args) {
  char* out_buffer = nullptr;
  char* err_buffer = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  Outcome outcome;
  outcome.status = preview::preview_main(args, out, err);
  // The buffers and sizes of memory streams are settled only by a flush or close, so both streams
  // are closed before the text is taken. The buffers then belong to the caller, who frees them.
  std::fclose(out);
  std::fclose(err);
  outcome.out.assign(out_buffer, out_size);
  outcome.err.assign(err_buffer, err_size);
  std::free(out_buffer);
  std::free(err_buffer);
  return outcome;
}

std::string default_script() {
  return dos(read_file(std::string(KORVEX_TEST_DATA) + "/default.mml.txt"));
}

}  // namespace previews
