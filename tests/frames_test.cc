// frames_test.cc -- the page player's frames (playback/frames.h) against a
// straight replay of the whole script from its first line: every frame in
// any order, after edits that keep a script's first lines, with the kept
// states squeezed into little memory, and the closing frame decided late.
#include "playback/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "playback/playback.h"
#include "scenes.h"

namespace {

using mml::Pixel;
using playback::Frames;

std::uint64_t hash_of(std::span<const Pixel> screen) {
  std::uint64_t hash = 14695981039346656037u;
  for (const Pixel pixel : screen) hash = (hash ^ pixel) * 1099511628211u;
  return hash;
}

// The pictures both sides load: the placeholders, or a background of
// another pattern.
struct Pictures {
  playback::Picture background = playback::placeholder_background();
  playback::Picture pieces = playback::placeholder_pieces();
  void load(mml::Interpreter& run, int page) const {
    const playback::Picture& from = page == 2 ? pieces : background;
    std::copy(from.begin(), from.end(), run.pages.page(page).begin());
  }
};

// The frames of the GIF, played straight from the first line: the screen
// before it, one at every G:Display, and one at the end when the screen
// changed after the last G:Display. A hash of each screen.
std::vector<std::uint64_t> straight_frames(const std::string& script, const Pictures& pictures) {
  std::vector<std::uint64_t> frames;
  mml::Interpreter run;
  run.transparent = playback::kSeeThroughPixel;
  run.load_image = [&](mml::Interpreter& self, int page, std::string_view, int) {
    pictures.load(self, page);
  };
  std::vector<Pixel> last(run.pages.page(0).begin(), run.pages.page(0).end());
  frames.push_back(hash_of(last));
  run.on_display = [&](const mml::Interpreter& self, int) {
    const std::span<const Pixel> shown = self.pages.page(self.displayed);
    last.assign(shown.begin(), shown.end());
    frames.push_back(hash_of(last));
  };
  run.run_script(script);
  const std::span<const Pixel> shown = std::as_const(run).pages.page(run.displayed);
  if (!std::equal(shown.begin(), shown.end(), last.begin())) frames.push_back(hash_of(shown));
  return frames;
}

Frames frames_of(const Pictures& pictures, size_t bytes = playback::kKeptStateBytes) {
  return Frames([&pictures](mml::Interpreter& run, int page) { pictures.load(run, page); },
                playback::kSeeThroughPixel, bytes);
}

// Finishes in small pieces, as the page does between its frames.
void finish(Frames& frames) {
  int calls = 0;
  while (!frames.finish(std::uint64_t{1} << 20)) ASSERT_LT(++calls, 100000);
}

// Shows every frame in a random order, stepping back from some and forth
// again, and compares each with the straight replay; the kept states stay within
// `bytes` throughout.
void expect_every_frame(Frames& frames, const std::vector<std::uint64_t>& want, std::mt19937& rng,
                        size_t bytes) {
  ASSERT_EQ(frames.frame_count(), want.size());
  std::vector<size_t> order(want.size());
  for (size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::shuffle(order.begin(), order.end(), rng);
  // Of a long animation, a random 80 frames and the last.
  if (order.size() > 80) {
    order.resize(80);
    order.push_back(want.size() - 1);
  }
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t frame = order[n];
    ASSERT_EQ(hash_of(frames.screen(frame)), want[frame]) << "frame " << frame;
    ASSERT_LE(frames.kept_bytes(), bytes);
    if (n % 3 != 0 || frame == 0) continue;
    // A step back, and forward again.
    ASSERT_EQ(hash_of(frames.screen(frame - 1)), want[frame - 1]) << "frame " << frame - 1;
    ASSERT_EQ(hash_of(frames.screen(frame)), want[frame]) << "frame " << frame;
  }
}

// A scene of the 320 x 200 piece over `points` points wholly on screen:
// three full transfers a step, much work for few lines.
scenes::SceneSetup inside(int points, int shift = 0) {
  scenes::SceneSetup s = scenes::default_layout("320 x 200 inside, " + std::to_string(points));
  for (int n = 0; n < points; ++n)
    s.path.push_back(scenes::point((n * 37 + shift) % 320, (n * 53 + shift) % 200));
  return s;
}

TEST(PlayerFrames, EveryFrameInAnyOrderIsTheOneAStraightReplayShows) {
  std::vector<scenes::SceneSetup> chosen = scenes::chosen_scenes();
  for (unsigned seed = 1; seed <= 3; ++seed) chosen.push_back(scenes::random_scene(seed));
  chosen.push_back(inside(120));
  const Pictures pictures;
  std::mt19937 rng(29);
  // The bound by default, one that holds a few states, and one that holds
  // less than a single state: then every frame plays from the start (on
  // the small scenes alone, to keep the test quick).
  for (const scenes::SceneSetup& scene : chosen) {
    const std::string script = scenes::whole_script(scene);
    const std::vector<std::uint64_t> want = straight_frames(script, pictures);
    for (const size_t bytes : {playback::kKeptStateBytes, size_t{4} << 20, size_t{1} << 20}) {
      if ((bytes < (size_t{4} << 20) && scene.path.size() > 60) ||
          (bytes < playback::kKeptStateBytes && scene.path.size() > 200))
        continue;
      SCOPED_TRACE(scene.name + ", states in " + std::to_string(bytes) + " bytes");
      Frames frames = frames_of(pictures, bytes);
      const size_t found = frames.load(script);
      // Before the end is played the closing frame may be counted in
      // doubt, never left out.
      ASSERT_TRUE(found == want.size() || (found == want.size() + 1 && !frames.finished()));
      // A few frames before the end is known, then all of them.
      for (size_t frame = 0; frame + 1 < found; frame += 7)
        ASSERT_EQ(hash_of(frames.screen(frame)), want[frame]) << "frame " << frame;
      finish(frames);
      expect_every_frame(frames, want, rng, bytes);
      if (HasFailure()) return;
    }
  }
}

TEST(PlayerFrames, KeptStatesShareTheirUnchangedPartsAndThinOutToTheBound) {
  const Pictures pictures;
  const std::string script = scenes::whole_script(inside(120));
  Frames frames = frames_of(pictures);
  frames.load(script);
  finish(frames);
  // The piece moves within a band of the screen, and the save areas take
  // half of page 2: the states share the rest.
  const size_t whole = size_t{3} * kPagePixels * sizeof(Pixel);
  EXPECT_GT(frames.kept_states(), 5u);
  EXPECT_LT(frames.kept_bytes(), frames.kept_states() * whole * 9 / 10);
  const std::uint64_t stride = frames.stride();
  const size_t less = frames.kept_bytes() / 3;
  frames.keep_at_most(less);
  EXPECT_LE(frames.kept_bytes(), less);
  EXPECT_GT(frames.kept_states(), 0u);
  EXPECT_GT(frames.stride(), stride);
  frames.keep_at_most(0);
  EXPECT_EQ(frames.kept_states(), 0u);
  EXPECT_EQ(frames.kept_bytes(), 0u);
}

TEST(PlayerFrames, AnEditedScriptPlaysOnlyFromItsFirstChangedLine) {
  const Pictures pictures;
  std::mt19937 rng(2900);
  const scenes::SceneSetup base = inside(50);
  struct Edit {
    const char* name;
    scenes::SceneSetup scene;
    bool late;  // the first changed line is near the end
  };
  std::vector<Edit> edits;
  scenes::SceneSetup last = base;
  last.path.back() = scenes::point(5, 7);
  edits.push_back({"the last point moved", last, true});
  scenes::SceneSetup added = base;
  added.path.push_back(scenes::point(100, 100));
  edits.push_back({"a point added at the end", added, true});
  scenes::SceneSetup middle = base;
  middle.path[25] = scenes::point(0, 0);
  edits.push_back({"a middle point moved", middle, false});
  scenes::SceneSetup fewer = base;
  fewer.path.resize(30);
  edits.push_back({"the path cut short", fewer, false});
  scenes::SceneSetup first = base;
  first.path.front() = scenes::point(1, 1);
  edits.push_back({"the first point moved", first, false});
  scenes::SceneSetup step = base;
  step.step_command = "P:R8;";
  edits.push_back({"a per-step command", step, false});

  const std::string before = scenes::whole_script(base);
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string after = scenes::whole_script(edit.scene);
    Frames frames = frames_of(pictures);
    frames.load(before);
    finish(frames);
    for (size_t frame = 0; frame < frames.frame_count(); ++frame) frames.screen(frame);
    const size_t count = frames.load(after);
    const std::vector<std::uint64_t> want = straight_frames(after, pictures);
    // The first frames, which a frame strip keeps, are those of the first
    // script; after a late edit, most of them.
    const std::vector<std::uint64_t> had = straight_frames(before, pictures);
    ASSERT_GE(frames.unchanged_frames(), 1u);
    ASSERT_LE(frames.unchanged_frames(), std::min(want.size(), had.size()));
    for (size_t frame = 0; frame < frames.unchanged_frames(); ++frame)
      EXPECT_EQ(want[frame], had[frame]) << frame;
    if (edit.late) {
      EXPECT_GT(frames.unchanged_frames() * 2, count);
    }
    // The frame shown last before the edit, shown again: played from a
    // state kept before the first changed line, not from the start.
    if (edit.late) {
      const size_t shown = count - 3;
      ASSERT_EQ(hash_of(frames.screen(shown)), want[shown]);
      Frames fresh = frames_of(pictures);
      fresh.load(after);
      fresh.screen(shown);
      EXPECT_LT(frames.work_played() * 10, fresh.work_played());
    }
    finish(frames);
    expect_every_frame(frames, want, rng, playback::kKeptStateBytes);
    // And back to the first script, its frames as they were.
    frames.load(before);
    finish(frames);
    expect_every_frame(frames, straight_frames(before, pictures), rng, playback::kKeptStateBytes);
  }
}

