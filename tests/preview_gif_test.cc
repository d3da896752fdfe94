// preview_gif_test.cc -- the GIF korvex-preview writes, decoded again with
// giflib and compared with the screens the script must show: the piece at
// its snapped places, the options, full-colour pictures, the placeholders,
// and the stand-ins found beside the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "preview/preview.h"

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

bool see_through(Colour c) { return c.a == 0; }

// The background of another kind, for the options.
Colour other_background(int x, int y) { return {250, (x + y) % 2 == 0 ? 250 : 240, 10}; }
Colour other_piece(int, int y) { return {10, 250, y % 2 == 0 ? 250 : 200}; }

// A smooth picture of far more than 256 colours.
Colour gradient(int x, int y) { return {x * 255 / 639, y * 255 / 399, (x + y) % 256}; }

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

}  // namespace
}  // namespace previews
