// preview_animation_test.cc -- the GIF and the WebP korvex-preview writes,
// frame by frame against the screens the pages show, each storing only what
// changed; the scale and the WebP's own timing.
#include <gif_lib.h>
#include <webp/decode.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/pages.h"
#include "scenes.h"

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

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

}  // namespace
}  // namespace previews
