// driver.cc -- the run from banner to epilogue, one stage a line, and the one
// place that decides what becomes of the script when a run ends.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/events.h"
#include "console/replies.h"
#include "files/files.h"
#include "run/driver.h"
#include "scene/questions.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

const char* const kUsage =
    "usage: korvex [SCRIPT]\n"
    "Asks a series of questions on the console, in Japanese, and writes SCRIPT\n"
    "(\".mml\" is added to a name without a dot), an animation script for an MML\n"
    "player; without SCRIPT its name is asked first. An empty reply takes the\n"
    "default a question shows. The console and the script are cp932 with CR LF;\n"
    "a UTF-8 terminal is spoken to in UTF-8 (LC_ALL=C keeps the bytes raw).\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "korvex takes no other option: to name a script --help, -h or --version,\n"
    "write ./--help. Replies may come from a file, one a line:\n"
    "\n"
    "  korvex SCENE1 < SCENE1-answers.txt\n"
    "\n"
    "The manual: man korvex once installed, man -l doc/korvex.1 in the source tree.\n";

// The same help for a person who reads Japanese; its first line stays the
// usage line, which scripts look for.
const char* const kUsageJapanese =
    "usage: korvex [SCRIPT]\n"
    "コンソールで日本語の質問に順に答えると、MML プレーヤー用のアニメーション\n"
    "スクリプト SCRIPT を書き出します（名前に「.」がなければ「.mml」が付きます）。\n"
    "SCRIPT を省くと、最初にその名前を聞きます。何も入れずに Enter を押すと、\n"
    "質問に出ている省略時の値になります。コンソールとスクリプトは cp932（シフト\n"
    "JIS）で改行は CR LF です。UTF-8 の端末には UTF-8 で表示します（LC_ALL=C\n"
    "ならバイトのまま）。\n"
    "\n"
    "  -h, --help   この説明を表示して終わる\n"
    "  --version    版を表示して終わる\n"
    "\n"
    "ほかのオプションはありません。--help、-h、--version という名前のスクリプト\n"
    "を作るときは ./--help のように書きます。返答はファイルから 1 行ずつ読ませる\n"
    "こともできます:\n"
    "\n"
    "  korvex SCENE1 < SCENE1-answers.txt\n"
    "\n"
    "マニュアル: インストール後は man korvex（日本語は man -L ja korvex）、\n"
    "ソースツリーでは man -l doc/korvex.1（日本語は man -l doc/ja/korvex.1）。\n";

// Answers the words of help alone in the first argument: true with the exit
// code in `exit_code` (3 when standard output takes no text); false for any
// other argument, which names the script.
bool answered_help(int argc, char** argv, int& exit_code) {
  if (argc < 2) return false;
  std::string_view word = argv[1];
  if (word == "--help" || word == "-h")
    say(reads_japanese() ? kUsageJapanese : kUsage);
  else if (word == "--version")
    say("korvex " KORVEX_VERSION "\n");
  else
    return false;
  exit_code = kExitDone;
  if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
    report_error(file_failure("write", "standard output", errno));
    exit_code = kExitScriptUnwritable;
  }
  return true;
}

// The script's name: the first argument, or asked; ".mml" added to a name
// without a dot.
std::string script_name(int argc, char** argv) {
  std::string name =
      script_file_name(argc >= 2 ? argv[1] : ask_file_name(questions::script_name));
  // An option that korvex does not know names the script as any word does;
  // the error stream says so, the console stays the dialogue's.
  if (argc >= 2 && name.starts_with('-'))
    report_error(format("writing '%s'; korvex takes no options (see korvex --help)", name.c_str()));
  return name;
}

// What becomes of the script when the run ended early with `exit_code`
// (after a code 3 nothing of it is left): an earlier script of the name stays
// as it was, said on the error stream; with none, every line the run wrote
// goes in place (the prologue, when the path stage ended it). A page that
// took the input away keeps what was written.
void settle_early_end(OutputFile& script, int exit_code) {
  if (exit_code == kExitScriptUnwritable) return;  // nothing of it is left to settle
  std::string failure;
  if (script.replaces_earlier() && exit_code != kExitInputWithdrawn) {
    script.abandon();
    report_error(format("'%s' is left as it was: the run ended before its script was complete",
                        script.name().c_str()));
    return;
  }
  hand_over_script();
  if (!script.commit(failure)) report_error(failure);
}

}  // namespace

std::string script_file_name(std::string_view word) {
  std::string name(word);
  if (name.find('.') == std::string::npos) name += ".mml";
  return name;
}

void write_scene() {
  ask_images();
  write_prologue();     // before the first coordinate question, whose early end keeps it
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
  int exit_code = kExitDone;
  if (answered_help(argc, argv, exit_code)) return exit_code;
  say("This is \033[5;46mKORVEX\033[0;37m   Quilmore Supporter\n");
  say("        Ver.0.1\n");

  OutputFile script;
  try {
    const std::string name = script_name(argc, argv);
    std::string failure;
    if (!script.open(name, failure)) fatal_error(kExitScriptUnwritable, failure);
    start_script([&script](std::string_view bytes) { script.write(bytes); });
    write_scene();
    hand_over_script();
    // A script that did not reach the disk whole is no success.
    if (!script.commit(failure)) fatal_error(kExitScriptUnwritable, failure);
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
    settle_early_end(script, exit_code);
  }
  if (listened()) {
    Record end("ended");
    end.number("code", exit_code).word("at", last_asked());
    tell(end);
  }
  // Everything the console holds goes out before the run is over.
  std::fflush(console.out);
  return exit_code;
}
