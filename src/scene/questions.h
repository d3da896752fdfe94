// questions.h -- every question korvex asks, once: its id, its kind, its
// prompt, its default and its rule. The dialogues ask from this table, the
// page learns it from the module, and the documents' tables are printed
// from it.
#pragma once

#include <span>

#include "console/question.h"

namespace questions {

extern const Question script_name;
extern const Question background, pieces_image;
extern const Question region_left_x, region_top_y, region_right_x, region_bottom_y, region_ok;
extern const Question piece_count, piece_x, piece_y, pieces_ok;
extern const Question save_auto, save1_x, save1_y, save2_x, save2_y;
extern const Question straight, start_x, start_y, end_x, end_y, divisions, line_ok, coord_file;
extern const Question step_command;

// Every question in the order a run can ask it.
std::span<const Question* const> all();

// The question of `id`, or null.
const Question* find(const char* id);

}  // namespace questions
