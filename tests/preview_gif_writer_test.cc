// preview_gif_writer_test.cc -- the GIF that src/playback writes for the page
// (no GIF library there), decoded with giflib and held to korvex-preview's
// own GIF, written with giflib, of the same script and pictures: every
// screen and every delay, for the ready examples, pictures of more than 256
// colours, a palette of 256 with no spare entry, --scale and --delay; and
// the film played in steps, as the page plays it, writing the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/film.h"

#include "previews.h"
#include "runs.h"
#include "support.h"

namespace previews {
namespace {

const std::string kExamples = KORVEX_SOURCE_DIR "/examples";

// The script korvex writes for examples/NAME.replies, in a copy of the folder.
std::string example_script(const TempDir& dir, const std::string& name) {
  const std::string replies = read_file(dir.file(name + ".replies"));
  const runs::RunResult run = runs::run_from_file(dir.path(), {name}, replies);
  EXPECT_EQ(run.exit_code, 0) << name;
  return read_file(dir.file(name + ".mml"));
}

playback::Picture picture_of(const Image& image) {
  return playback::picture_from_rgba(reinterpret_cast<const uint8_t*>(image.data()));
}

// The pictures of a scene: a background and a piece sheet, or none for the
// placeholders; as PNG stand-ins beside the script for korvex-preview, and
// as the page's player holds them for the writer.
struct Pictures {
  const char* name;
  Colour (*background)(int, int);  // nullptr: the placeholder
  Colour (*pieces)(int, int);
};

// A smooth picture of far more than 256 colours, and noise over a sheet
// with see-through holes: the fixed cube, and LZW tables filled and
// started again many times a frame.
Colour gradient(int x, int y) { return {x * 255 / 639, y * 255 / 399, (x + y) % 256}; }
Colour noisy_piece(int x, int y) {
  if ((x + 2 * y) % 13 == 0) return {0, 0, 0, 0};
  const unsigned h = static_cast<unsigned>(x) * 7919u + static_cast<unsigned>(y) * 104729u;
  return {static_cast<int>(h % 251), (x * y) % 256, (x ^ y) & 255};
}
// 255 reds beside black: a palette of exactly 256 colours, which leaves no
// spare entry for the see-through one.
Colour reds(int x, int y) { return {1 + (x + 3 * y) % 255, 0, 0}; }
Colour red_piece(int x, int y) {
  if ((x + y) % 11 == 0) return {0, 0, 0, 0};
  return {1 + (x * 5 + y) % 255, 0, 0};
}

// The GIF of `script` that the page's writer makes with `pictures`, as the
// page films it: the script's lines played in steps of `step` lines (0: all
// at once, through Film::play).
std::vector<uint8_t> page_gif(const std::string& script, const Pictures& pictures, int delay_ms,
                              int scale, size_t step) {
  playback::Picture kinds[kPageKinds] = {
      pictures.background ? picture_of(make_image(pictures.background))
                          : playback::placeholder_background(),
      pictures.pieces ? picture_of(make_image(pictures.pieces)) : playback::placeholder_pieces()};
  const playback::Palette palette({&kinds[kBackground], &kinds[kPieces]});
  playback::GifWriter gif(palette, delay_ms, scale, playback::kLargestAnimation);
  for (playback::Picture& picture : kinds) gif.colours().to_pages(picture);
  playback::Film film(gif);
  auto load = [&](int page) { return &kinds[kind_of_page(page)]; };
  if (step == 0) {
    film.play(script, load);
  } else {
    std::vector<std::string_view> lines;
    mml::for_each_line(script, [&](std::string_view line, int) { lines.push_back(line); });
    mml::Interpreter run;
    film.start(run, load);
    playback::Playing playing(run, film.hooks());
    for (size_t at = 0; at < lines.size(); at += step)
      for (size_t n = at; n < std::min(at + step, lines.size()); ++n)
        playing.line(lines[n], static_cast<int>(n + 1));
    film.finish(run, playing.played());
  }
  EXPECT_FALSE(film.stopped()) << film.error();
  EXPECT_TRUE(gif.finish());
  return gif.bytes();
}

void expect_same_frames(const std::vector<Frame>& want, const std::vector<Frame>& got) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    EXPECT_EQ(got[n].ms, want[n].ms);
    ASSERT_TRUE(same(want[n].screen, got[n].screen))
        << (want[n].screen.size() == kPixels ? screen_difference(want[n].screen, got[n].screen)
                                             : "the scaled screens differ");
  }
}

