// recover.h -- a scene read back from its script: the answers for which
// korvex writes that script byte for byte, with the replies that give them
// and, for a path of points, the coordinate file. The answers are found from
// the script's lines and then proven: korvex's own core runs on the replies
// in this process, and only a script identical to the one read counts. A
// script that departs from every script korvex writes gets the line where it
// departs and what korvex writes there instead, never answers.
//
// This layer sits above the whole of korvex (it runs write_scene); korvex
// itself does not link it. korvex-preview --replies and the page's module
// (src/web/scene_from_script.cc) call it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace recover {

// A straight line as its five questions take it: the two ends as typed (the
// piece may land one pixel short of the end) and the divisions.
struct Line {
  int16_t start_x = 0, start_y = 0, end_x = 0, end_y = 0;
  int16_t divisions = 0;
};

// The answers of one scene, as korvex's dialogues take them.
struct Answers {
  std::string background_image, pieces_image;  // cp932 bytes, as typed
  // The rectangle of every piece on page 2, inclusive, piece 0 (the source
  // region) first; all of one size.
  struct Piece {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
  };
  std::vector<Piece> pieces;
  // The save areas' top-left corners on page 2; placed automatically (the
  // proposal taken) or typed after a No.
  bool save_areas_automatic = true;
  int16_t save_x[2] = {}, save_y[2] = {};
  // The path: a straight line, or the points of a coordinate file.
  bool path_is_line = true;
  Line line;
  std::vector<PathPoint> points;  // the coordinate file's, when !path_is_line
  std::string step_command;       // cp932 bytes; empty: none
};

// Where a script departs from the one korvex writes for the nearest answers.
struct Departure {
  enum class Kind {
    text,        // the line's text differs
    line_end,    // the text is korvex's, its line end is not CR LF
    ends_early,  // the script ends where korvex writes `expected`
    goes_on,     // korvex's script ends before this line
  };
  Kind kind = Kind::text;
  int line = 0;  // counted from 1
  // The two lines with their line ends ("\r\n", "\n" or none), cp932 bytes;
  // empty where that script has no such line.
  std::string expected, found;
  std::string why;  // one English sentence, the lines quoted in it as bytes
};

struct Recovery {
  bool recovered = false;  // korvex writes the script byte for byte for these answers
  Answers answers;         // when not recovered: the nearest, which depart at `departure`
  std::string replies;     // one reply a line, each ended by LF; no script name
  std::string coordinates; // the coordinate file's bytes, or empty for a line
  // When not recovered (then nothing above may be used as the scene's).
  Departure departure;
};

// Reads `script`, the bytes of a whole script. For a path of points the
// replies name the coordinate file `coordinate_reply` (what korvex opens is
// that reply, with ".zh" added when it holds no dot); it must be a reply
// korvex can take, as usable_reply says. Bounded: the script is read once,
// its first 16,384 lines at most split, and korvex's core runs on at most
// 24 sets of answers, each of at most 500 steps (as a rule one, for a script
// korvex wrote).
Recovery recover_scene(std::string_view script, std::string_view coordinate_reply);

// Whether `text` can be one reply: no line end, NUL or Ctrl-Z in it, and at
// most the longest reply korvex keeps.
bool usable_reply(std::string_view text);

// The recovery as a JSON object for the page: every byte string (names,
// replies, lines) as a JSON string of one character a byte, U+0000 to
// U+00FF. See src/web/scene_from_script.cc.
std::string recovery_json(const Recovery& recovery);

}  // namespace recover
