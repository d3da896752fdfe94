// preview_test.cc -- korvex-preview: the GIF and the WebP it writes, decoded
// again with giflib and libwebpdemux and compared with the screen the script
// must show; the check, over korvex's own scripts and over hand-broken ones;
// the bad inputs, and the hostile ones that must not cost it minutes.
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "playback/playback.h"
#include "preview/preview.h"
#include "scenes.h"
#include "support.h"

namespace {

constexpr int kWidth = 640, kHeight = 400;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// --- Pictures made and read here, apart from the preview's own code ----------

// Four bytes and trivial, so that the hundreds of whole screens a test holds
// stay small and are copied as bytes, in the unoptimised build of the
// sanitizers too. (Colour{} is see-through black.)
struct Colour {
  Colour() = default;
  constexpr Colour(int red, int green, int blue, int alpha = 255)
      : r(static_cast<uint8_t>(red)), g(static_cast<uint8_t>(green)),
        b(static_cast<uint8_t>(blue)), a(static_cast<uint8_t>(alpha)) {}
  uint8_t r, g, b, a;
  bool operator==(const Colour&) const = default;
};
static_assert(std::is_trivial_v<Colour> && sizeof(Colour) == 4);
using Image = std::vector<Colour>;  // row-major, X fastest

Colour at(const Image& image, int x, int y) { return image[static_cast<size_t>(y * kWidth + x)]; }

// A PNG written with libpng's own simplified writer.
std::string png_bytes(const Image& image, int width = kWidth, int height = kHeight) {
  std::vector<png_byte> rgba;
  for (const Colour& c : image)
    for (int v : {c.r, c.g, c.b, c.a}) rgba.push_back(static_cast<png_byte>(v));
  rgba.resize(static_cast<size_t>(width) * height * 4);
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

Image make_image(Colour (*colour)(int x, int y)) {
  Image image(kPixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image[static_cast<size_t>(y * kWidth + x)] = colour(x, y);
  return image;
}

// Few colours, so that the GIF keeps them exactly: a background of two tones
// in blocks of 80, and a piece sheet of 100 colours that change every 8
// columns and every 4 rows, with see-through pixels in a diagonal pattern.
Colour test_background(int x, int y) {
  return (x / 80 + y / 80) % 2 == 0 ? Colour{20, 40, 60} : Colour{30, 60, 90};
}
Colour test_piece(int x, int y) {
  if ((x + 2 * y) % 13 == 0) return {0, 0, 0, 0};
  const int f = ((x / 8) * 3 + y / 4) % 100;
  return {200, 2 * f, 255 - 2 * f};
}
bool see_through(Colour c) { return c.a == 0; }

// The background of another kind, for the options.
Colour other_background(int x, int y) { return {250, (x + y) % 2 == 0 ? 250 : 240, 10}; }
Colour other_piece(int, int y) { return {10, 250, y % 2 == 0 ? 250 : 200}; }

// A smooth picture of far more than 256 colours.
Colour gradient(int x, int y) { return {x * 255 / 639, y * 255 / 399, (x + y) % 256}; }

// --- The animations, decoded again ---------------------------------------------

struct Frame {
  Image screen;  // the whole screen after the frame is drawn, as large as the file's
  int left = 0, top = 0, width = 0, height = 0;  // what the frame stores
  int ms = -1;                                  // how long it is shown
  long stored_unchanged = 0;  // pixels stored, not see-through, that the screen showed already
};

// Every frame of the GIF drawn over the one before, as a viewer shows them;
// the GIF is 640 x 400 blown up by `scale`.
std::vector<Frame> decode_gif(const std::string& path, std::string& error, int scale = 1) {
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
      const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
      Frame frame;
      frame.left = d.Left, frame.top = d.Top, frame.width = d.Width, frame.height = d.Height;
      GraphicsControlBlock control;
      control.DisposalMode = DISPOSAL_UNSPECIFIED;
      control.TransparentColor = NO_TRANSPARENT_COLOR;
      if (DGifSavedExtensionToGCB(gif, n, &control) == GIF_OK) frame.ms = control.DelayTime * 10;
      if (map == nullptr || d.Left + d.Width > width || d.Top + d.Height > height) {
        error = "frame " + std::to_string(n) + " has no colours or lies off the screen";
        break;
      }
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
          if (n > 0 && shown == Colour{c.Red, c.Green, c.Blue}) ++frame.stored_unchanged;
          shown = {c.Red, c.Green, c.Blue};
        }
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

// Every frame of the WebP as libwebpdemux's animation decoder draws it, and
// each frame's own pixels decoded apart, to count those stored that the
// screen showed already; the WebP is 640 x 400 blown up by `scale`.
std::vector<Frame> decode_webp(const std::string& path, std::string& error, int scale = 1) {
  std::vector<Frame> frames;
  const std::string bytes = read_file(path);
  const WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  WebPDemuxer* demuxer = WebPDemux(&data);
  WebPAnimInfo info;
  const int width = kWidth * scale, height = kHeight * scale;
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
    frame.ms = timestamp - shown_until;
    shown_until = timestamp;
    int part_width = 0, part_height = 0;
    uint8_t* pixels =
        WebPDecodeRGBA(part.fragment.bytes, part.fragment.size, &part_width, &part_height);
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

// The screen shown at every tick of `tick_ms`, one frame after the other;
// error when a frame is not shown for a whole number of ticks.
std::vector<const Image*> every_tick(const std::vector<Frame>& frames, int tick_ms,
                                     std::string& error) {
  std::vector<const Image*> screens;
  for (size_t n = 0; n < frames.size(); ++n) {
    if (frames[n].ms <= 0 || frames[n].ms % tick_ms != 0) {
      error = "frame " + std::to_string(n) + " is shown " + std::to_string(frames[n].ms) + " ms";
      break;
    }
    screens.insert(screens.end(), static_cast<size_t>(frames[n].ms / tick_ms), &frames[n].screen);
  }
  return screens;
}

// The 640 x 400 screen that `scaled` shows blown up by `scale`; error when
// a block of scale x scale is not of one colour.
Image shrunk(const Image& scaled, int scale, std::string& error) {
  Image screen(kPixels);
  const size_t width = static_cast<size_t>(kWidth * scale);
  for (size_t y = 0; y < kHeight * static_cast<size_t>(scale); ++y)
    for (size_t x = 0; x < width; ++x) {
      const Colour c = scaled[y * width + x];
      Colour& small = screen[(y / scale) * kWidth + x / scale];
      if (x % scale == 0 && y % scale == 0)
        small = c;
      else if (!(c == small) && error.empty())
        error = "the block at (" + std::to_string(x / scale) + "," + std::to_string(y / scale) +
                ") is not of one colour";
    }
  return screen;
}

// Screens compare as bytes, which keeps the sanitizers' build quick.
bool same(const Image& a, const Image& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Colour)) == 0;
}

// Empty when the screens are equal; otherwise the first pixel that differs.
std::string screen_difference(const Image& want, const Image& got) {
  if (same(want, got)) return "";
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

// The background with the piece (0,0)-(319,199) of the sheet drawn see-through
// at (left, top), cut to the screen.
Image with_piece(Colour (*background)(int, int), Colour (*piece)(int, int), int left, int top) {
  Image screen(kPixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool over = x >= left && x < left + 320 && y >= top && y < top + 200;
      const Colour drawn = over ? piece(x - left, y - top) : Colour{0, 0, 0, 0};
      screen[static_cast<size_t>(y * kWidth + x)] =
          over && !see_through(drawn) ? drawn : background(x, y);
    }
  return screen;
}

// --- Running the preview in-process --------------------------------------------

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome preview(const std::vector<std::string>& args) {
  char* out_buffer = nullptr;
  char* err_buffer = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  Outcome outcome;
  outcome.status = preview::preview_main(args, out, err);
  std::fclose(out);
  std::fclose(err);
  outcome.out.assign(out_buffer, out_size);
  outcome.err.assign(err_buffer, err_size);
  std::free(out_buffer);
  std::free(err_buffer);
  return outcome;
}

// The preview run in a child process, after `setup` there, for a run that
// might wait for ever or that must meet a signal or a limit of the process:
// an alarm ends it after `seconds`. `status` is the exit status, or minus
// the signal that ended the child.
Outcome preview_in_child(const std::vector<std::string>& args,
                         const std::function<void()>& setup = {}, unsigned seconds = 20) {
  int pipe_fds[2];
  Outcome outcome;
  if (pipe(pipe_fds) != 0) {
    outcome.err = "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    alarm(seconds);
    if (setup) setup();
    const Outcome run = preview(args);
    // The messages go back through the pipe: the length of out, out, err.
    const std::string report = std::to_string(run.out.size()) + "\n" + run.out + run.err;
    for (size_t at = 0; at < report.size();) {
      const ssize_t put = write(pipe_fds[1], report.data() + at, report.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    _exit(run.status);
  }
  close(pipe_fds[1]);
  std::string report;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  const size_t newline = report.find('\n');
  if (newline != std::string::npos) {
    const size_t out_size = std::stoul(report.substr(0, newline));
    outcome.out = report.substr(newline + 1, out_size);
    outcome.err = report.substr(newline + 1 + out_size);
  }
  return outcome;
}

// The names in a folder, sorted.
std::string default_script() {
  return dos(read_file(std::string(KORVEX_TEST_DATA) + "/default.mml.txt"));
}

// The script with line `number` (from 1) replaced.
std::string with_line(const std::string& script, int number, const std::string& line) {
  std::string result;
  int n = 0;
  mml::for_each_line(script, [&](std::string_view text, int at_line) {
    n = at_line;
    result += at_line == number ? line + "\r" : std::string(text);
    result += '\n';
  });
  EXPECT_GE(n, number) << "the script is shorter";
  return result;
}

std::string notes_text(const playback::CheckResult& result) {
  std::string text;
  for (const playback::Note& note : result.played.notes.kept())
    text += "line " + std::to_string(note.line) + ": " + note.text + "\n";
  for (int page = 0; page < 2; ++page)
    if (!result.not_bare[page].empty())
      text += "end, page " + std::to_string(page) + ": " + result.not_bare[page] + "\n";
  return text;
}

// --- The animation ----------------------------------------------------------------

TEST(PreviewGif, DefaultSceneShowsThePieceAtTheSnappedPlacesFrameByFrame) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  // The names in other cases than the script's BACK.MU and PARTS.MU.
  write_file(dir.file("back.png"), png_bytes(make_image(test_background)));
  write_file(dir.file("Parts.PNG"), png_bytes(make_image(test_piece)));

  const Outcome run = preview({dir.file("SCENE1.mml")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string error;
  const std::vector<Frame> frames = decode_gif(dir.file("SCENE1.gif"), error);
  ASSERT_EQ(error, "");

  // One frame at the start, one after each of the 12 G:Display lines (the
  // prologue's and the eleven steps'), and one at the end, where the closing
  // section has put the background back on the displayed page.
  ASSERT_EQ(frames.size(), 14u);
  for (const Frame& frame : frames) EXPECT_EQ(frame.ms, 100);

  const Image black(kPixels, Colour{0, 0, 0});
  const Image bare = make_image(test_background);
  EXPECT_EQ(screen_difference(black, frames[0].screen), "") << "before the first line";
  EXPECT_EQ(screen_difference(bare, frames[1].screen), "") << "after the prologue";
  // The first points of the line, x snapped to the nearest multiple of 8:
  // (0,0), (63,39) at 64, (126,79) at 128.
  const std::pair<int, int> places[] = {{0, 0}, {64, 39}, {128, 79}};
  for (size_t step = 0; step < std::size(places); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const auto [left, top] = places[step];
    EXPECT_EQ(screen_difference(with_piece(test_background, test_piece, left, top),
                                frames[2 + step].screen),
              "");
    // Only what changed is stored: the piece's old and new places.
    const Frame& frame = frames[2 + step];
    const int old_left = step == 0 ? 0 : places[step - 1].first;
    const int old_top = step == 0 ? 0 : places[step - 1].second;
    EXPECT_GE(frame.left, std::min(left, old_left));
    EXPECT_GE(frame.top, std::min(top, old_top));
    EXPECT_LE(frame.left + frame.width, std::max(left, old_left) + 320);
    EXPECT_LE(frame.top + frame.height, std::max(top, old_top) + 200);
  }
  EXPECT_EQ(screen_difference(bare, frames.back().screen), "") << "after the last line";
}

TEST(PreviewGif, OptionsNameTheFileTheDelayAndThePictures) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  // Stand-ins beside the script, which the options must win over.
  write_file(dir.file("BACK.png"), png_bytes(make_image(test_background)));
  write_file(dir.file("PARTS.png"), png_bytes(make_image(test_piece)));
  write_file(dir.file("other-back.png"), png_bytes(make_image(other_background)));
  write_file(dir.file("other-parts.png"), png_bytes(make_image(other_piece)));

  const Outcome run = preview({"--delay", "40", "-o", dir.file("out.gif"),
                               "--background=" + dir.file("other-back.png"), "--pieces",
                               dir.file("other-parts.png"), dir.file("SCENE1.mml")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("SCENE1.gif")));
  std::string error;
  const std::vector<Frame> frames = decode_gif(dir.file("out.gif"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(frames.size(), 14u);
  for (const Frame& frame : frames) EXPECT_EQ(frame.ms, 40);
  EXPECT_EQ(screen_difference(with_piece(other_background, other_piece, 64, 39), frames[3].screen),
            "");
}

// Pictures of exactly 255 colours and black between them, so that the GIF's
// colour map has no entry to spare for the see-through pixels of a frame.
Colour crowded_background(int x, int y) { return {(x + 3 * y) % 255 + 1, 5, 7}; }
Colour crowded_piece(int x, int y) {
  if ((x + y) % 11 == 0) return {0, 0, 0, 0};
  return {(7 * x + y) % 255 + 1, 5, 7};
}

// The screens the pages show, played here on pages of the pictures' own
// colours (BACK.MU and PARTS.MU): before the first line, at every G:Display,
// and at the end when the screen changed after the last one. The page's
// player shows these frames.
std::vector<Image> screens_the_pages_show(const std::string& script, const Image& back,
                                          const Image& parts) {
  constexpr mml::Pixel kHole = 0xFF000000;
  auto pixel_of = [](Colour c) {
    return c.a == 0 ? kHole : static_cast<mml::Pixel>((c.r << 16) | (c.g << 8) | c.b);
  };
  std::vector<Image> screens;
  mml::Interpreter pages;
  pages.transparent = kHole;
  auto look = [&](const mml::Interpreter& self) {
    Image screen(kPixels);
    const std::span<const mml::Pixel> shown = self.pages.page(self.displayed);
    for (size_t n = 0; n < kPixels; ++n) {
      const mml::Pixel p = shown[n] == kHole ? 0 : shown[n];
      screen[n] = {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                   static_cast<int>(p & 0xFF)};
    }
    return screen;
  };
  pages.load_image = [&](mml::Interpreter& self, int page, std::string_view name, int) {
    const Image& from = name == "BACK.MU" ? back : parts;
    std::span<mml::Pixel> to = self.pages.page(page);
    for (size_t n = 0; n < kPixels; ++n) to[n] = pixel_of(from[n]);
  };
  pages.on_display = [&](const mml::Interpreter& self, int) { screens.push_back(look(self)); };
  screens.push_back(look(pages));
  pages.run_script(script);
  if (Image end = look(pages); !same(end, screens.back())) screens.push_back(std::move(end));
  return screens;
}

TEST(PreviewAnimation, EveryFrameShowsTheScreenThatThePagesShowAndStoresOnlyWhatChanged) {
  // Scenes of a few dozen steps, some 200 in all: every frame here is a
  // whole screen in memory, and is compared whole. The GIF and the WebP
  // each show the pages' screens, so they show the same as each other.
  std::vector<scenes::SceneSetup> candidates = scenes::chosen_scenes();
  for (unsigned seed = 1; seed <= 3; ++seed) candidates.push_back(scenes::random_scene(seed));
  std::vector<scenes::SceneSetup> chosen;
  size_t steps = 0;
  for (const scenes::SceneSetup& scene : candidates)
    if (scene.path.size() <= 60 && steps + scene.path.size() <= 200) {
      chosen.push_back(scene);
      steps += scene.path.size();
    }
  struct Pictures {
    const char* name;
    Colour (*background)(int, int);
    Colour (*piece)(int, int);
  };
  const Pictures kinds[] = {{"few colours", test_background, test_piece},
                            {"every entry a colour", crowded_background, crowded_piece}};
  for (const Pictures& kind : kinds) {
    const Image back = make_image(kind.background), parts = make_image(kind.piece);
    const std::string back_png = png_bytes(back), parts_png = png_bytes(parts);
    for (const scenes::SceneSetup& scene : chosen) {
      SCOPED_TRACE(std::string(kind.name) + ", " + scene.name);
      const std::string script = scenes::whole_script(scene);
      TempDir dir;
      write_file(dir.file("SCENE.mml"), script);
      write_file(dir.file("BACK.png"), back_png);
      write_file(dir.file("PARTS.png"), parts_png);
      const std::vector<Image> want = screens_the_pages_show(script, back, parts);

      const Outcome gif_run = preview({dir.file("SCENE.mml")});
      ASSERT_LE(gif_run.status, 1) << gif_run.err;
      std::string error;
      const std::vector<Frame> gif = decode_gif(dir.file("SCENE.gif"), error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(gif.size(), want.size());
      for (size_t n = 0; n < gif.size(); ++n) {
        EXPECT_EQ(screen_difference(want[n], gif[n].screen), "") << "GIF frame " << n;
        EXPECT_EQ(gif[n].stored_unchanged, 0) << "GIF frame " << n;
        if (HasFailure()) return;  // the first frame that fails is the one to look at
      }

      // The WebP shows the screen of every tick of 100 ms as the GIF does;
      // a frame that changes nothing lengthens the one before. (Its
      // colours are not a palette's, so one kind of picture will do.)
      if (kind.background != test_background) continue;
      const Outcome webp_run = preview({"-o", dir.file("SCENE.webp"), dir.file("SCENE.mml")});
      ASSERT_EQ(webp_run.status, gif_run.status) << webp_run.err;
      const std::vector<Frame> webp = decode_webp(dir.file("SCENE.webp"), error);
      ASSERT_EQ(error, "");
      const std::vector<const Image*> ticks = every_tick(webp, 100, error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(ticks.size(), want.size());
      for (size_t n = 0; n < ticks.size(); ++n) {
        EXPECT_EQ(screen_difference(want[n], *ticks[n]), "") << "WebP at " << n * 100 << " ms";
        if (HasFailure()) return;
      }
      for (size_t n = 0; n < webp.size(); ++n) {
        EXPECT_EQ(webp[n].stored_unchanged, 0) << "WebP frame " << n;
        if (HasFailure()) return;
      }
    }
  }
}

// The frames of the animation of `format` ("gif" or "webp") that the
// preview writes for `args` (its name appended), decoded at `scale`.
std::vector<Frame> frames_written(const TempDir& dir, const std::string& format,
                                  std::vector<std::string> args, int scale, std::string& error) {
  const std::string name = dir.file("out." + format);
  args.insert(args.begin(), {"-o", name});
  const Outcome run = preview(args);
  if (run.status != 0) {
    error = "status " + std::to_string(run.status) + ": " + run.err;
    return {};
  }
  return format == "gif" ? decode_gif(name, error, scale) : decode_webp(name, error, scale);
}

TEST(PreviewAnimation, ScaleShowsEveryPixelAsABlockOfItsOwnColour) {
  TempDir dir;
  // The background, the piece drawn at (64,39), and the piece drawn again at
  // (65,80), where the changed rectangle begins at an odd place.
  write_file(dir.file("MOVE.mml"),
             "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Transfer(1,0,0,639,399,0,0,0);\r\n"
             "G:Display(0);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n"
             "G:Transfer(2,0,0,319,199,0,64,39,64);\r\nG:Display(0);\r\n"
             "G:Transfer(2,0,0,319,199,0,65,80,64);\r\nG:Display(0);\r\n");
  write_file(dir.file("BACK.png"), png_bytes(make_image(test_background)));
  write_file(dir.file("PARTS.png"), png_bytes(make_image(test_piece)));
  for (const std::string format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    std::string error;
    const std::vector<Frame> plain = frames_written(dir, format, {dir.file("MOVE.mml")}, 1, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(plain.size(), 4u);
    // Where each frame's changes begin: the whole screen, then the piece.
    const std::pair<int, int> corners[] = {{0, 0}, {0, 0}, {64, 39}, {65, 80}};
    const std::vector<Frame> scaled =
        frames_written(dir, format, {"--scale", "3", dir.file("MOVE.mml")}, 3, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(scaled.size(), plain.size());
    for (size_t n = 0; n < plain.size(); ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      EXPECT_EQ(scaled[n].ms, plain[n].ms);
      const Image small = shrunk(scaled[n].screen, 3, error);
      EXPECT_EQ(error, "");
      EXPECT_EQ(screen_difference(plain[n].screen, small), "");
      // The same rectangle, three times as large; but a frame of a WebP
      // begins at an even place, so that one that changes from column 65
      // begins at 64 unscaled and at 194, not 195, when scaled.
      const int even = format == "webp" ? ~1 : ~0;
      EXPECT_EQ(plain[n].left, corners[n].first & even);
      EXPECT_EQ(plain[n].top, corners[n].second & even);
      EXPECT_EQ(scaled[n].left, (corners[n].first * 3) & even);
      EXPECT_EQ(scaled[n].top, (corners[n].second * 3) & even);
      EXPECT_EQ(scaled[n].left + scaled[n].width, (plain[n].left + plain[n].width) * 3);
      EXPECT_EQ(scaled[n].top + scaled[n].height, (plain[n].top + plain[n].height) * 3);
      if (HasFailure()) return;
    }
  }
  // The largest scale, on a screen that stays black: the file says how
  // large its screen is.
  write_file(dir.file("BLACK.mml"), "G:Display(0);\r\n");
  for (const std::string format : {"gif", "webp"}) {
    const Outcome run =
        preview({"--scale=8", "-o", dir.file("big." + format), dir.file("BLACK.mml")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("big." + format + ": 2 frames of 100 ms (the start, 1 page flip), "
                           "5120 x 3200, 1 colour"),
              std::string::npos)
        << run.out;
    int width = 0, height = 0;
    if (format == "gif") {
      int code = 0;
      GifFileType* gif = DGifOpenFileName(dir.file("big.gif").c_str(), &code);
      ASSERT_NE(gif, nullptr);
      width = gif->SWidth, height = gif->SHeight;
      DGifCloseFile(gif, nullptr);
    } else {
      const std::string bytes = read_file(dir.file("big.webp"));
      WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    }
    EXPECT_EQ(width, 5120) << format;
    EXPECT_EQ(height, 3200) << format;
  }
}

TEST(PreviewAnimation, TheWebpKeepsEachFrameToTheMillisecond) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  std::string error;
  // 45 ms: the GIF keeps 50, the WebP 45, the screens the same.
  const std::vector<Frame> gif =
      frames_written(dir, "gif", {"--delay", "45", dir.file("SCENE1.mml")}, 1, error);
  ASSERT_EQ(error, "");
  const std::vector<Frame> webp =
      frames_written(dir, "webp", {"--delay", "45", dir.file("SCENE1.mml")}, 1, error);
  ASSERT_EQ(error, "");
  const std::vector<const Image*> gif_ticks = every_tick(gif, 50, error);
  const std::vector<const Image*> webp_ticks = every_tick(webp, 45, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(gif_ticks.size(), 14u);
  ASSERT_EQ(webp_ticks.size(), 14u);
  for (size_t n = 0; n < gif_ticks.size(); ++n)
    EXPECT_EQ(screen_difference(*gif_ticks[n], *webp_ticks[n]), "") << "frame " << n;

  // The same screen shown again and again is one frame of the WebP, as long
  // as they all; past the 4.66 hours that a frame can last, two. Here the
  // start, then 29 flips to the same page of 655.35 s, 5.28 hours.
  std::string script = "G:Active(0);\r\nG:Mu(BACK.MU);\r\n";
  for (int n = 0; n < 29; ++n) script += "G:Display(0);\r\n";
  write_file(dir.file("STILL.mml"), script);
  const std::vector<Frame> still =
      frames_written(dir, "webp", {"--delay=655350", dir.file("STILL.mml")}, 1, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(still.size(), 3u);
  EXPECT_EQ(still[0].ms, 655350);
  EXPECT_EQ(still[1].ms + still[2].ms, 29 * 655350);
  EXPECT_LE(still[1].ms, (1 << 24) - 1);
  EXPECT_EQ(screen_difference(still[1].screen, still[2].screen), "");
  EXPECT_NE(screen_difference(still[1].screen, make_image([](int, int) { return Colour{0, 0, 0}; })),
            "")
      << "black, not the background";
}

TEST(PreviewGif, FullColourPicturesAreShownInNearbyColours) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  write_file(dir.file("BACK.png"), png_bytes(make_image(gradient)));
  const Outcome run = preview({dir.file("SCENE1.mml")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string error;
  const std::vector<Frame> frames = decode_gif(dir.file("SCENE1.gif"), error);
  ASSERT_EQ(error, "");
  ASSERT_GE(frames.size(), 2u);
  // Within half a step of a palette of 6 levels of red and blue and 7 of green.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Colour want = gradient(x, y), got = at(frames[1].screen, x, y);
      ASSERT_TRUE(std::abs(want.r - got.r) <= 26 && std::abs(want.g - got.g) <= 22 &&
                  std::abs(want.b - got.b) <= 26)
          << "at (" << x << "," << y << "): " << want.r << "," << want.g << "," << want.b
          << " shown as " << got.r << "," << got.g << "," << got.b;
    }
}

TEST(PreviewGif, PlaceholdersShowThePieceApartFromTheBackgroundAndPartFromPart) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  const Outcome run = preview({dir.file("SCENE1.mml")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("no BACK.png beside the script"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no PARTS.png beside the script"), std::string::npos) << run.out;
  std::string error;
  const std::vector<Frame> frames = decode_gif(dir.file("SCENE1.gif"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(frames.size(), 14u);

  // Step 0 draws the piece (0,0)-(319,199) at (0,0) over the bare background
  // of frame 1: outside it nothing changes; inside, almost every pixel does,
  // the rest being see-through, and the piece shows many colours.
  const Image& bare = frames[1].screen;
  const Image& drawn = frames[2].screen;
  long changed = 0, kept = 0;
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x < 320 && y < 200;
      const bool same = at(bare, x, y) == at(drawn, x, y);
      if (!inside) {
        ASSERT_TRUE(same) << "outside the piece at (" << x << "," << y << ")";
        continue;
      }
      same ? ++kept : ++changed;
      const Colour c = at(drawn, x, y);
      if (!same) colours.insert({c.r, c.g, c.b});
    }
  EXPECT_GT(changed, 320L * 200 * 9 / 10);
  EXPECT_GT(kept, 0) << "no see-through pixel in the piece";
  EXPECT_GE(colours.size(), 16u);
}

TEST(PreviewGif, StandInsAreFoundBesideTheScriptInAnyCase) {
  struct Row {
    const char* name;
    std::vector<std::string> files;  // a name ending in "/" is a folder
    const char* image;
    const char* found;  // "" for none
  };
  const Row rows[] = {
      {"the same case", {"BACK.png"}, "BACK.MU", "BACK.png"},
      {"another case", {"back.PNG"}, "BACK.MU", "back.PNG"},
      {"the exact case first", {"back.png", "BACK.png", "Back.png"}, "BACK.MU", "BACK.png"},
      {"no extension", {"BACK.png"}, "BACK", "BACK.png"},
      {"drive and folders", {"BACK.png"}, "A:\\PICS\\BACK.MU", "BACK.png"},
      {"two dots", {"BACK.1.png"}, "BACK.1.MU", "BACK.1.png"},
      {"no PNG of that name", {"BACK.MU", "BACK.jpg", "BACKS.png"}, "BACK.MU", ""},
      {"a folder of that name", {"BACK.png/"}, "BACK.MU", ""},
      {"an empty name", {"BACK.png", ".png"}, "", ""},
      {"only an extension", {".png"}, ".MU", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    for (const std::string& file : row.files)
      if (file.back() == '/')
        std::filesystem::create_directory(dir.file(file.substr(0, file.size() - 1)));
      else
        write_file(dir.file(file), "");
    const std::string found = preview::StandIns(dir.path()).find(row.image);
    EXPECT_EQ(found, *row.found == '\0' ? "" : dir.file(row.found));
  }
}

// --- The check --------------------------------------------------------------------

TEST(PreviewCheck, ScriptsOfKorvexAreCleanOverManyScenes) {
  std::vector<scenes::SceneSetup> all = scenes::chosen_scenes();
  for (unsigned seed = 1; seed <= 150; ++seed) all.push_back(scenes::random_scene(seed));
  for (const scenes::SceneSetup& s : all) {
    SCOPED_TRACE(s.name);
    const playback::CheckResult result = playback::check_script(scenes::whole_script(s));
    EXPECT_TRUE(result.clean()) << notes_text(result);
    if (HasFailure()) break;  // the first failing scene is the one to look at
  }
}

TEST(PreviewCheck, HandBrokenLineIsNamedByTheFirstProblem) {
  // Line numbers of the default scene's script (tests/data/default.mml.txt).
  struct Row {
    const char* name;
    int line;
    const char* replacement;
    int first_problem;  // the line of the first note; 0: no note, only the end
    const char* words;  // in that note, or in what the end says of the page
    int marked_page;    // the one page left with marks, or -1 when not looked at
  };
  const Row rows[] = {
      {"restore 8 pixels to the right", 39, "G:Transfer(2,320,200,639,399,1,8,0);", 39,
       "this restore does not bring back the background of page 1 at (8,0)-(327,199)", 1},
      {"restore from the other save area", 39, "G:Transfer(2,320,0,639,199,1,0,0);", 39,
       "this restore does not bring back the background of page 1 at (0,0)-(319,199)", -1},
      {"restore past the right edge", 39, "G:Transfer(2,320,200,639,399,1,400,0);", 39,
       "the transfer writes outside page 1: (400,0)-(719,199)", -1},
      {"save from the wrong place, restored two steps later", 34,
       "G:Transfer(0,72,39,391,238,2,320,0);", 45, "which line 34 wrote last", 0},
      {"draw without see-through, a restore of the piece", 28,
       "G:Transfer(2,0,0,319,199,1,0,0);", 28, "of PARTS.MU instead of (0,0) of BACK.MU", -1},
      // Without the restore the piece of step 0 stays on page 1, and step 4
      // puts back what step 2 saved from over it.
      {"restore left out", 39, "C:;", 51,
       "this restore does not bring back the background of page 1 at (128,79)-(447,278)", 1},
      {"closing restore onto page 0 left out", 94, "C:;", 0,
       "2952 pixels differ, within (568,359)-(639,399)", 0},
  };
  const std::string script = default_script();
  ASSERT_TRUE(playback::check_script(script).clean());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const playback::CheckResult result =
        playback::check_script(with_line(script, row.line, row.replacement));
    EXPECT_FALSE(result.clean());
    if (row.marked_page >= 0) {
      EXPECT_FALSE(result.not_bare[row.marked_page].empty()) << notes_text(result);
      EXPECT_TRUE(result.not_bare[1 - row.marked_page].empty()) << notes_text(result);
    }
    if (row.first_problem == 0) {
      EXPECT_TRUE(result.played.notes.kept().empty()) << notes_text(result);
      EXPECT_NE(result.not_bare[row.marked_page].find(row.words), std::string::npos)
          << notes_text(result);
      continue;
    }
    ASSERT_FALSE(result.played.notes.kept().empty()) << notes_text(result);
    const playback::Note& first = result.played.notes.kept().front();
    EXPECT_EQ(first.line, row.first_problem) << notes_text(result);
    EXPECT_NE(first.text.find(row.words), std::string::npos) << first.text;
  }
}

TEST(PreviewCheck, SaveAreasOnTopOfEachOtherSpoilTheFirstRestore) {
  // Both save areas entered by hand at (320,0): step 1 saves page 0 over
  // what step 0 saved from page 1, so step 2 puts page 0's background on
  // page 1.
  scenes::SceneSetup s = scenes::default_layout("save areas at the same place");
  s.save_x[0] = s.save_x[1] = 320;
  s.save_y[0] = s.save_y[1] = 0;
  scenes::append_line(s, scenes::point(0, 0), scenes::point(632, 399), 10);
  const std::string script = scenes::whole_script(s);
  int first_restore = 0;
  mml::for_each_line(script, [&](std::string_view line, int number) {
    const mml::Parsed parsed = mml::parse_line(line);
    if (first_restore == 0 && parsed.command.op == mml::Op::transfer &&
        parsed.command.args[0] == 2 && !parsed.command.see_through)
      first_restore = number;
  });
  ASSERT_NE(first_restore, 0);

  const playback::CheckResult result = playback::check_script(script);
  EXPECT_FALSE(result.clean());
  ASSERT_FALSE(result.played.notes.kept().empty());
  EXPECT_EQ(result.played.notes.kept().front().line, first_restore) << notes_text(result);
}

// --- The command line and its bad inputs --------------------------------------------

TEST(PreviewCommandLine, EveryBadInputGetsAMessageAndItsStatus) {
  // A short script that loads both images, to which each row adds a line.
  const std::string short_script =
      "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
      "G:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  const std::string good_png = png_bytes(make_image(test_background));
  Image small(320 * 200, Colour{1, 2, 3});
  const std::string small_png = png_bytes(small, 320, 200);

  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> args;  // "@" stands for the temporary folder
    int status;
    const char* message;  // in the standard output (status 0 or 1) or error (status 2)
    const char* written;  // the animation left in the folder, or ""
  };
  const Row rows[] = {
      {"missing script", {}, {"@/SCENE.mml"}, 2,
       "cannot read @/SCENE.mml: No such file or directory", ""},
      {"a folder as script", {}, {"@"}, 2, "@ is a folder, not a script", ""},
      {"empty file", {{"SCENE.mml", ""}}, {"@/SCENE.mml"}, 2,
       "@/SCENE.mml is not a script: it has no graphics line", ""},
      {"prose", {{"SCENE.mml", "Dear player,\r\nG is for graphics.\r\n"}}, {"@/SCENE.mml"}, 2,
       "is not a script", ""},
      {"a PNG named as script", {{"SCENE.mml", good_png}}, {"@/SCENE.mml"}, 2,
       "is not a script: it holds NUL bytes", ""},
      {"two arguments for one", {{"SCENE.mml", short_script + "G:Display(0,1);\r\n"}},
       {"@/SCENE.mml"}, 1, "SCENE.mml:7: G:Display takes 1 argument, not 2; the line is skipped",
       "SCENE.gif"},
      {"two arguments for one, checked", {{"SCENE.mml", short_script + "G:Display(0,1);\r\n"}},
       {"--check", "@/SCENE.mml"}, 1, "SCENE.mml:7: G:Display takes 1 argument, not 2", ""},
      {"a number beyond 16 bits",
       {{"SCENE.mml", short_script + "G:Transfer(1,0,0,99999,399,0,0,0);\n"}},
       {"@/SCENE.mml"}, 1, "SCENE.mml:7: argument 4 of G:Transfer is out of range: 99999",
       "SCENE.gif"},
      {"a transfer far off every page",
       {{"SCENE.mml", short_script + "G:Transfer(2,-32768,-32768,32767,32767,0,0,0);\n"}},
       {"--check", "@/SCENE.mml"}, 1,
       "SCENE.mml:7: the transfer reads outside page 2: (-32768,-32768)-(32767,32767)", ""},
      {"a rest without P: only warns", {{"SCENE.mml", short_script + "R8\r\n"}},
       {"--check", "@/SCENE.mml"}, 0, "SCENE.mml:7: warning: passed over", ""},
      {"a stand-in of another size", {{"SCENE.mml", short_script}, {"BACK.png", small_png}},
       {"@/SCENE.mml"}, 2, "SCENE.mml:2: @/BACK.png is 320 x 200 pixels; a page is 640 x 400",
       ""},
      {"a stand-in that is no PNG", {{"SCENE.mml", short_script}, {"PARTS.png", "GIF89a"}},
       {"@/SCENE.mml"}, 2, "SCENE.mml:6: @/PARTS.png is not a PNG file", ""},
      {"a PNG cut short", {{"SCENE.mml", short_script}, {"BACK.png", good_png.substr(0, 200)}},
       {"@/SCENE.mml"}, 2, "cannot read @/BACK.png as a PNG", ""},
      {"--background that is missing", {{"SCENE.mml", short_script}},
       {"--background", "@/none.png", "@/SCENE.mml"}, 2, "cannot read @/none.png", ""},
      {"--pieces of another size", {{"SCENE.mml", short_script}, {"p.png", small_png}},
       {"--pieces=@/p.png", "@/SCENE.mml"}, 2, "@/p.png is 320 x 200 pixels", ""},
      {"no script", {}, {}, 2, "no script named", ""},
      {"two scripts", {}, {"@/A.mml", "@/B.mml"}, 2, "one script at a time, not 2", ""},
      {"unknown option", {{"SCENE.mml", short_script}}, {"--fast", "@/SCENE.mml"}, 2,
       "unknown option --fast", ""},
      {"a delay that is no number", {{"SCENE.mml", short_script}},
       {"--delay", "fast", "@/SCENE.mml"}, 2,
       "--delay takes a whole number of milliseconds from 10 to 655350, not \"fast\"", ""},
      {"a delay too short", {{"SCENE.mml", short_script}}, {"--delay=5", "@/SCENE.mml"}, 2,
       "not \"5\"", ""},
      {"a delay too long", {{"SCENE.mml", short_script}}, {"--delay", "99999999", "@/SCENE.mml"},
       2, "not \"99999999\"", ""},
      {"a negative delay", {{"SCENE.mml", short_script}}, {"--delay", "-100", "@/SCENE.mml"}, 2,
       "not \"-100\"", ""},
      {"-o at the end", {{"SCENE.mml", short_script}}, {"@/SCENE.mml", "-o"}, 2,
       "-o needs a file name", ""},
      {"--check with a GIF option", {{"SCENE.mml", short_script}},
       {"--check", "-o", "@/x.gif", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"--check with a value", {{"SCENE.mml", short_script}}, {"--check=yes", "@/SCENE.mml"}, 2,
       "--check takes no value", ""},
      {"a GIF that cannot be created", {{"SCENE.mml", short_script}},
       {"-o", "@/no/such/folder/x.gif", "@/SCENE.mml"}, 2, "cannot create '@/no/such/folder/x.gif'",
       ""},
      {"a script named .gif", {{"SCENE.gif", short_script}}, {"@/SCENE.gif"}, 2,
       "would overwrite the script", "SCENE.gif"},  // the script, left as it was
      {"a GIF onto its own stand-in", {{"SCENE.mml", short_script}, {"BACK.png", good_png}},
       {"-o", "@/BACK.png", "@/SCENE.mml"}, 2, "would overwrite the picture @/BACK.png", ""},
      {"a GIF onto the --pieces picture", {{"SCENE.mml", short_script}, {"p.png", good_png}},
       {"-o", "@/p.png", "--pieces", "@/p.png", "@/SCENE.mml"}, 2,
       "would overwrite the picture @/p.png", ""},
      {"a clean check", {{"SCENE.mml", default_script()}}, {"--check", "@/SCENE.mml"}, 0,
       "SCENE.mml: 97 lines, 34 transfers (11 restores), 12 page flips: clean", ""},
      {"a GIF", {{"SCENE.mml", short_script}}, {"@/SCENE.mml"}, 0,
       "SCENE.gif: 2 frames of 100 ms", "SCENE.gif"},
      {"help", {}, {"--help", "--fast"}, 0, "Usage: korvex-preview [OPTION]... SCRIPT", ""},
      {"a device as script", {}, {"/dev/zero", "-o", "@/SCENE.gif"}, 2,
       "/dev/zero is not a script: it is larger than 32 MiB", ""},
      {"a device as --background", {{"SCENE.mml", short_script}},
       {"--background", "/dev/zero", "@/SCENE.mml"}, 2,
       "/dev/zero is not a PNG file: it is larger than 64 MiB", ""},
      {"a --max-size of 0", {{"SCENE.mml", short_script}}, {"--max-size", "0", "@/SCENE.mml"}, 2,
       "--max-size takes a whole number of mebibytes from 1 to 1048576, not \"0\"", ""},
      {"a --max-size beyond a tebibyte", {{"SCENE.mml", short_script}},
       {"--max-size=1048577", "@/SCENE.mml"}, 2, "not \"1048577\"", ""},
      {"--check with --max-size", {{"SCENE.mml", short_script}},
       {"--check", "--max-size", "10", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"a WebP", {{"SCENE.mml", short_script}}, {"-o", "@/SCENE.webp", "@/SCENE.mml"}, 0,
       "SCENE.webp: 2 frames of 100 ms", "SCENE.webp"},
      {"--format webp names the WebP", {{"SCENE.mml", short_script}},
       {"--format", "webp", "@/SCENE.mml"}, 0, "SCENE.webp: 2 frames of 100 ms", "SCENE.webp"},
      {"a WebP that cannot be created", {{"SCENE.mml", short_script}},
       {"-o", "@/no/such/folder/x.webp", "@/SCENE.mml"}, 2,
       "cannot create '@/no/such/folder/x.webp'", ""},
      {"a script named .webp", {{"SCENE.webp", short_script}}, {"--format=webp", "@/SCENE.webp"},
       2, "the WebP @/SCENE.webp would overwrite the script", "SCENE.webp"},
      {"a WebP onto its own stand-in", {{"SCENE.mml", short_script}, {"BACK.png", good_png}},
       {"--format", "webp", "-o", "@/BACK.png", "@/SCENE.mml"}, 2,
       "the WebP @/BACK.png would overwrite the picture @/BACK.png", ""},
      {"an unknown format", {{"SCENE.mml", short_script}}, {"--format", "png", "@/SCENE.mml"}, 2,
       "--format takes gif or webp, not \"png\"", ""},
      {"a format in capitals", {{"SCENE.mml", short_script}}, {"--format=WEBP", "@/SCENE.mml"},
       2, "not \"WEBP\"", ""},
      {"a scale of 0", {{"SCENE.mml", short_script}}, {"--scale", "0", "@/SCENE.mml"}, 2,
       "--scale takes a whole number from 1 to 8, not \"0\"", ""},
      {"a scale of 9", {{"SCENE.mml", short_script}}, {"--scale=9", "@/SCENE.mml"}, 2,
       "not \"9\"", ""},
      {"a scale of 2.5", {{"SCENE.mml", short_script}}, {"--scale", "2.5", "@/SCENE.mml"}, 2,
       "not \"2.5\"", ""},
      {"--scale at the end", {{"SCENE.mml", short_script}}, {"@/SCENE.mml", "--scale"}, 2,
       "--scale needs a number from 1 to 8", ""},
      {"--check with --format", {{"SCENE.mml", short_script}},
       {"--check", "--format", "webp", "@/SCENE.mml"}, 2, "do not go with it", ""},
      {"--check with --scale", {{"SCENE.mml", short_script}},
       {"--check", "--scale", "2", "@/SCENE.mml"}, 2, "do not go with it", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    auto in_dir = [&](std::string text) {
      for (size_t at_sign; (at_sign = text.find('@')) != std::string::npos;)
        text.replace(at_sign, 1, dir.path());
      return text;
    };
    for (const auto& [name, bytes] : row.files) write_file(dir.file(name), bytes);
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(in_dir(arg));
    const Outcome run = preview(args);
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    const std::string& said = row.status == 2 ? run.err : run.out;
    EXPECT_NE(said.find(in_dir(row.message)), std::string::npos)
        << "out:\n" << run.out << "err:\n" << run.err;
    for (const auto& [name, bytes] : row.files) EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
    // Nothing else is left behind, no temporary file least of all.
    std::set<std::string> expected_names;
    for (const auto& file : row.files) expected_names.insert(file.first);
    if (*row.written != '\0') expected_names.insert(row.written);
    const std::vector<std::string> names = names_in(dir.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
  }
}

// --- Files of every kind, and the GIF put in place whole ----------------------------

// A new GIF gets the usual mode under the umask; one that replaces an
// earlier GIF keeps that one's mode, as korvex's scripts do.
TEST(PreviewFiles, TheGifGetsTheUsualModeUnderTheUmaskOrKeepsTheEarlierOnes) {
  struct Row {
    mode_t umask;
    mode_t mode;
  };
  const Row rows[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}};
  for (const Row& row : rows) {
    SCOPED_TRACE("umask " + std::to_string(row.umask));
    TempDir dir;
    write_file(dir.file("SCENE1.mml"), default_script());
    const mode_t before = umask(row.umask);
    const Outcome made = preview({dir.file("SCENE1.mml")});
    struct stat status;
    ASSERT_EQ(stat(dir.file("SCENE1.gif").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, row.mode);
    chmod(dir.file("SCENE1.gif").c_str(), 0604);
    const Outcome again = preview({dir.file("SCENE1.mml")});
    umask(before);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(stat(dir.file("SCENE1.gif").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u) << "the earlier GIF's mode";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.gif", "SCENE1.mml"}));
  }
}

// A picture of noise as a PNG: copied whole onto the displayed page in
// turn with another, every frame changes nearly every pixel and compresses
// badly.
std::string noise_png(unsigned seed) {
  Image image(kPixels);
  unsigned state = seed;
  for (Colour& c : image) {
    state = state * 1103515245u + 12345u;
    const int level = static_cast<int>((state >> 16) % 16) * 16;
    c = {level, 255 - level, 128};
  }
  return png_bytes(image);
}

TEST(PreviewFiles, AnAnimationThatCannotBeFinishedLeavesTheEarlierOneAndNoTemporary) {
  // Two pictures of noise, copied whole onto the displayed page in turn:
  // every frame changes nearly every pixel and compresses badly, about
  // 150 KB a frame of the GIF and 130 KB of the WebP, some 1.7 MB in all.
  const std::string back = noise_png(1), parts = noise_png(2);
  std::string script =
      "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  for (int n = 0; n < 6; ++n)
    script += "G:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
              "G:Transfer(2,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n";
  const std::string earlier = "an animation, as an earlier run left it";

  // The child's files may take 64 KiB; a write beyond that fails, or sends
  // SIGXFSZ, which here stands for a kill in the middle of the writing.
  auto limit_file_size = [](void (*on_signal)(int)) {
    std::signal(SIGXFSZ, on_signal);
    const rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::function<void()> setup;  // in the child
    int status;                   // minus a signal that ends the run
    std::vector<std::string> message;
  };
  // "@" stands for the folder, "*" for the format's extension, "#" for its name.
  const Row rows[] = {
      // The line depends on how well the frames compress.
      {"larger than --max-size", {"--max-size", "1"}, {}, 2,
       {"@/SCENE.* would be larger than 1 MiB by line ",
        " of @/SCENE.mml; nothing is written (--max-size raises the limit)"}},
      {"the disk refuses a write", {}, [&] { limit_file_size(SIG_IGN); }, 2,
       {"@/SCENE.*: cannot write the #: File too large"}},
      {"killed while writing", {},
       [&] {
         remove_unfinished_output_on_signals(-1);
         limit_file_size([](int) { raise(SIGTERM); });
       },
       -SIGTERM, {}},
  };
  // Also under a name so long that a temporary named after it would pass
  // the system's 255 bytes.
  const std::string long_stem(244, 'L');
  for (const std::string format : {"gif", "webp"}) {
    for (const std::string& stem : {std::string("SCENE"), long_stem}) {
      const std::string name = stem + "." + format;
      for (const Row& row : rows) {
        SCOPED_TRACE(format + ", " + row.name + (stem == long_stem ? ", a long name" : ""));
        TempDir dir;
        write_file(dir.file("SCENE.mml"), script);
        write_file(dir.file("BACK.png"), back);
        write_file(dir.file("PARTS.png"), parts);
        write_file(dir.file(name), earlier);
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"-o", dir.file(name), dir.file("SCENE.mml")});
        const Outcome run = preview_in_child(args, row.setup);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        // The message, in pieces that follow each other.
        size_t from = 0;
        for (std::string piece : stem == long_stem ? std::vector<std::string>{} : row.message) {
          piece = replace_all(piece, "@", dir.path());
          piece = replace_all(piece, "*", format);
          piece = replace_all(piece, "#", format == "gif" ? "GIF" : "WebP");
          from = run.err.find(piece, from);
          EXPECT_NE(from, std::string::npos) << piece << "\nin: " << run.err;
        }
        EXPECT_EQ(read_file(dir.file(name)), earlier);
        const std::vector<std::string> names = names_in(dir.path());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"BACK.png", "PARTS.png", name, "SCENE.mml"}));
      }
      // Within the limit, the same script makes its animation: the start and
      // 12 flips.
      TempDir dir;
      write_file(dir.file("SCENE.mml"), script);
      write_file(dir.file("BACK.png"), back);
      write_file(dir.file("PARTS.png"), parts);
      const Outcome run =
          preview({"--max-size", "20", "-o", dir.file(name), dir.file("SCENE.mml")});
      EXPECT_EQ(run.status, 0) << run.err;
      std::string error;
      const std::vector<Frame> frames = format == "gif" ? decode_gif(dir.file(name), error)
                                                        : decode_webp(dir.file(name), error);
      EXPECT_EQ(frames.size(), 13u) << error;
    }
  }
}

TEST(PreviewFiles, TheAnimationGoesWhereItsNameLeads) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  ASSERT_EQ(preview({dir.file("SCENE1.mml")}).status, 0);
  const std::string gif = read_file(dir.file("SCENE1.gif"));

  // A link to a GIF stays a link; the GIF it leads to is replaced.
  write_file(dir.file("real.gif"), "an earlier GIF");
  std::filesystem::create_symlink("real.gif", dir.file("link.gif"));
  Outcome run = preview({"-o", dir.file("link.gif"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gif")));
  EXPECT_EQ(read_file(dir.file("real.gif")), gif);

  // A device is written in place and left there.
  run = preview({"-o", "/dev/null", dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/dev/null: 14 frames of 100 ms"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(std::to_string(gif.size()) + " bytes"), std::string::npos) << run.out;

  // The name says WebP in any case of letters; --format says it where the
  // name cannot, and wins where the two differ.
  struct Named {
    std::vector<std::string> options;
    const char* name;
    const char* begins;  // the file's first bytes
  };
  const Named named[] = {{{}, "anim.WEBP", "RIFF"},
                         {{"--format", "webp"}, "anim.img", "RIFF"},
                         {{"--format=gif"}, "anim.webp", "GIF89a"}};
  for (const Named& row : named) {
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"-o", dir.file(row.name), dir.file("SCENE1.mml")});
    run = preview(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(dir.file(row.name)).starts_with(row.begins)) << row.name;
    std::filesystem::remove(dir.file(row.name));
  }
  run = preview({"--format", "webp", "-o", "/dev/null", dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/dev/null: 14 frames of 100 ms"), std::string::npos) << run.out;

  // A FIFO that nothing reads is refused at once, not waited on.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  run = preview_in_child({"-o", dir.file("fifo"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot create '" + dir.file("fifo") + "': it is a FIFO that nothing reads"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.gif", "SCENE1.mml", "fifo",
                                                            "link.gif", "real.gif"}));
}

TEST(PreviewFiles, PipesAreReadToTheirEndAndAFifoWithoutWriterIsNotWaitedOn) {
  TempDir dir;
  const std::string script = default_script();
  // A pipe that a program has written and closed, as a shell's <(...) gives.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  close(pipe_fds[1]);
  Outcome run = preview({"--check", "/dev/fd/" + std::to_string(pipe_fds[0])});
  close(pipe_fds[0]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("97 lines, 34 transfers (11 restores), 12 page flips: clean"),
            std::string::npos)
      << run.out;

  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  run = preview_in_child({"--check", dir.file("fifo")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(dir.file("fifo") + " is not a script"), std::string::npos) << run.err;
  write_file(dir.file("SCENE1.mml"), script);
  run = preview_in_child({"--pieces", dir.file("fifo"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(dir.file("fifo") + " is not a PNG file"), std::string::npos) << run.err;
}

TEST(PreviewFiles, AScriptFromAPipeNeedsANameForItsAnimation) {
  TempDir dir;
  const std::string script = default_script();
  for (const std::string format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    // Without -o there is nothing to name the animation after; with it, the
    // pipe is read and the animation written.
    for (const bool named : {false, true}) {
      int pipe_fds[2];
      ASSERT_EQ(pipe(pipe_fds), 0);
      ASSERT_EQ(write(pipe_fds[1], script.data(), script.size()),
                static_cast<ssize_t>(script.size()));
      close(pipe_fds[1]);
      const std::string pipe_name = "/dev/fd/" + std::to_string(pipe_fds[0]);
      std::vector<std::string> args = {"--format", format};
      if (named) args.insert(args.end(), {"-o", dir.file("SCENE1." + format)});
      args.push_back(pipe_name);
      const Outcome run = preview(args);
      close(pipe_fds[0]);
      if (named) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("SCENE1." + format)));
      } else {
        const std::string name = format == "gif" ? "GIF" : "WebP";
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("korvex-preview: " + pipe_name + " is no file that the " + name +
                               " can be named after; name the " + name + " with -o"),
                  std::string::npos)
            << run.err;
      }
    }
  }
}

// --- Hostile scripts and pictures: bounded in time and memory --------------------

// The bounds of time below hold for a release build; the sanitizers' build,
// unoptimised and checking every access, is given four times as long, which
// the behaviour each bound rules out still takes far longer than.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 4;
#else
constexpr double kSlowdown = 1;
#endif

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How many lines of `text` begin with `prefix` and a digit.
size_t lines_beginning(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, prefix.size(), prefix) == 0 && at + prefix.size() < end &&
        std::isdigit(static_cast<unsigned char>(text[at + prefix.size()])))
      ++count;
    at = end + 1;
  }
  return count;
}

TEST(PreviewBounds, TheFirstHundredNotesAreListedAndTheRestCounted) {
  // 150 transfers that write off page 0, then 200,000 lines of no kind.
  std::string script = "G:Display(0);\r\n";
  for (int n = 0; n < 150; ++n) script += "G:Transfer(0,0,0,639,399,0,700,0);\r\n";
  for (int n = 0; n < 200000; ++n) script += "x\n";
  TempDir dir;
  write_file(dir.file("SCENE.mml"), script);
  const std::string unlisted =
      dir.file("SCENE.mml") + ": 50 more problems and 200000 more warnings are not listed\n";
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "--check" : "GIF");
    const Outcome run = check ? preview({"--check", dir.file("SCENE.mml")})
                              : preview({dir.file("SCENE.mml")});
    EXPECT_EQ(run.status, 1) << run.err;
    // Lines 2 to 101, each "SCENE.mml:LINE: ...", then the count.
    EXPECT_EQ(lines_beginning(run.out, dir.file("SCENE.mml") + ":"), 100u);
    EXPECT_NE(run.out.find(dir.file("SCENE.mml") + ":101: the transfer writes outside page 0"),
              std::string::npos);
    EXPECT_EQ(run.out.find(dir.file("SCENE.mml") + ":102:"), std::string::npos);
    EXPECT_NE(run.out.find(unlisted), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_LT(run.out.size(), 30000u);
    if (check)
      EXPECT_NE(run.out.find("not clean, 150 problems"), std::string::npos);
    else
      EXPECT_NE(run.err.find("SCENE.mml has 150 problems, the first 100 listed above"),
                std::string::npos)
          << run.err;
  }
}

TEST(PreviewBounds, AScriptThatAsksForTooMuchWorkStopsAtTheLineThatPassesIt) {
  // Each G:Display counts a whole page of work, though a flip to the page
  // on screen costs little: 16384 of them may be played, not one more.
  auto flips = [](int count) {
    std::string script = "G:Active(1);\r\n";
    for (int n = 0; n < count; ++n) script += "G:Display(0);\r\n";
    return script;
  };
  TempDir dir;
  write_file(dir.file("MOST.mml"), flips(16384));
  write_file(dir.file("MORE.mml"), flips(16385));
  Outcome run = preview({"--check", dir.file("MOST.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("16385 lines, 0 transfers (0 restores), 16384 page flips"),
            std::string::npos)
      << run.out.substr(0, 2000);
  const std::string stopped = "MORE.mml: by line 16386 the script asks for more than 16384 whole "
                              "pages' worth of copies, loads and page flips, far more than any "
                              "animation needs; ";
  run = preview({"--check", dir.file("MORE.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(stopped + "it is not checked"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  run = preview({"-o", dir.file("MORE.gif"), dir.file("MORE.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(stopped + "nothing is written"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("MORE.gif")));
}

TEST(PreviewBounds, AnAnimationThatChangesTooMuchOfTheScreenStopsAtTheLineThatPassesIt) {
  // The placeholders of the background and the pieces on pages 0 and 1,
  // shown in turn: each frame changes the whole screen, as the start does.
  // The frames of lines 6 to 1028 bring the changes to 1024 screens.
  std::string script = "G:Active(0);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n"
                       "G:Transfer(2,0,0,639,399,1,0,0,64);\r\n";
  for (int n = 0; n < 520; ++n) script += "G:Display(0);\r\nG:Display(1);\r\n";
  TempDir dir;
  write_file(dir.file("FLIPS.mml"), script);
  const Outcome run = preview({dir.file("FLIPS.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("FLIPS.mml: by line 1029 the animation changes more than 1024 whole "
                         "screens' worth of pixels, twice what the largest scene of korvex "
                         "changes; nothing is written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"FLIPS.mml"});
}

TEST(PreviewBounds, TheMaxSizeStopsThePlayingAtTheLineThatPassesIt) {
  // Two pictures of noise shown in turn 30,000 times: the GIF passes 1 MiB
  // at the 8th frame, and the 119,986 lines after it are not played.
  std::string script = "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  for (int n = 0; n < 30000; ++n)
    script += "G:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
              "G:Transfer(2,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n";
  TempDir dir;
  write_file(dir.file("SCENE.mml"), script);
  write_file(dir.file("BACK.png"), noise_png(1));
  write_file(dir.file("PARTS.png"), noise_png(2));
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = preview({"--max-size", "1", dir.file("SCENE.mml")});
  const double seconds = seconds_since(start);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("SCENE.gif would be larger than 1 MiB by line 18 of"), std::string::npos)
      << run.err;
  // Played to its end, the script takes some 4 seconds here.
  EXPECT_LT(seconds, 1.5 * kSlowdown);
}

TEST(PreviewBounds, StandInsAreLookedUpInAFolderListedOnce) {
  // 20,000 files beside the script, and 400 G:Mu lines of two names in turn.
  TempDir dir;
  for (int n = 0; n < 20000; ++n) {
    const std::string name = std::to_string(n) + ".png";
    const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  write_file(dir.file("A.png"), png_bytes(make_image(test_background)));
  write_file(dir.file("b.PNG"), png_bytes(make_image(test_piece)));
  std::string script = "G:Active(1);\r\n";
  for (int n = 0; n < 200; ++n) script += "G:Mu(A.MU);\r\nG:Mu(B.MU);\r\n";
  script += "G:Display(1);\r\n";
  write_file(dir.file("SCENE.mml"), script);
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
  const double seconds = seconds_since(start);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("SCENE.mml:101: G:Mu(B.MU) into page 1: " + dir.file("b.PNG")),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("SCENE.mml: 300 more G:Mu lines are not listed"), std::string::npos);
  // The folder listed for every line takes some 3 seconds here.
  EXPECT_LT(seconds, 1.5 * kSlowdown);
}

// A PNG of 640 x 400 pixels of colour type `colour_type` (0, 2, 3, 4 or 6),
// its rows all zeros, and `tail` zeros more in its data; written here with
// zlib, as libpng writes no data past the image.
std::string png_with_tail(int colour_type, int depth, bool interlaced, size_t tail) {
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const size_t bits = static_cast<size_t>(channels[colour_type] * depth);
  // The rows of each pass, counted pixel by pixel, with a filter byte each.
  size_t raw = 0;
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const int pass_count = interlaced ? 7 : 1;
  const int whole[4] = {0, 0, 1, 1};
  for (int pass = 0; pass < pass_count; ++pass) {
    const int* p = interlaced ? passes[pass] : whole;
    size_t width = 0, height = 0;
    for (int x = p[0]; x < kWidth; x += p[2]) ++width;
    for (int y = p[1]; y < kHeight; y += p[3]) ++height;
    if (width > 0) raw += height * (1 + (width * bits + 7) / 8);
  }
  std::string data(raw + tail, '\0');
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      9),
            Z_OK);
  packed.resize(size);
  auto chunk = [](const std::string& type, const std::string& body) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
      out += static_cast<char>((body.size() >> shift) & 0xFF);
    const std::string typed = type + body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                            static_cast<uInt>(typed.size()));
    out += typed;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
    return out;
  };
  const std::string header = {0, 0, 2, static_cast<char>(0x80), 0, 0, 1, static_cast<char>(0x90),
                              static_cast<char>(depth), static_cast<char>(colour_type), 0, 0,
                              static_cast<char>(interlaced ? 1 : 0)};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  if (colour_type == 3) png += chunk("PLTE", std::string(3, '\x40'));
  return png + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(PreviewBounds, APngWhoseDataRunsFarPastTheImageIsRefused) {
  // Data up to twice what the rows take is read; more is refused before
  // libpng spends its time on it.
  struct Row {
    const char* name;
    int colour_type, depth;
    bool interlaced;
    size_t raw;   // the bytes of its rows
    size_t tail;  // zeros after them
    bool read;
  };
  const Row rows[] = {
      {"colours, none past", 2, 8, false, 768400, 0, true},
      {"colours, as much again past", 2, 8, false, 768400, 768400, true},
      {"colours, a byte more", 2, 8, false, 768400, 768401, false},
      {"16 MiB of zeros past", 2, 8, false, 768400, 16u << 20, false},
      {"interlaced, 16-bit with alpha, as much again past", 6, 16, true, 0, 0, true},
      {"interlaced, 16-bit with alpha, a byte more", 6, 16, true, 0, 1, false},
      {"a palette of 1 bit, as much again past", 3, 1, false, 32400, 32400, true},
      {"a palette of 1 bit, a byte more", 3, 1, false, 32400, 32401, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir.file("SCENE.mml"), default_script());
    size_t tail = row.tail;
    if (row.raw == 0) {
      // As much again as the rows of the interlaced image take, counted
      // from the file without a tail.
      const std::string bare = png_with_tail(row.colour_type, row.depth, true, 0);
      uLongf raw = 1 << 23;
      std::string rows_back(raw, '\0');
      // The IDAT chunk begins after the signature and the 25 bytes of IHDR.
      const size_t idat = 8 + 25;
      const size_t length = static_cast<unsigned char>(bare[idat]) << 24 |
                            static_cast<unsigned char>(bare[idat + 1]) << 16 |
                            static_cast<unsigned char>(bare[idat + 2]) << 8 |
                            static_cast<unsigned char>(bare[idat + 3]);
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows_back.data()), &raw,
                           reinterpret_cast<const Bytef*>(bare.data() + idat + 8), length),
                Z_OK);
      tail += raw;
    }
    write_file(dir.file("BACK.png"), png_with_tail(row.colour_type, row.depth, row.interlaced, tail));
    const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
    if (row.read) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find("SCENE.mml:8: cannot read " + dir.file("BACK.png") +
                             " as a PNG: its compressed data runs on far past the image"),
                std::string::npos)
          << run.err;
    }
  }
}

TEST(PreviewBounds, AReportThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  const std::vector<std::vector<std::string>> runs = {
      {"--check", dir.file("SCENE1.mml")}, {"--help"}, {"--version"},
      {"-o", dir.file("SCENE1.gif"), dir.file("SCENE1.mml")}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* err_buffer = nullptr;
    size_t err_size = 0;
    std::FILE* err = open_memstream(&err_buffer, &err_size);
    const int status = preview::preview_main(args, full, err);
    std::fclose(full);
    std::fclose(err);
    const std::string said(err_buffer, err_size);
    std::free(err_buffer);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("korvex-preview: cannot write to standard output: No space left on device"),
              std::string::npos)
        << said;
  }
}

TEST(PreviewCommandLine, VersionIsTheProjectsOwn) {
  const Outcome run = preview({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "korvex-preview " KORVEX_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
