// lines.cc -- every script line goes out through here, with its CR LF.
#include "replies.h"
#include "scene.h"
#include "script.h"

void write_script(std::string_view text) { put_text(scene.script_file, text); }
