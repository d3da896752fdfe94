// script_gate.cc -- what the page asks of a script a person opens before the
// player plays it, for korvex-pages.js: whether it can be a script at all,
// as korvex-preview takes one, and what playing it asks for. A script that
// asks for more work than korvex-preview plays is never handed to the
// player, so that no file makes the page play for minutes.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "pages/pages.h"
#include "playback/playback.h"

namespace {

std::string result;  // the last weighing's JSON, until the next call

std::string_view text_of(const char* text, int length) {
  return std::string_view(text, static_cast<size_t>(std::max(length, 0)));
}

}  // namespace

extern "C" {

// Whether the `length` bytes at `text` can be a script, as korvex-preview
// reads one: 0 they can, 1 they hold NUL bytes, 2 they hold no graphics line.
EMSCRIPTEN_KEEPALIVE int script_kind(const char* text, int length) {
  switch (playback::not_a_script(text_of(text, length))) {
    case playback::NotAScript::nul_bytes: return 1;
    case playback::NotAScript::no_graphics: return 2;
    case playback::NotAScript::none: break;
  }
  return 0;
}

// Plays the script as korvex-preview's check does, up to the work it allows
// (playback::kMostWork), and returns, NUL-ended, {"tooMuchWork":null}, or
// for a script that asks for more, the record the check gives for it, as
// player_check hands its records over:
//   {"tooMuchWork":{"kind":"too-much-work","severity":"problem","line":0,
//                   "lines":L,"most":M}}
EMSCRIPTEN_KEEPALIVE const char* script_weigh(const char* text, int length) {
  mml::Interpreter run;
  const playback::Played played = playback::play(text_of(text, length), run);
  result = "{\"tooMuchWork\":";
  if (played.too_much_work) {
    result += "{\"kind\":\"too-much-work\",\"severity\":\"problem\",\"line\":0,\"lines\":" +
              std::to_string(played.stopped_at) +
              ",\"most\":" + std::to_string(playback::kMostWork / kPagePixels) + "}}";
  } else {
    result += "null}";
  }
  return result.c_str();
}

}  // extern "C"