TEST(PlayerFrames, ADraggedPointPlaysOnlyItsOwnStepAgain) {
  // A drag: the same point moved again and again, the frame of its step
  // shown after each script. From the second on, the frame plays from the
  // step before the point's, though a small piece's 80 steps are less work
  // than a stride: no other state is kept after the set-up's.
  const Pictures pictures;
  scenes::SceneSetup scene = inside(80);
  scene.width = 64, scene.height = 40;
  Frames frames = frames_of(pictures);
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE("move " + std::to_string(n));
    scene.path[40] = scenes::point(10 * n, 5 * n);
    const std::string script = scenes::whole_script(scene);
    frames.load(script);
    const size_t shown = 42;  // the start, the set-up, then a frame a step
    const std::vector<std::uint64_t> want = straight_frames(script, pictures);
    ASSERT_EQ(hash_of(frames.screen(shown)), want[shown]);
    if (n >= 2) {
      EXPECT_LT(frames.work_played(), kPagePixels / 8);
    }
    // Last a frame after the point's: where the player stands is of no use
    // to the next script.
    ASSERT_EQ(hash_of(frames.screen(shown - 2)), want[shown - 2]);
    ASSERT_EQ(hash_of(frames.screen(shown + 3)), want[shown + 3]);
  }
}

TEST(PlayerFrames, OtherPicturesPlayEveryFrameAgain) {
  Pictures pictures;
  std::mt19937 rng(3);
  const std::string script = scenes::whole_script(inside(30));
  Frames frames = frames_of(pictures);
  frames.load(script);
  finish(frames);
  expect_every_frame(frames, straight_frames(script, pictures), rng, playback::kKeptStateBytes);
  for (size_t n = 0; n < pictures.background.size(); ++n)
    pictures.background[n] = static_cast<Pixel>(n * 2654435761u) & 0xFFFFFF;
  frames.forget_played();
  frames.load(script);
  // The same lines, but every frame but the first black one looks other.
  EXPECT_EQ(frames.unchanged_frames(), 1u);
  finish(frames);
  expect_every_frame(frames, straight_frames(script, pictures), rng, playback::kKeptStateBytes);
}

