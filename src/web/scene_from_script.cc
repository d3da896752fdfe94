// scene_from_script.cc -- the scene read back from a script, for the page:
// korvex-web.js, which holds korvex's core, exports it beside the dialogue,
// and web/scene-from-script.js calls it as sceneFromScript().
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "recover/recover.h"

namespace {

std::string result;  // the last recovery's JSON, until the next call

// What of a departure's lines reaches the page: a page shows the beginning
// of a line, and a script of one line of 32 MiB would otherwise come over
// whole, some times over (its JSON, its string, its bytes).
constexpr size_t kShownLine = 1024;  // bytes of a line's text; its line end is kept
constexpr size_t kShownWhy = 4096;

void cut_line(std::string& line) {
  const size_t end = line.ends_with("\r\n") ? line.size() - 2 : line.ends_with('\n') ? line.size() - 1 : line.size();
  if (end > kShownLine) line.erase(kShownLine, end - kShownLine);
}

}  // namespace

extern "C" {

// Memory for the page to put a script or a name into; freed with free().
EMSCRIPTEN_KEEPALIVE uint8_t* scene_memory(int size) {
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(size, 1))));
}

// Reads the `length` bytes of a script at `script`; for a path of points the
// replies name the coordinate file `reply` (`reply_length` bytes). Returns
// recover::recovery_json's text, NUL-ended, ASCII throughout, with the text
// of each departing line cut to its first kShownLine bytes (its line end
// kept) and the sentence why to kShownWhy.
EMSCRIPTEN_KEEPALIVE const char* scene_from_script(const char* script, int length,
                                                   const char* reply, int reply_length) {
  const std::string_view name(reply, static_cast<size_t>(std::max(reply_length, 0)));
  recover::Recovery recovery = recover::recover_scene(
      std::string_view(script, static_cast<size_t>(std::max(length, 0))),
      recover::usable_reply(name) && !name.empty() ? name : std::string_view("PATH"));
  recover::Departure& departure = recovery.departure;
  cut_line(departure.expected);
  cut_line(departure.found);
  if (departure.why.size() > kShownWhy) departure.why.replace(kShownWhy, std::string::npos, "...");
  result = recover::recovery_json(recovery);
  return result.c_str();
}

}  // extern "C"
