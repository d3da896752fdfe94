// files.h -- the run's files as the system holds them: the coordinate file,
// opened without waiting for a FIFO's writer, and the one output file,
// written beside its name and put in place when the run ends, so that a
// broken-off run never leaves an earlier script of that name emptied.
#pragma once

#include <cstdio>
#include <string>

// Opens `name` to be read as bytes. nullptr, with `failure` saying which file
// and why, when it cannot be opened, or when it is a FIFO or pipe that holds
// nothing and that nothing writes into (waiting for a writer could be for
// ever). A pipe something writes into is read as it comes.
FILE* open_to_read(const std::string& name, std::string& failure);

// Creates the output file `name` and returns its stream; nullptr, with
// `failure` saying which file and why, when it cannot be made. A new name or
// a regular file (a symbolic link to one: its target) is written as a
// temporary file beside it, which close_output puts in place, with the mode
// the earlier file had or the usual one under the umask. Anything else (a
// device, a FIFO some process reads), or a folder that takes no new file, is
// written in place; a FIFO that no process reads is refused.
FILE* open_output(const std::string& name, std::string& failure);

// Closes the output file and puts it in place under its name. False, with
// `failure` set, when its writes did not reach the file whole (what was
// written is in place all the same) or the temporary could not be put in place
// (it is removed). True at once when no output file is open.
bool close_output(std::string& failure);

// For the keyboard break, async-signal-safe: removes the temporary file, so
// the name keeps what it held before the run. Nothing when there is none.
void remove_unplaced_output();
