// pieces.cc -- how many pieces there are and where each lies on page 2.
#include <string>
#include <vector>

#include "console/replies.h"
#include "scene/questions.h"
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

// Asks the top-left corner of piece k, starting from its proposed place.
// Only the Y question repeats once the X is accepted. A refused value is the
// next asking's default; a typed X on the grid moves the proposal even when
// it is then refused.
void ask_piece(int k, Arrangement& arrangement) {
  Asking x{questions::piece_x};
  x.piece = k + 1;  // counted from 1 for the user
  x.fallback = scene.piece_left[k];
  x.keep_refused = true;
  // A further piece never reaches the last 8 columns of the page.
  x.bounds.max = static_cast<int16_t>(kLastAlignedX - (piece_width_less1() + 1));
  x.on_grid = [k, &arrangement](int16_t, bool typed) {
    if (typed) move_proposal_for_typed_x(k, arrangement);
  };
  scene.piece_left[k] = ask_number(x);
  scene.piece_right[k] = wrap16(scene.piece_left[k] + piece_width_less1());

  Asking y{questions::piece_y};
  y.piece = k + 1;
  y.fallback = scene.piece_top[k];
  y.keep_refused = true;
  y.bounds.max = static_cast<int16_t>(kPageBottom - piece_height_less1());
  scene.piece_top[k] = ask_number(y);
  scene.piece_bottom[k] = wrap16(scene.piece_top[k] + piece_height_less1());
}

}  // namespace

void ask_pieces() {
  for (;;) {
    // No further piece of a region as wide as the page can fit left of the
    // last 8 columns, so such a region is a single piece.
    Asking count{questions::piece_count};
    if (piece_width_less1() == kPageRight) count.bounds.max = 1;
    scene.piece_count = ask_number(count);

    // Right X against bottom Y, not width against height.
    Arrangement arrangement = scene.piece_right[0] >= scene.piece_bottom[0]
                                  ? Arrangement::in_columns
                                  : Arrangement::in_rows;
    for (int k = 1; k < scene.piece_count; ++k) {
      propose(k, arrangement);
      ask_piece(k, arrangement);
    }
    if (scene.piece_count < 2) break;

    std::string listing;
    std::vector<int> places;
    for (int i = 0; i < scene.piece_count; ++i) {
      listing += format("(%d,%d)\n", scene.piece_left[i], scene.piece_top[i]);
      places.push_back(scene.piece_left[i]);
      places.push_back(scene.piece_top[i]);
    }
    if (confirmed(questions::pieces_ok, places, listing)) break;
  }
  tell_settled(Stage::pieces);
}
