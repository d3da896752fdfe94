// pages_line_fuzz.cc -- any bytes as a script line and as a whole script: the
// line parser's verdict against a reading of the line kinds written apart,
// every parsed command printed again in the script's own form and parsed
// back, and every command executed on the pages without reaching past them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pages/pages.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

bool is_page(int n) { return n >= 0 && n < kPageCount; }

// The command as korvex writes it: "%d" numbers, commas, ");".
std::string printed(const mml::Command& c) {
  auto list = [&](int count) {
    std::string text;
    for (int n = 0; n < count; ++n) text += (n == 0 ? "" : ",") + std::to_string(c.args[n]);
    return text;
  };
  switch (c.op) {
    case mml::Op::transfer:
      return "G:Transfer(" + list(8) + (c.see_through ? ",64" : "") + ");";
    case mml::Op::display:
      return "G:Display(" + list(1) + ");";
    case mml::Op::active:
      return "G:Active(" + list(1) + ");";
    case mml::Op::graphic_switch:
      return "G:Graphic-switch(" + list(1) + ");";
    case mml::Op::mu:
      return "G:Mu(" + c.name + ");";
    case mml::Op::pass:
      break;
  }
  return "";
}

bool same(const mml::Command& a, const mml::Command& b) {
  for (int n = 0; n < 8; ++n)
    if (a.args[n] != b.args[n]) return false;
  return a.op == b.op && a.see_through == b.see_through && a.name == b.name;
}

mml::Interpreter& pages() {
  static mml::Interpreter run;  // three pages are too many to make per input
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The whole input as one line, without its line end.
  std::string_view line = bytes;
  const mml::Parsed parsed = mml::parse_line(line);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view kind = line.substr(0, 2);
  const bool graphics = kind == "G:";
  const bool passed = line.empty() || kind == "C:" || kind == "P:" || kind == "p:";

  if (parsed.ok() != (passed || (graphics && parsed.command.op != mml::Op::pass)))
    fail("a line is neither passed over, a command nor an error", line);
  if (parsed.unknown_kind() != (!passed && !graphics)) fail("unknown kind misjudged", line);
  if (!parsed.ok() && parsed.command.op != mml::Op::pass)
    fail("a refused line left a command", line);
  if (passed && parsed.command.op != mml::Op::pass) fail("a passed line made a command", line);

  const mml::Command& c = parsed.command;
  if (parsed.ok() && c.op != mml::Op::pass) {
    for (int n = 0; n < 8; ++n)
      if (c.args[n] < INT16_MIN || c.args[n] > INT16_MAX) fail("a number beyond 16 bits", line);
    if (c.op == mml::Op::transfer && (!is_page(c.args[0]) || !is_page(c.args[5])))
      fail("a transfer between pages that do not exist", line);
    if (c.op == mml::Op::display && c.args[0] != 0 && c.args[0] != 1)
      fail("a page displayed that cannot be", line);
    if (c.op == mml::Op::active && !is_page(c.args[0]))
      fail("an active page that does not exist", line);
    const std::string again = printed(c);
    const mml::Parsed reparsed = mml::parse_line(again);
    if (!reparsed.ok() || !same(reparsed.command, c))
      fail("printed again, the command reads otherwise", line);

    if (c.op == mml::Op::transfer) {
      const mml::CopiedPart part = mml::copied_part(c);
      if (!part.empty() && (part.source_left < 0 || part.source_top < 0 || part.dest_left < 0 ||
                            part.dest_top < 0 || part.source_left + part.width > kPageWidth ||
                            part.dest_left + part.width > kPageWidth ||
                            part.source_top + part.height > kPageHeight ||
                            part.dest_top + part.height > kPageHeight))
        fail("the copied part reaches past a page", line);
    }
  }

  // The whole input as a script; the sanitizers watch every copy.
  mml::Interpreter& run = pages();
  run.errors.clear();
  run.faults.clear();
  int lines = 0;
  mml::for_each_line(bytes, [&](std::string_view, int number) {
    if (number != ++lines) fail("lines numbered out of turn", bytes);
  });
  run.run_script(bytes);
  for (const mml::Unparsed& f : run.errors)
    if (f.line < 1 || f.line > lines) fail("an error at a line the script does not have", bytes);
  for (const mml::Fault& f : run.faults)
    if (f.line < 1 || f.line > lines) fail("a fault at a line the script does not have", bytes);
  return 0;
}
