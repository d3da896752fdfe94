// exits.cc -- the early ends of a run: a fatal code's message, or the input
// running out on a refused default.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"

namespace {

const char* const fatal_messages[] = {
    "座標ファイルが見あたりません",  // kFatalCoordFileMissing: coordinate file not found
    "mmlﾌｧｲﾙが作れません",           // kFatalScriptUnwritable: the script cannot be written
    "座標が変です",                  // kFatalCoordinatesWrong: the coordinates are wrong
};

[[noreturn]] void end_run(int exit_code) {
  leave_run(exit_code);
  std::exit(exit_code);  // for a way out that came back after all
}

}  // namespace

void (*leave_run)(int exit_code) = [](int exit_code) { std::exit(exit_code); };

void fatal_error(int code, std::string_view detail) {
  say(format("\n%s\n", fatal_messages[code]));
  // The console's words stay those of the dialogue; the file and the reason
  // go apart, plain and in the system's line ends, where a log can take them.
  std::fflush(console.out);
  std::fprintf(console.err, "korvex: %.*s\n", static_cast<int>(detail.size()), detail.data());
  end_run(code + 2);
}

std::string file_failure(const char* verb, const std::string& file, int error) {
  return format("cannot %s '%s': %s", verb, file.c_str(),
                std::strerror(error != 0 ? error : EIO));
}

void input_ended_error() {
  say("正しい値をもらう前に入力が終わっちゃったよ\n");
  end_run(kExitInputEnded);
}
