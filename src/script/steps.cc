// steps.cc -- one block per path point: restore, save, see-through draw and
// page flip, with the closing section that clears both pages.
#include <cassert>

#include "base/page.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

// The visible part of one step's piece: where on page 2 it is read and where
// on the drawing page it goes. src_left -1: wholly off screen.
struct Clip {
  int16_t src_left = -1, src_top = 0, src_right = 0, src_bottom = 0;
  int16_t dest_x = 0, dest_y = 0;
};

Clip clip_piece(int16_t x, int16_t y, int p) {
  Clip clip;
  // Every piece has piece 0's size, so piece 0 decides visibility.
  bool visible = wrap16(x + (scene.piece_right[0] - scene.piece_left[0])) >= 0 &&
                 x <= kPageRight &&
                 wrap16(y + (scene.piece_bottom[0] - scene.piece_top[0])) >= 0 &&
                 y <= kPageBottom;
  if (!visible) return clip;
  const int16_t left = scene.piece_left[p], right = scene.piece_right[p];
  const int16_t top = scene.piece_top[p], bottom = scene.piece_bottom[p];
  // Cut the piece to the screen and its source by the same amounts.
  clip.dest_x = x >= 0 ? x : int16_t{0};
  clip.src_left = x >= 0 ? left : wrap16(left - x);
  clip.dest_y = y >= 0 ? y : int16_t{0};
  clip.src_top = y >= 0 ? top : wrap16(top - y);
  clip.src_right = wrap16(x + (right - left)) <= kPageRight ? right
                                                             : wrap16(left - x + kPageRight);
  clip.src_bottom = wrap16(y + (bottom - top)) <= kPageBottom
                        ? bottom
                        : wrap16(top - y + kPageBottom);
  return clip;
}

// Stands in for a transfer that is not made, so every slot of a block holds
// a line pair whether or not the piece is on screen.
void write_filler() {
  write_script("C:*****画面外転送のためダミー挿入;\n"
               "G:Graphic-switch(1);\n");
}

void write_transfer(int from, int x1, int y1, int x2, int y2, int to, int x, int y) {
  write_script_numbers("G:Transfer(", {from, x1, y1, x2, y2, to, x, y}, ");");
}

// Puts back what save area k holds onto the page it came from.
void write_restore(const BackgroundSave& save, int k) {
  write_transfer(kPiecePage, save.area_left, save.area_top, save.area_right, save.area_bottom,
                 1 - k, save.screen_x, save.screen_y);
}

}  // namespace

int16_t snap_to_8(int16_t x) {
  // Integer division truncates toward zero, so a remainder of exactly 4 goes
  // away from zero on both sides.
  const int16_t nudged = x >= 0 ? wrap16(x + 4) : wrap16(x - 4);
  return wrap16(nudged / 8 * 8);
}

void write_steps() {
  write_script("C:;\n");
  write_script("C:*****一番始めのパーツの書き込み;\n");
  int piece = 0;       // drawn at this step: every piece in turn
  int shown_page = 0;  // the prologue displays page 0
  BackgroundSave last_save[2];

  for (int i = 0; i < scene.path_length; ++i) {
    // The piece lands on the nearest multiple of 8; the record keeps the
    // path as it was read.
    const PathPoint point = {snap_to_8(scene.path[i].x), scene.path[i].y};
    const Clip clip = clip_piece(point.x, point.y, piece);
    const bool visible = clip.src_left != -1;
    assert(!visible || ((clip.src_left & 7) == 0 && (clip.dest_x & 7) == 0 &&
                        (clip.src_right & 7) == 7));
    const int k = shown_page;
    const int drawing_page = 1 - k;

    if (i >= 1) {
      write_script("C:;\n");
      if (!scene.step_command.empty()) {
        write_script(scene.step_command);
        write_script("\n");
      }
      write_script_numbers("C:*****", {i}, ";");
      // The last save from this drawing page goes back before anything else;
      // it stays recorded until the save slot below replaces or clears it.
      if (last_save[k].area_left == -1)
        write_filler();
      else
        write_restore(last_save[k], k);
    }

    if (visible) {
      const int16_t width_less1 = wrap16(clip.src_right - clip.src_left);
      const int16_t height_less1 = wrap16(clip.src_bottom - clip.src_top);
      write_transfer(drawing_page, clip.dest_x, clip.dest_y, wrap16(clip.dest_x + width_less1),
                     wrap16(clip.dest_y + height_less1), kPiecePage, scene.save_x[k],
                     scene.save_y[k]);
      last_save[k] = {scene.save_x[k], scene.save_y[k], wrap16(scene.save_x[k] + width_less1),
                      wrap16(scene.save_y[k] + height_less1), clip.dest_x, clip.dest_y};
      write_script_numbers("G:Transfer(",
                           {kPiecePage, clip.src_left, clip.src_top, clip.src_right,
                            clip.src_bottom, drawing_page, clip.dest_x, clip.dest_y, kSeeThrough},
                           ");");
    } else {
      write_filler();  // no save
      last_save[k] = BackgroundSave{};
      write_filler();  // no draw
    }

    shown_page = drawing_page;
    write_script_numbers("G:Display(", {shown_page}, ");");
    // The pieces take turns at every step, drawn or not.
    if (++piece >= scene.piece_count) piece = 0;
  }

  write_script("C:;\n");
  write_script("C:*****背景に戻す;\n");
  // The last step's save first, onto the page on display, then the one
  // before it onto the hidden page.
  const int k = 1 - shown_page;
  if (last_save[k].area_left != -1) write_restore(last_save[k], k);
  if (last_save[1 - k].area_left != -1) write_restore(last_save[1 - k], 1 - k);
}
