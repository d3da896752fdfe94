// recover_fuzz.cc -- the scene read back from a script, two ways:
//
// - bytes that begin as a script does ("C:") are a script, edited or made
//   up: reading it must end, in bounded work, without a fault, and any
//   replies it gives must write it again;
// - any other bytes are the console input of a whole run of korvex, in this
//   process: when the run writes a complete script, the reader must give it
//   back, and korvex run again on the replies (and the coordinate file,
//   from a file as korvex reads it) must write it byte for byte.
//
// The run starts in a folder of its own holding the coordinate files P
// (three pairs) and L (the 500 a path holds), so that a typed name can find
// one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/console.h"
#include "recover/recover.h"
#include "run/driver.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void write_file(const char* name, std::string_view bytes) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) fail("cannot write", name);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// korvex on `input` in this process: the script, and its exit code.
std::string run_korvex(std::string input, int& exit_code) {
  if (input.empty()) input = "\x1a";  // fmemopen takes no empty buffer
  scene = Scene{};
  console = Console{};
  console.in = fmemopen(input.data(), input.size(), "rb");
  console.out = std::fopen("/dev/null", "wb");
  console.err = console.out;
  if (console.in == nullptr || console.out == nullptr) fail("cannot open the streams", "");
  std::string script;
  start_script([&script](std::string_view bytes) { script.append(bytes); });
  exit_code = kExitDone;
  try {
    write_scene();
  } catch (const RunEnd& ended) {
    exit_code = ended.exit_code;
  }
  hand_over_script();
  start_script(nullptr);
  std::fclose(console.in);
  std::fclose(console.out);
  scene = Scene{};
  console = Console{};
  return script;
}

// The reader on `script`; when it recovers, korvex on its replies must
// write the script again.
void recover_and_check(const std::string& script, bool korvex_wrote_it) {
  const recover::Recovery recovery = recover::recover_scene(script, "R");
  if (!recovery.recovered) {
    if (korvex_wrote_it) fail("korvex's script not recovered", recovery.departure.why);
    return;
  }
  std::remove("R.zh");
  if (!recovery.answers.path_is_line) write_file("R.zh", recovery.coordinates);
  int exit_code = kExitDone;
  const std::string again = run_korvex(recovery.replies, exit_code);
  if (exit_code != kExitDone || again != script) fail("the replies give another script", recovery.replies);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto folder = std::filesystem::temp_directory_path() /
                ("korvex-recover-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  write_file("P.zh", "-100 -50\n300 350\n620 390\n");
  std::string points;
  for (int n = 0; n < 500; ++n) points += std::to_string(n * 24 % 1400 - 380) + " " + std::to_string(n * 7 % 900 - 250) + "\n";
  write_file("L.zh", points);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("C:")) {
    recover_and_check(input, false);
    return 0;
  }
  int exit_code = kExitDone;
  const std::string script = run_korvex(input, exit_code);
  if (exit_code == kExitDone) recover_and_check(script, true);
  return 0;
}
