// scenes.h -- scenes for the tests that play korvex's scripts: layouts of
// pieces and save areas as the dialogues allow them, paths that cross every
// edge of the screen, chosen and random, and the script korvex writes for one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "support.h"

namespace scenes {

// One scene of the property: pieces of one size on page 2, two save areas
// apart from them, a path and a per-step command.
struct SceneSetup {
  std::string name;
  int width = 0, height = 0;                // every piece's size, in pixels
  std::vector<std::pair<int, int>> pieces;  // top-left corners on page 2
  int save_x[2] = {}, save_y[2] = {};
  std::vector<PathPoint> path;
  std::string step_command;
  bool holes = false;  // some piece pixels transparent
};

Rect piece_rect(const SceneSetup& s, size_t k);
Rect save_rect(const SceneSetup& s, int k);

// Fills the Scene record with the scene's pieces, save areas, path and
// per-step command, as the dialogues would.
void load_scene(const SceneSetup& s);

PathPoint point(int x, int y);

// Appends the points of a straight line, as the line dialogue computes them.
void append_line(SceneSetup& s, PathPoint from, PathPoint to, int divisions);

// A scene drawn at random from `seed`; the same seed gives the same scene.
SceneSetup random_scene(unsigned seed);

// The default scene's piece and save areas: (0,0)-(319,199), stacked areas.
SceneSetup default_layout(std::string name);

// Scenes chosen for their edges: the default and the clipped scene, every edge value
// of a 320 x 200 piece, points far off, the largest scene, a piece as wide
// and one as tall as the page.
std::vector<SceneSetup> chosen_scenes();

// The whole script korvex writes for the scene, with the images BACK.MU and
// PARTS.MU: set-up lines, step blocks and closing lines, in cp932 with CR LF.
std::string whole_script(const SceneSetup& s);

}  // namespace scenes