TEST(PlayerFrames, TheClosingFrameIsThereOnlyWhenTheClosingSectionChangesTheScreen) {
  struct Row {
    const char* name;
    const char* script;
    size_t found, frames;  // counted at the load, and once finished
    bool doubt;            // whether the closing frame waits for the end played
  };
  const Row rows[] = {
      {"nothing", "", 1, 1, false},
      {"a comment", "C:nothing;\r\n", 1, 1, false},
      {"nothing after the last display", "G:Display(0);\r\n", 2, 2, false},
      {"a copy onto the page not shown", "G:Display(1);\r\nG:Transfer(1,0,0,9,9,0,0,0);\r\n", 2,
       2, false},
      {"a copy that leaves the screen as it was",
       "G:Display(0);\r\nG:Transfer(1,0,0,9,9,0,0,0);\r\n", 3, 2, true},
      {"a copy off every page", "G:Display(0);\r\nG:Transfer(1,0,0,9,9,0,640,0);\r\n", 2, 2,
       false},
      {"a copy that changes the screen",
       "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Display(0);\r\nG:Transfer(1,0,0,9,9,0,0,0);\r\n", 3,
       3, true},
      {"a load into the page shown", "G:Display(0);\r\nG:Active(0);\r\nG:Mu(BACK.MU);\r\n", 3, 3,
       true},
      {"a load into another page", "G:Display(0);\r\nG:Active(2);\r\nG:Mu(BACK.MU);\r\n", 2, 2,
       false},
      {"no display, a load into page 0", "G:Mu(BACK.MU);\r\n", 2, 2, true},
      {"a line that does not parse", "G:Display(0);\r\nG:Transfer(1,0,0,9,9,0,0);\r\n", 2, 2,
       false},
  };
  const Pictures pictures;
  std::mt19937 rng(7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Frames frames = frames_of(pictures);
    EXPECT_EQ(frames.load(row.script), row.found);
    EXPECT_EQ(frames.finished(), !row.doubt);
    finish(frames);
    EXPECT_EQ(frames.frame_count(), row.frames);
    expect_every_frame(frames, straight_frames(row.script, pictures), rng,
                       playback::kKeptStateBytes);
    // A transfer after the last display belongs to the closing frame, or,
    // without one, to the last.
    for (size_t at = 0; at < frames.transfers().size(); at += Frames::kTransferFields)
      EXPECT_EQ(frames.transfers()[at], static_cast<int32_t>(frames.frame_count() - 1));
  }
}

