// reading.h -- the parts of the reader behind recover_scene: the script read
// into its blocks, the answers found from them, the replies written for the
// answers and korvex's core run on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/recover.h"

namespace recover {

// --- The script's lines and blocks (script_lines.cc) -------------------------

// More lines than korvex's largest script holds (its set-up, 500 blocks of
// at most nine lines and its end, some 4,600), and room for lines edited in:
// the reader looks no further.
constexpr size_t kMostLines = 16384;

// One slot of a step block: a transfer line, or the filler pair that stands
// in for one that is not made.
struct Slot {
  enum class Kind { missing, filler, transfer };
  Kind kind = Kind::missing;
  int count = 0;              // the transfer's arguments: 8, or 9 when see-through
  std::array<int, 9> args{};  // as written
};

// One step's block as the script has it.
struct Block {
  bool seen = false;
  bool odd = false;  // lines that belong to no slot, or slots missing
  std::string_view command;  // the line between the separator and the step number
  Slot restore, save, draw;
};

struct ScriptRead {
  std::vector<std::string_view> lines;  // without their line ends, kMostLines at most
  std::string background_image, pieces_image;
  std::vector<Block> blocks;  // by step; steps the script lacks are not seen
};

// Reads the script's lines and its step blocks, as far as they go; what is
// not where korvex puts it is left out, and the check finds it.
ScriptRead read_script_lines(std::string_view script);

// --- The answers (find_answers.cc) --------------------------------------------

// One way of reading the steps' positions: from each step's draw, or from its
// save. On a script korvex wrote the two agree; on one edited by hand the
// one that keeps the other lines gives the line that was changed.
enum class Reading { from_draws, from_saves };

struct Candidate {
  Answers answers;
  bool consistent = false;  // every step read fits these answers
};

// Answers for the script: those that fit every step read (at most `most`,
// and any beyond that give a line), in the order the sizes were tried; or,
// when none fits, the nearest.
std::vector<Candidate> find_answers(const ScriptRead& read, Reading reading, size_t most);

// --- The replies and the run (replies_for.cc) ---------------------------------

// The replies that give `answers`, one a line with LF: an empty reply wherever
// the default korvex offers is the answer. For a path of points the reply to
// the coordinate file's name is `coordinate_reply`.
std::string replies_for(const Answers& answers, std::string_view coordinate_reply);

// How much a person types for `answers`: the replies that are not empty,
// and every point of a coordinate file.
size_t typing(const Answers& answers);

// The coordinate file of the points, one pair a line, LF.
std::string coordinate_file_for(const Answers& answers);

// Runs korvex's core from the background image's question to the last
// script line on `replies`, the coordinate file any reply names being
// `coordinates`, in this process; returns the script, and korvex's exit
// code in `exit_code`. The scene and the console are as before afterwards.
std::string run_korvex(const std::string& replies, const std::string& coordinates,
                       int& exit_code);

// --- The pieces dialogue, as korvex proposes (replies_for.cc) -----------------

// korvex's proposals for the pieces after the first, and the replies for
// pieces at given places.
class PieceProposals {
 public:
  explicit PieceProposals(const Answers::Piece& region);
  // The place korvex proposes for the next piece.
  std::pair<int16_t, int16_t> proposal() const { return {left_, top_}; }
  // Takes the next piece at (left, top): its replies go to `replies` (an
  // empty one where the proposal is taken); `type_x` types the X even where
  // the proposal has it, which moves the proposed Y and, at the second
  // piece, turns rows into columns. Returns the number of typed replies.
  int take(int16_t left, int16_t top, bool type_x, std::vector<std::string>* replies);

 private:
  void propose();
  int w_, h_;
  int16_t left0_;
  int16_t top0_;
  std::vector<Answers::Piece> placed_;
  bool in_rows_;
  int16_t left_ = 0, top_ = 0;  // the proposal for the next piece
};

}  // namespace recover
