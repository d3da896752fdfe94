// source_region.cc -- the rectangle of piece 0 on page 2.
#include "console/replies.h"
#include "scene/questions.h"
#include "scene/scene.h"

void ask_source_region() {
  do {
    // The grid is tested by the two's-complement bits, so -8 passes as a
    // multiple of 8 and is refused by the bounds after it.
    scene.piece_left[0] = ask_number({questions::region_left_x});
    scene.piece_top[0] = ask_number({questions::region_top_y});
    // The right X lies right of the left one, the bottom Y below the top
    // one: at least 8 columns and two rows.
    Asking right{questions::region_right_x};
    right.bounds.min = static_cast<int16_t>(scene.piece_left[0] + 7);
    scene.piece_right[0] = ask_number(right);
    Asking bottom{questions::region_bottom_y};
    bottom.bounds.min = static_cast<int16_t>(scene.piece_top[0] + 1);
    scene.piece_bottom[0] = ask_number(bottom);
  } while (!confirmed(questions::region_ok, {scene.piece_left[0], scene.piece_top[0],
                                             scene.piece_right[0], scene.piece_bottom[0]}));
  tell_settled(Stage::region);
}