TEST(PlayerFrames, TheTransfersAreNumberedByTheFrameThatShowsThem) {
  const Pictures pictures;
  const std::string script = scenes::whole_script(scenes::chosen_scenes()[0]);
  Frames frames = frames_of(pictures);
  frames.load(script);
  finish(frames);
  // Worked out by hand from the default scene's script: its first four
  // transfers are the set-up copy (frame 1, shown at line 14), the first
  // step's save and draw (frame 2, at line 29), and the second step's
  // restore.
  ASSERT_GE(frames.transfers().size(), 4 * Frames::kTransferFields);
  const int32_t want[][11] = {
      {1, 11, 1, 0, 0, 639, 399, 0, 0, 0, 0},
      {2, 27, 1, 0, 0, 319, 199, 2, 320, 200, 0},
      {2, 28, 2, 0, 0, 319, 199, 1, 0, 0, 1},
  };
  for (size_t n = 0; n < 3; ++n)
    for (size_t field = 0; field < Frames::kTransferFields; ++field)
      EXPECT_EQ(frames.transfers()[n * Frames::kTransferFields + field], want[n][field])
          << "transfer " << n << ", field " << field;
  EXPECT_EQ(frames.frame_line(1), 14);
  EXPECT_EQ(frames.frame_line(2), 29);
  EXPECT_EQ(frames.frame_count(), 14u);
}

TEST(PlayerFrames, ThePieceLandsOnTheScreenOfItsFrame) {
  const Pictures pictures;
  const std::string script = scenes::whole_script(scenes::chosen_scenes()[2]);  // edges, holes
  Frames frames = frames_of(pictures);
  frames.load(script);
  finish(frames);
  std::vector<Pixel> landed;
  frames.landings(0, landed);
  EXPECT_EQ(std::count(landed.begin(), landed.end(), Frames::kNoLanding),
            static_cast<ptrdiff_t>(kPagePixels));
  size_t frames_with_a_landing = 0;
  for (size_t frame = 1; frame < frames.frame_count(); ++frame) {
    frames.landings(frame, landed);
    const std::vector<Pixel> screen(frames.screen(frame).begin(), frames.screen(frame).end());
    size_t count = 0;
    for (size_t n = 0; n < kPagePixels; ++n) {
      if (landed[n] == Frames::kNoLanding) continue;
      ++count;
      ASSERT_EQ(landed[n], screen[n]) << "frame " << frame << ", pixel " << n;
      ASSERT_NE(landed[n], playback::kSeeThroughPixel);
    }
    frames_with_a_landing += count > 0;
  }
  EXPECT_GT(frames_with_a_landing, frames.frame_count() / 3);
  // The default scene's first step draws piece 0 whole at (0,0): all of
  // its pixels but the see-through ones land.
  const std::string first = scenes::whole_script(scenes::chosen_scenes()[0]);
  Frames plain = frames_of(pictures);
  plain.load(first);
  plain.landings(2, landed);
  size_t solid = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const Pixel piece = pictures.pieces[static_cast<size_t>(y * kPageWidth + x)];
      const Pixel there = landed[static_cast<size_t>(y * kPageWidth + x)];
      EXPECT_EQ(there, piece == playback::kSeeThroughPixel ? Frames::kNoLanding : piece);
      solid += piece != playback::kSeeThroughPixel;
    }
  EXPECT_EQ(static_cast<size_t>(std::count_if(landed.begin(), landed.end(),
                                              [](Pixel p) { return p != Frames::kNoLanding; })),
            solid);
}

}  // namespace
