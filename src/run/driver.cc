// driver.cc -- the run from banner to epilogue, and the ways it ends early.
#include <cstdlib>

#include "replies.h"
#include "scene.h"
#include "script.h"

namespace {

const char* const fatal_messages[] = {
    "座標ファイルが見あたりません",  // 0: coordinate file not found, exit 2
    "mmlﾌｧｲﾙが作れません",           // 1: the script cannot be written, exit 3
    "座標が変です",                  // 2: the coordinates are wrong, exit 4
};

constexpr int kInputEndedExit = 5;

// Closes what is open so that whatever the script holds is on disk; false
// when the script's last writes did not make it.
bool close_streams() {
  bool written = true;
  if (scene.script_file != nullptr) {
    written = std::fflush(scene.script_file) == 0 && !std::ferror(scene.script_file);
    written = std::fclose(scene.script_file) == 0 && written;
    scene.script_file = nullptr;
  }
  if (scene.coord_file != nullptr) {
    std::fclose(scene.coord_file);
    scene.coord_file = nullptr;
  }
  return written;
}

void ask_step_command() {
  scene.step_command = ask_text(
      "転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）\n"
      "【省略すると何も入りません】　　　 ->");
}

}  // namespace

void fatal_error(int code) {
  say(format("\n%s\n", fatal_messages[code]));
  close_streams();
  std::exit(code + 2);
}

void input_ended_error() {
  say("正しい値をもらう前に入力が終わっちゃったよ\n");
  close_streams();
  std::exit(kInputEndedExit);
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
  if (scene.script_file == nullptr) fatal_error(1);

  write_prologue();     // on disk even when the path stage ends the run
  ask_source_region();
  ask_pieces();
  ask_save_areas();     // right after the pieces, from the layout they leave
  ask_path();
  ask_step_command();
  write_steps();
  write_epilogue();

  // A script that did not reach the disk whole is no success.
  if (!close_streams()) fatal_error(1);
  return 0;
}
