// exits.cc -- the early ends of a run: a fatal code's message, or the input
// running out on a refused default.
#include <cstdlib>

#include "console/console.h"

namespace {

const char* const fatal_messages[] = {
    "座標ファイルが見あたりません",  // kFatalCoordFileMissing: coordinate file not found
    "mmlﾌｧｲﾙが作れません",           // kFatalScriptUnwritable: the script cannot be written
    "座標が変です",                  // kFatalCoordinatesWrong: the coordinates are wrong
};

}  // namespace

void fatal_error(int code) {
  say(format("\n%s\n", fatal_messages[code]));
  std::exit(code + 2);
}

void input_ended_error() {
  say("正しい値をもらう前に入力が終わっちゃったよ\n");
  std::exit(kExitInputEnded);
}
