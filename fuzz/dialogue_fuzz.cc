// dialogue_fuzz.cc -- any bytes as the console input of a whole run, from the
// background image's question to the script's last line, in this process:
// the console and the script go to memory, as in the tests (ConsoleSession),
// and an early end comes back here as it comes back to the driver, as RunEnd. Every run must keep the line
// ends whole (each LF after a CR, each CR before an LF) on the console and
// in the script, and every transfer, display and page line of a script must
// parse as the pages read it.
//
// The run starts in a folder of its own holding a few coordinate files, so
// that a typed name can find one: P (three pairs), L (the 500 a path holds),
// T (two pairs, too few) and X (501 pairs, too many).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console_session.h"
#include "pages/pages.h"
#include "run/driver.h"
#include "scene/scene.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void write_coord_file(const char* name, int pairs) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) fail("cannot write a coordinate file", name);
  for (int n = 0; n < pairs; ++n) std::fprintf(file, "%d %d\r\n", (n * 8) % 640, (n * 3) % 400);
  std::fclose(file);
}

void check_line_ends(const char* what, std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) fail(what, "a LF without its CR");
    if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))
      fail(what, "a CR without its LF");
  }
}

// The lines made of numbers alone, not of typed text, must all parse; the
// step command is typed, and may look like one of them.
void check_script_lines(std::string_view script, const std::string& step_command) {
  mml::for_each_line(script, [&](std::string_view line, int) {
    if (line == step_command + "\r") return;
    for (std::string_view kind : {"G:Transfer(", "G:Display(", "G:Active(", "G:Graphic-switch("}) {
      if (line.starts_with(kind)) {
        if (!line.ends_with("\r")) fail("script line without CR", line);
        if (!mml::parse_line(line).ok()) fail("script line does not parse", line);
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto folder = std::filesystem::temp_directory_path() /
                ("korvex-dialogue-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  write_coord_file("P.zh", 3);
  write_coord_file("L.zh", 500);
  write_coord_file("T.zh", 2);
  write_coord_file("X.zh", 501);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConsoleSession session(std::string_view(reinterpret_cast<const char*>(data), size));
  if (console.in == nullptr || console.out == nullptr || console.err == nullptr)
    fail("cannot open the memory streams", "");
  session.capture_script();

  int exit_code = kExitDone;
  try {
    write_scene();
  } catch (const RunEnd& ended) {
    exit_code = ended.exit_code;
  }
  if (exit_code != kExitDone && (exit_code < kExitCoordFileMissing || exit_code > kExitInputEnded))
    fail("an early end with an exit code of none of the fatal ends", std::to_string(exit_code));

  const std::string script = session.script();
  check_line_ends("console", session.output());
  check_line_ends("script", script);
  check_script_lines(script, scene.step_command);
  return 0;
}
