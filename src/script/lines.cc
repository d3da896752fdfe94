// lines.cc -- every script line goes out through here, with its CR LF.
#include "console/console.h"
#include "scene/scene.h"
#include "script/script.h"

void write_script(std::string_view text) { put_text(scene.script_file, text); }
