// pieces.cc -- how many pieces there are and where each lies on page 2.
#include <string>

#include "replies.h"
#include "scene.h"

namespace {

enum class Arrangement { in_rows, in_columns };

Arrangement other(Arrangement a) {
  return a == Arrangement::in_rows ? Arrangement::in_columns : Arrangement::in_rows;
}

// Proposes piece k next to piece k - 1: to its right in rows, below it in
// columns, wrapping to a new row or column when the page edge is reached.
// The wrapped place is not tested here; the questions refuse it if it is off.
void propose(int k, Arrangement arrangement) {
  const int w = scene.piece_right[0] - scene.piece_left[0];
  if (arrangement == Arrangement::in_rows) {
    scene.piece_left[k] = wrap16(scene.piece_right[k - 1] + 1);
    scene.piece_top[k] = scene.piece_top[k - 1];
    if (scene.piece_left[k] + w >= 639) {
      scene.piece_left[k] = scene.piece_left[0];
      scene.piece_top[k] = wrap16(scene.piece_bottom[k - 1] + 1);
    }
  } else {
    scene.piece_left[k] = scene.piece_left[k - 1];
    scene.piece_top[k] = wrap16(scene.piece_bottom[k - 1] + 1);
    if (2 * scene.piece_bottom[k - 1] - scene.piece_top[k - 1] + 1 > 399) {
      scene.piece_left[k] = wrap16(scene.piece_right[k - 1] + 1);
      scene.piece_top[k] = scene.piece_top[0];
    }
  }
}

// Asks the top-left corner of piece k, starting from its proposed place.
void ask_piece(int k, Arrangement& arrangement) {
  const int w = scene.piece_right[0] - scene.piece_left[0];
  const int h = scene.piece_bottom[0] - scene.piece_top[0];
  const int number = k + 1;  // counted from 1 for the user

  scene.piece_left[k] = ask_number_from(
      [number](int16_t shown) {
        return format("○%d番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）\n"
                      "【省略すると %d になるよ】　　　 ->",
                      number, shown);
      },
      scene.piece_left[k], [k, w, &arrangement](int16_t x, bool typed) -> const char* {
        scene.piece_left[k] = x;
        if ((x & 7) != 0) return kNotMultipleOf8;
        // Typing an X, even the proposed one, moves the proposed Y: below the
        // previous piece in rows, level with it in columns. At the second
        // piece it also turns rows into columns and back, so a first typed X
        // says which way the sheet is laid out.
        if (typed) {
          scene.piece_top[k] = arrangement == Arrangement::in_rows
                                   ? wrap16(scene.piece_bottom[k - 1] + 1)
                                   : scene.piece_top[k - 1];
          if (k == 1) arrangement = other(arrangement);
        }
        if (x < 0 || x > 632) return kStrangeValue;
        scene.piece_right[k] = wrap16(x + w);
        if (scene.piece_right[k] > 632) return kStrangeValue;
        return nullptr;
      });

  scene.piece_top[k] = ask_number_from(
      [number](int16_t shown) {
        return format("○%d番目のパーツの左上のＹ座標を入れてね\n"
                      "【省略すると %d になるよ】　　　 ->",
                      number, shown);
      },
      scene.piece_top[k], [k, h](int16_t y, bool) -> const char* {
        scene.piece_top[k] = y;
        if (y < 0 || y > 399) return kStrangeValue;
        scene.piece_bottom[k] = wrap16(y + h);
        if (scene.piece_bottom[k] > 399) return kStrangeValue;
        return nullptr;
      });
}

}  // namespace

void ask_pieces() {
  for (;;) {
    // No further piece of a region 640 pixels wide can fit left of column
    // 632, so such a region is a single piece.
    const bool full_width = scene.piece_right[0] - scene.piece_left[0] == kPageWidth - 1;
    scene.piece_count = ask_number(
        "○転送するパーツは何枚ですか？\n"
        "【省略すると １枚 になるよ】　　　 ->",
        1, [full_width](int16_t count, bool) -> const char* {
          if (count < 1 || count > kMaxPieces) return kStrangeValue;
          if (full_width && count > 1) return kStrangeValue;
          return nullptr;
        });

    // Right X against bottom Y, not width against height.
    Arrangement arrangement = scene.piece_right[0] >= scene.piece_bottom[0]
                                  ? Arrangement::in_columns
                                  : Arrangement::in_rows;
    scene.current_piece = 1;
    for (; scene.current_piece < scene.piece_count; ++scene.current_piece) {
      propose(scene.current_piece, arrangement);
      ask_piece(scene.current_piece, arrangement);
    }
    if (scene.piece_count < 2) return;

    std::string listing;
    for (int i = 0; i < scene.piece_count; ++i)
      listing += format("(%d,%d)\n", scene.piece_left[i], scene.piece_top[i]);
    if (confirmed(listing +
                  "○パーツの左上の座標は以上のようになりました\n"
                  "これで良いですか？(Hit Yes or No)\n"))
      return;
  }
}
