// script.h -- the script's lines: prologue, step blocks and epilogue.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

// Where the script's bytes go: the run's output file, or in a test or the
// dialogue fuzzer any other place. It is handed the lines in large pieces.
using ScriptSink = std::function<void(std::string_view bytes)>;

// Begins a script that goes to `sink`, with nothing written yet.
void start_script(ScriptSink sink);

// Writes `text` to the script, every "\n" as CR LF. The lines wait in the
// program until hand_over_script, or until enough of them gather.
void write_script(std::string_view text);

// Writes one line of numbers: `head`, the numbers in decimal apart by commas,
// `tail` and CR LF, as in G:Display(1); -- for the short heads and tails of
// the step lines.
void write_script_numbers(std::string_view head, std::initializer_list<int> numbers,
                          std::string_view tail);

// Hands every line written so far to the sink in one piece. The writers
// below only write; whoever ran them hands the lines over before it does
// anything with the sink's bytes.
void hand_over_script();

// Writes the 24 set-up lines, which load scene.background_image and
// scene.pieces_image.
void write_prologue();

// Writes one block per path point, its x snapped to the nearest multiple of
// 8 (snap_to_8), and the closing restore section; scene.path is left as read.
void write_steps();

// Writes the three closing lines.
void write_epilogue();

// What one save area holds that must still go back to its page.
struct BackgroundSave {
  int16_t area_left = -1;  // on page 2; -1: nothing to put back
  int16_t area_top = 0;
  int16_t area_right = 0;
  int16_t area_bottom = 0;
  int16_t screen_x = 0;    // where on the page it came from
  int16_t screen_y = 0;
};

// x moved to the nearest multiple of 8, a remainder of 4 away from zero.
int16_t snap_to_8(int16_t x);