TEST(GifWriter, EveryFrameAndDelayIsKorvexPreviewsForTheExamplesAndPictures) {
  struct Case {
    const char* example;
    Pictures pictures;
    int delay_ms, scale;
  };
  const Case cases[] = {
      {"default", {"placeholders", nullptr, nullptr}, 100, 1},
      {"clipped", {"placeholders", nullptr, nullptr}, 100, 1},
      {"curve", {"placeholders", nullptr, nullptr}, 100, 1},
      {"default", {"more than 256 colours", gradient, noisy_piece}, 100, 1},
      {"curve", {"more than 256 colours", gradient, noisy_piece}, 25, 1},
      {"clipped", {"256 colours, no spare entry", reds, red_piece}, 50, 1},
      {"curve", {"placeholders", nullptr, nullptr}, 45, 3},
  };
  TempDir dir;
  std::filesystem::copy(kExamples, dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + ", " + c.pictures.name + ", " +
                 std::to_string(c.delay_ms) + " ms, scale " + std::to_string(c.scale));
    const std::string script = example_script(dir, c.example);
    std::vector<std::string> args = {"--delay", std::to_string(c.delay_ms), "--scale",
                                     std::to_string(c.scale), "-o", dir.file("preview.gif")};
    for (const auto& [picture, option] :
         {std::pair{c.pictures.background, "--background"}, {c.pictures.pieces, "--pieces"}}) {
      if (picture == nullptr) continue;
      const std::string png = dir.file(std::string(option).substr(2) + ".png");
      write_file(png, png_bytes(make_image(picture)));
      args.insert(args.end(), {option, png});
    }
    args.push_back(dir.file(std::string(c.example) + ".mml"));
    const Outcome run = preview(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string error;
    const std::vector<Frame> want = decode_gif(dir.file("preview.gif"), error, c.scale);
    ASSERT_EQ(error, "");

    const std::vector<uint8_t> bytes = page_gif(script, c.pictures, c.delay_ms, c.scale, 0);
    write_file(dir.file("page.gif"), std::string(bytes.begin(), bytes.end()));
    const std::vector<Frame> got = decode_gif(dir.file("page.gif"), error, c.scale);
    ASSERT_EQ(error, "");
    expect_same_frames(want, got);
  }
}

TEST(GifWriter, TheFilmPlayedInStepsWritesTheSameGif) {
  TempDir dir;
  std::filesystem::copy(kExamples, dir.path());
  const std::string script = example_script(dir, "curve");
  const Pictures pictures = {"placeholders", nullptr, nullptr};
  const std::vector<uint8_t> whole = page_gif(script, pictures, 100, 1, 0);
  for (const size_t step : {1, 7, 1000}) {
    SCOPED_TRACE("steps of " + std::to_string(step) + " lines");
    EXPECT_TRUE(page_gif(script, pictures, 100, 1, step) == whole);
  }
}

TEST(GifWriter, AGifBeyondItsLimitIsRefusedAndStopsTheFilm) {
  TempDir dir;
  std::filesystem::copy(kExamples, dir.path());
  const std::string script = example_script(dir, "default");
  playback::Picture kinds[kPageKinds] = {picture_of(make_image(gradient)),
                                         picture_of(make_image(noisy_piece))};
  const playback::Palette palette({&kinds[0], &kinds[1]});
  // The first frame, a whole screen of noise, fits; the frames after it do not.
  playback::GifWriter gif(palette, 100, 1, 200000);
  for (playback::Picture& picture : kinds) gif.colours().to_pages(picture);
  playback::Film film(gif);
  const playback::Played played =
      film.play(script, [&](int page) { return &kinds[kind_of_page(page)]; });
  EXPECT_TRUE(gif.too_large());
  EXPECT_TRUE(film.stopped());
  EXPECT_GT(film.failed_line(), 0);
  EXPECT_LT(played.lines, 100) << "playing stops at the frame refused";
  EXPECT_LE(gif.bytes().size(), 200000u);
  EXPECT_FALSE(gif.finish());
}

}  // namespace
}  // namespace previews
