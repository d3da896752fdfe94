// exits.cc -- the early ends of a run: a fatal code's message, or the input
// running out on a refused default. Both say what they must and hand the end
// back to the driver. Every line korvex writes on the error stream leaves
// through report_error.
#include <cstdio>

#include "console/console.h"
#include "console/replies.h"

namespace {

// The console's message of each fatal exit code.
const char* fatal_message(int exit_code) {
  switch (exit_code) {
    case kExitCoordFileMissing:
      return "座標ファイルが見あたりません";  // coordinate file not found
    case kExitScriptUnwritable:
      return "mmlﾌｧｲﾙが作れません";  // the script cannot be written
    default:
      return "座標が変です";  // kExitCoordinatesWrong: the coordinates are wrong
  }
}

// A refusal in plain English, for the error stream.
const char* in_english(Refusal refusal) {
  if (refusal == Refusal::not_multiple_of_8) return "not a multiple of 8";
  if (refusal == Refusal::not_multiple_of_8_less1) return "not one less than a multiple of 8";
  return "out of range";
}

}  // namespace

void report_error(std::string_view text) {
  std::fflush(console.out);
  std::fprintf(console.err, "korvex: %.*s\n", static_cast<int>(text.size()), text.data());
}

void fatal_error(int exit_code, std::string_view detail) {
  say(format("\n%s\n", fatal_message(exit_code)));
  // The console's words stay those of the dialogue; the file and the reason
  // go apart, plain and in the system's line ends, where a log can take them.
  report_error(detail);
  throw RunEnd{exit_code};
}

void input_ended_error(int value, Refusal refusal) {
  say("正しい値をもらう前に入力が終わっちゃったよ\n");
  report_error(format("the input ended before a reply that the question takes: its "
                           "default, %d, is %s",
                           value, in_english(refusal)));
  throw RunEnd{kExitInputEnded};
}
