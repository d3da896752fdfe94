// source_region.cc -- the rectangle of piece 0 on page 2.
#include "console/replies.h"
#include "scene/scene.h"

void ask_source_region() {
  do {
    // The form tests look at the two's-complement bits, so -8 passes as a
    // multiple of 8 and is refused by the range test after it.
    scene.piece_left[0] = ask_number(
        "★転送する領域の左上のＸ座標を入力してね（８の倍数だよ）\n"
        "【省略すると 0 になるよ】　　　 ->",
        0, [](int16_t x, bool) -> const char* {
          if ((x & 7) != 0) return kNotMultipleOf8;
          if (x < 0 || x > kLastAlignedX) return kStrangeValue;
          return nullptr;
        });
    scene.piece_top[0] = ask_number(
        "☆転送する領域の左上のＹ座標を入力してね\n"
        "【省略すると 0 になるよ】　　　 ->",
        0, [](int16_t y, bool) -> const char* {
          // At least two rows: the bottom Y lies below the top one.
          if (y < 0 || y > kPageBottom - 1) return kStrangeValue;
          return nullptr;
        });
    scene.piece_right[0] = ask_number(
        "●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）\n"
        "【省略すると 319 になるよ】　　　 ->",
        319, [](int16_t x, bool) -> const char* {
          if ((x & 7) != 7) return kNotMultipleOf8Less1;
          if (x <= scene.piece_left[0] || x > kPageRight) return kStrangeValue;
          return nullptr;
        });
    scene.piece_bottom[0] = ask_number(
        "○転送する領域の右下のＹ座標を入力してね\n"
        "【省略すると 199 になるよ】　　　 ->",
        199, [](int16_t y, bool) -> const char* {
          if (y <= scene.piece_top[0] || y > kPageBottom) return kStrangeValue;
          return nullptr;
        });
  } while (!confirmed(format("\n転送元の領域は(%d,%d)-(%d,%d)です\n"
                             "これでＯＫですか？(Hit Yes or No)\n",
                             scene.piece_left[0], scene.piece_top[0],
                             scene.piece_right[0], scene.piece_bottom[0])));
}
