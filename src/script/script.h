// script.h -- the script's lines: prologue, step blocks and epilogue.
#pragma once

#include <cstdint>
#include <string_view>

// Writes `text` to the script, every "\n" as CR LF.
void write_script(std::string_view text);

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
