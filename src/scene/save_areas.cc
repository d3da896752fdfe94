// save_areas.cc -- where on page 2 the background under the piece is kept.
#include "console/replies.h"
#include "scene/scene.h"

namespace {

const char* check_area_x(int16_t x, bool) {
  if ((x & 7) != 0) return kNotMultipleOf8;
  if (x < 0 || x > kLastAlignedX) return kStrangeValue;
  return nullptr;
}

const char* check_area_y(int16_t y, bool) {
  if (y < 0 || y > kPageBottom - 1) return kStrangeValue;
  return nullptr;
}

}  // namespace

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
  if (confirmed(format("\n背景の退避所をそれぞれ(%d,%d),(%d,%d)を左上とする位置に\n"
                       "自動生成しましたがこれで良いですか？(Hit Yes or No)\n",
                       scene.save_x[0], scene.save_y[0], scene.save_x[1], scene.save_y[1])))
    return;

  // Typed places are tested against the page bounds only, not against the
  // piece size, the pieces or each other.
  scene.save_x[0] = ask_number(
      "★第１の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n"
      "【省略すると 320 になるよ】　　　 ->",
      320, check_area_x);
  scene.save_y[0] = ask_number(
      "☆第１の退避の左上のＹ座標を入力してね\n"
      "【省略すると 0 になるよ】　　　 ->",
      0, check_area_y);
  scene.save_x[1] = ask_number(
      "★第２の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n"
      "【省略すると 320 になるよ】　　　 ->",
      320, check_area_x);
  scene.save_y[1] = ask_number(
      "☆第２の退避の左上のＹ座標を入力してね\n"
      "【省略すると 0 になるよ】　　　 ->",
      0, check_area_y);
}
