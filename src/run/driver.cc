// driver.cc -- the run from banner to epilogue, one stage a line.
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/files.h"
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

// An early end (a fatal code, the input ending on a refused default) still
// leaves the script under its name, holding what the run wrote.
extern "C" void put_script_in_place() {
  std::string ignored;
  close_output(ignored);
  scene.script_file = nullptr;
}

const char* const kUsage =
    "usage: korvex [SCRIPT]\n"
    "Asks a series of questions on the console and writes SCRIPT (\".mml\" is\n"
    "added to a name without a dot), an animation script for an MML player;\n"
    "without SCRIPT its name is asked first. The console and the script are\n"
    "cp932 with CR LF; a UTF-8 terminal is spoken to in UTF-8 (LC_ALL=C keeps\n"
    "the bytes raw). To name a script --help, -h or --version, write ./--help.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "See korvex(1).\n";

// Answers the words of help alone in the first argument; false for any other
// argument, which names the script.
bool answered_help(int argc, char** argv) {
  if (argc < 2) return false;
  std::string_view word = argv[1];
  if (word == "--help" || word == "-h") {
    say(kUsage);
    return true;
  }
  if (word == "--version") {
    say("korvex " KORVEX_VERSION "\n");
    return true;
  }
  return false;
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
  if (answered_help(argc, argv)) return kExitDone;
  say("This is \033[5;46mKORVEX\033[0;37m   Quilmore Supporter\n");
  say("        Ver.0.1\n");

  std::string name;
  if (argc >= 2) {
    name = argv[1];
  } else {
    name = ask_file_name("作成する.MMLファイル名を入れてください -> ");
  }
  if (name.find('.') == std::string::npos) name += ".mml";
  std::string failure;
  scene.script_file = open_output(name, failure);
  if (scene.script_file == nullptr) fatal_error(kFatalScriptUnwritable, failure);
  std::atexit(put_script_in_place);

  write_scene();

  // A script that did not reach the disk whole is no success.
  scene.script_file = nullptr;
  if (!close_output(failure)) fatal_error(kFatalScriptUnwritable, failure);
  return kExitDone;
}
