// driver.h -- the top of korvex: one whole run, from banner to epilogue.
#pragma once

#include <string>
#include <string_view>

// Runs the whole dialogue and writes the script named by argv[1] or typed;
// returns the run's exit code, an early end's included (console.h).
int run_korvex(int argc, char** argv);

// The stages of a run once the script has begun (start_script): every
// question from the background image to the step command, and every line of
// the script, some of them still to be handed over (hand_over_script). An
// early end leaves it as RunEnd.
void write_scene();

// The name a script is written by: ".mml" added to a name without a dot,
// one in a folder's name too.
std::string script_file_name(std::string_view word);
