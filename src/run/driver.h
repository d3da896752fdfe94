// driver.h -- the top of korvex: one whole run, from banner to epilogue.
#pragma once

// Runs the whole dialogue and writes the script named by argv[1] or typed;
// returns the exit code of a run that ends normally.
int run_korvex(int argc, char** argv);

// The stages of a run once scene.script_file is open: every question from
// the background image to the step command, and every line of the script.
void write_scene();
