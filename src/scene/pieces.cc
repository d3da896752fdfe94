// pieces.cc -- how many pieces there are and where each lies on page 2.
#include <string>

#include "console/replies.h"
#include "scene/scene.h"

namespace {

enum class Arrangement { in_rows, in_columns };

Arrangement other(Arrangement a) {
  return a == Arrangement::in_rows ? Arrangement::in_columns : Arrangement::in_rows;
}

int piece_width_less1() { return scene.piece_right[0] - scene.piece_left[0]; }
int piece_height_less1() { return scene.piece_bottom[0] - scene.piece_top[0]; }

// Proposes piece k next to piece k - 1: to its right in rows, below it in
// columns, wrapping to a new row or column when the page edge is reached.
// The wrapped place is not tested here; the questions refuse it if it is off.
void propose(int k, Arrangement arrangement) {
  const int w = piece_width_less1();
  if (arrangement == Arrangement::in_rows) {
    scene.piece_left[k] = wrap16(scene.piece_right[k - 1] + 1);
    scene.piece_top[k] = scene.piece_top[k - 1];
    if (scene.piece_left[k] + w >= kPageRight) {
      scene.piece_left[k] = scene.piece_left[0];
      scene.piece_top[k] = wrap16(scene.piece_bottom[k - 1] + 1);
    }
  } else {
    scene.piece_left[k] = scene.piece_left[k - 1];
    scene.piece_top[k] = wrap16(scene.piece_bottom[k - 1] + 1);
    if (2 * scene.piece_bottom[k - 1] - scene.piece_top[k - 1] + 1 > kPageBottom) {
      scene.piece_left[k] = wrap16(scene.piece_right[k - 1] + 1);
      scene.piece_top[k] = scene.piece_top[0];
    }
  }
}

// The typed-X rule. Typing an X, even the proposed one, moves the proposed Y
// of piece k: below the previous piece in rows, level with it in columns. At
// the second piece it also turns rows into columns and back, so a first
// typed X says which way the sheet is laid out. It applies as soon as the X
// is a multiple of 8, before the range tests: a typed X that is then refused
// has moved the proposal all the same.
void move_proposal_for_typed_x(int k, Arrangement& arrangement) {
  scene.piece_top[k] = arrangement == Arrangement::in_rows
                           ? wrap16(scene.piece_bottom[k - 1] + 1)
                           : scene.piece_top[k - 1];
  if (k == 1) arrangement = other(arrangement);
}

// Takes one reply to piece k's X question: stores the value as piece k's left
// edge whether or not it passes (a refused value is the next default), moves
// the proposal for a typed X, and tests. Returns the refusal, or nullptr.
const char* take_piece_x(int k, int16_t x, bool typed, Arrangement& arrangement) {
  scene.piece_left[k] = x;
  if ((x & 7) != 0) return kNotMultipleOf8;
  if (typed) move_proposal_for_typed_x(k, arrangement);
  if (x < 0 || x > kLastAlignedX) return kStrangeValue;
  // A further piece never reaches the last 8 columns of the page.
  scene.piece_right[k] = wrap16(x + piece_width_less1());
  if (scene.piece_right[k] > kLastAlignedX) return kStrangeValue;
  return nullptr;
}

// Takes one reply to piece k's Y question: stores it, a refused one too, and
// tests the piece against the bottom of the page.
const char* take_piece_y(int k, int16_t y) {
  scene.piece_top[k] = y;
  if (y < 0 || y > kPageBottom) return kStrangeValue;
  scene.piece_bottom[k] = wrap16(y + piece_height_less1());
  if (scene.piece_bottom[k] > kPageBottom) return kStrangeValue;
  return nullptr;
}

// Asks the top-left corner of piece k, starting from its proposed place.
// Only the Y question repeats once the X is accepted.
void ask_piece(int k, Arrangement& arrangement) {
  const int number = k + 1;  // counted from 1 for the user
  ask_number_from(
      [number](int16_t shown) {
        return format("○%d番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）\n"
                      "【省略すると %d になるよ】　　　 ->",
                      number, shown);
      },
      scene.piece_left[k],
      [k, &arrangement](int16_t x, bool typed) { return take_piece_x(k, x, typed, arrangement); });
  ask_number_from(
      [number](int16_t shown) {
        return format("○%d番目のパーツの左上のＹ座標を入れてね\n"
                      "【省略すると %d になるよ】　　　 ->",
                      number, shown);
      },
      scene.piece_top[k], [k](int16_t y, bool) { return take_piece_y(k, y); });
}

}  // namespace

void ask_pieces() {
  for (;;) {
    // No further piece of a region as wide as the page can fit left of the
    // last 8 columns, so such a region is a single piece.
    const bool full_width = piece_width_less1() == kPageRight;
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
    for (int k = 1; k < scene.piece_count; ++k) {
      propose(k, arrangement);
      ask_piece(k, arrangement);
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
