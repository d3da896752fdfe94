// question.h -- what a question of the dialogue is: its id, the kind of reply
// it takes, its prompt and its default, and the rule a numeric reply must
// meet. The questions themselves are the scene's (scene/questions.h); the
// ways of asking them are in console/replies.h.
#pragma once

#include <cstdint>

// How a reply is taken.
enum class ReplyKind {
  text,       // used as typed, an empty one included
  file_name,  // used as typed, in the bytes the file system knows it by
  number,     // empty takes the default, else the 16-bit decimal reading
  yes_no,     // a no exactly when the reply begins with N or n
};

// Where an X must lie on the 8-column grid of the page.
enum class Grid {
  none,
  left_edge,   // a multiple of 8
  right_edge,  // one less than a multiple of 8
};

// The values a numeric reply may take: min to max, on the grid. Many
// questions narrow the table's bounds by earlier answers when they are asked.
struct Bounds {
  int16_t min;
  int16_t max;
  Grid grid = Grid::none;
};

// Why a reply was not taken. Each has its console message (replies.h).
enum class Refusal {
  none,
  not_multiple_of_8,        // a left edge X off the grid
  not_multiple_of_8_less1,  // a right edge X off the grid
  out_of_range,             // outside the bounds, or at odds with an earlier answer
  not_in_cp932,             // a typed character the script cannot hold
  too_long,                 // more than kLongestReply bytes
};

// One question of the dialogue, as the table holds it.
struct Question {
  const char* id;  // stable, for the page and the documents: "region-left-x"
  ReplyKind kind;
  // The prompt as the console shows it, cp932. A "%d" before the default
  // is the piece number (`per_piece`); the default goes where "%s" stands,
  // in decimal, or in full-width digits when `full_width_default`.
  // Confirmations show their summary: "%d" each value it quotes.
  const char* prompt;
  int16_t fallback = 0;  // the default of a number; `proposed`: the table's none
  Bounds bounds = {0, 0};  // the widest bounds; numbers only
  bool per_piece = false;  // asked once for each further piece
  bool proposed = false;   // the default is a place the dialogue proposes
  bool full_width_default = false;
  // For a confirmation, the question a No leads to (its id); for a number
  // or a text, null.
  const char* no_leads_to = nullptr;
};
