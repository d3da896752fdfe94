// scene.h -- the one record of a run's answers, and the dialogues that fill it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/int16.h"
#include "base/page.h"

constexpr int kMaxPieces = 255;
constexpr int kPieceTableSize = 256;
constexpr int kPathCapacity = 500;
constexpr int kFewestPathPairs = 3;  // a coordinate file's path has at least these points
constexpr int kMaxDivisions = kPathCapacity - 1;  // a line of n divisions has n + 1 points
static_assert(kMaxPieces < kPieceTableSize);
static_assert(kPathCapacity <= INT16_MAX);

// One position of the drawn piece's top-left corner; either may lie off screen.
struct PathPoint {
  int16_t x;
  int16_t y;
};

struct Scene {
  // Images and the per-step command, as typed (cp932 bytes)
  std::string background_image;  // the image loaded into page 1, then copied to page 0
  std::string pieces_image;      // the image loaded into page 2
  std::string step_command;      // written before every step after the first; empty: none

  // Pieces on page 2; every piece has the size of piece 0
  int16_t piece_count = 0;      // 1 to 255
  int16_t piece_left[kPieceTableSize] = {};    // pixels, a multiple of 8
  int16_t piece_right[kPieceTableSize] = {};   // pixels, inclusive, one less than a multiple of 8
  int16_t piece_top[kPieceTableSize] = {};     // pixels
  int16_t piece_bottom[kPieceTableSize] = {};  // pixels, inclusive

  // Background save areas on page 2, one per displayable page, of the piece's size
  int16_t save_x[2] = {};  // left X, a multiple of 8
  int16_t save_y[2] = {};  // top Y, negative when stacked above a tall piece
  bool save_areas_typed = false;  // the automatic places were refused

  // Movement
  int16_t move_start_x = 0, move_start_y = 0;  // straight line only
  int16_t move_end_x = 0, move_end_y = 0;
  int16_t step_count = 0;                      // divisions, 1 to 499
  double step_dx = 0, step_dy = 0;             // increment per division
  PathPoint path[kPathCapacity] = {};          // step 0 first, as read; the steps snap x
  int16_t path_length = 0;                     // valid points, at most 500
  std::string path_file;  // the coordinate file read, as opened; empty for a line
};
extern Scene scene;

// Asks for the background image and the piece image.
void ask_images();
// Asks, tests and confirms the rectangle of piece 0.
void ask_source_region();
// Asks the number of pieces and the position of each after the first.
void ask_pieces();
// Places the two save areas beside the pieces, or asks them on a refusal.
void ask_save_areas();
// Fills the path from a straight line or a coordinate file; a coordinate
// file that cannot be read, or holds too few or too many pairs, ends the run
// (fatal_error).
void ask_path();
// Asks for the command written before every step after the first.
void ask_step_command();

// The parts of a run's scene, each settled by one dialogue.
enum class Stage { images, region, pieces, save_areas, path, step_command };

// Tells the listener (console/events.h) the values `stage` settled: each
// dialogue does as it ends.
void tell_settled(Stage stage);

// The name a coordinate file is opened by: ".zh" added to a name without a
// dot.
std::string coord_file_name(std::string_view typed);

// Opens the coordinate file a reply names, as open_to_read does (files.h):
// nullptr with `failure` when it cannot. A program that runs the dialogue in
// its own process on a file it holds in memory (the scene read back from a
// script, src/recover) points this elsewhere for the length of that run.
using CoordFileOpener = FILE* (*)(const std::string& name, std::string& failure);
extern CoordFileOpener open_coord_file;

// Reads the pairs of a coordinate file into `path`: returns the number of
// complete pairs, or capacity + 1 when the file holds more than `capacity`.
int read_path_file(FILE* file, PathPoint* path, int capacity);

// Writes `path`'s points as a coordinate file that read_path_file reads back
// as the same points: "X Y" a line, CR LF.
std::string path_file_text(const PathPoint* path, int length);

// The increment per division of a straight line, a double.
double line_step(int16_t start, int16_t end, int divisions);
// The divisions + 1 points of a straight line from `start` to `end` into
// `path`, the last landing where truncation puts it.
void line_path(PathPoint start, PathPoint end, int divisions, PathPoint* path);
// Point i of a straight line: the start plus the exact product i * step,
// truncated toward zero, in 16 bits.
int16_t line_point(int16_t start, int i, double step);
