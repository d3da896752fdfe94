// driver.cc -- the run from banner to epilogue, one stage a line.
#include <string>

#include "console/replies.h"
#include "run/driver.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

void ask_step_command() {
  scene.step_command = ask_text(
      "転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）\n"
      "【省略すると何も入りません】　　　 ->");
}

// Closes the script, its last writes included; false when they did not
// reach the file whole.
bool close_script() {
  bool written = std::fflush(scene.script_file) == 0 && !std::ferror(scene.script_file);
  written = std::fclose(scene.script_file) == 0 && written;
  scene.script_file = nullptr;
  return written;
}

}  // namespace

void write_scene() {
  write_prologue();     // on disk even when the path stage ends the run
  ask_source_region();
  ask_pieces();
  ask_save_areas();     // right after the pieces, from the layout they leave
  ask_path();
  ask_step_command();
  write_steps();
  write_epilogue();
}

int run_korvex(int argc, char** argv) {
  console_start();
  say("This is \033[5;46mKORVEX\033[0;37m   Quilmore Supporter\n");
  say("        Ver.0.1\n");

  std::string name;
  if (argc >= 2) {
    name = argv[1];
  } else {
    name = ask_text("作成する.MMLファイル名を入れてください -> ");
  }
  if (name.find('.') == std::string::npos) name += ".mml";
  scene.script_file = std::fopen(name.c_str(), "wb");
  if (scene.script_file == nullptr) fatal_error(kFatalScriptUnwritable);

  write_scene();

  // A script that did not reach the disk whole is no success.
  if (!close_script()) fatal_error(kFatalScriptUnwritable);
  return kExitDone;
}
