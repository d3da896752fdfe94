// script.h -- the script's lines: prologue, step blocks and epilogue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// Writes `text` to the script, every "\n" as CR LF. The lines wait in the
// program until hand_over_script, or until enough of them gather.
void write_script(std::string_view text);

// Writes one line of numbers: `head`, the numbers in decimal apart by commas,
// `tail` and CR LF, as in G:Display(1); -- for the short heads and tails of
// the step lines.
void write_script_numbers(std::string_view head, std::initializer_list<int> numbers,
                          std::string_view tail);

// Hands every line written so far to scene.script_file in one write. Each
// writer below ends with it, and the prologue hands its lines over before
// each question too: whenever the run can end, at a question or by a fatal
// exit, the stream holds what it held when every line went to it at once.
void hand_over_script();

// Writes the 24 set-up lines, asking for the background and piece images.
void write_prologue();

// Writes one block per path point and the closing restore section; snaps
// every path x to the nearest multiple of 8 in place.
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
