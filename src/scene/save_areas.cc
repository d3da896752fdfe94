// save_areas.cc -- where on page 2 the background under the piece is kept.
#include "console/replies.h"
#include "scene/questions.h"
#include "scene/scene.h"

void ask_save_areas() {
  const int w = scene.piece_right[0] - scene.piece_left[0];
  const int h = scene.piece_bottom[0] - scene.piece_top[0];
  int rightmost = scene.piece_right[0];
  for (int k = 1; k < scene.piece_count; ++k)
    if (scene.piece_right[k] > rightmost) rightmost = scene.piece_right[k];

  // Side by side along the bottom edge when the columns right of every piece
  // hold two areas; otherwise stacked at the right edge, tested against
  // nothing: they may cover pieces, or reach above the page.
  if (kPageRight - rightmost >= 2 * w) {
    scene.save_x[0] = wrap16(kPageRight - w);
    scene.save_x[1] = wrap16(kPageRight - 1 - 2 * w);  // just left of area 1
    scene.save_y[0] = scene.save_y[1] = wrap16(kPageBottom - h);
  } else {
    scene.save_x[0] = scene.save_x[1] = wrap16(kPageRight - w);
    scene.save_y[0] = wrap16(kPageBottom - h);
    scene.save_y[1] = wrap16(kPageBottom - 1 - 2 * h);  // just above area 1
  }
  scene.save_areas_typed =
      !confirmed(questions::save_auto,
                 {scene.save_x[0], scene.save_y[0], scene.save_x[1], scene.save_y[1]});
  if (scene.save_areas_typed) {
    // Typed places are tested against the page bounds only, not against the
    // piece size, the pieces or each other.
    scene.save_x[0] = ask_number({questions::save1_x});
    scene.save_y[0] = ask_number({questions::save1_y});
    scene.save_x[1] = ask_number({questions::save2_x});
    scene.save_y[1] = ask_number({questions::save2_y});
  }
  tell_settled(Stage::save_areas);
}
