// play.cc -- a script played line by line on the pages, with a note for
// every line that could not be played as written.
#include <algorithm>

#include "playback/playback.h"

namespace playback {

namespace {

// The interpreter's off-page faults leave the transfer unnamed: "reads
// outside page 2: ...". A note on a line of the script says what did it.
std::string fault_text(const mml::Fault& fault) {
  if (fault.kind == mml::FaultKind::reads_off_page || fault.kind == mml::FaultKind::writes_off_page)
    return "the transfer " + fault.what;
  return fault.what;
}

}  // namespace

int Played::problems() const {
  return static_cast<int>(
      std::count_if(notes.begin(), notes.end(), [](const Note& note) { return !note.warning; }));
}

std::string why_not_a_script(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "it holds NUL bytes, as no script does";
  bool graphics = false;
  mml::for_each_line(
      text, [&](std::string_view line, int) { graphics = graphics || line.starts_with("G:"); });
  if (!graphics) return "it has no graphics line (one beginning with G:)";
  return "";
}

Played play(std::string_view text, mml::Interpreter& run, const TransferHooks& hooks) {
  Played played;
  mml::for_each_line(text, [&](std::string_view line, int number) {
    played.lines = number;
    const mml::Parsed parsed = mml::parse_line(line);
    if (!parsed.ok()) {
      if (parsed.unknown_kind)
        played.notes.push_back({number,
                                "passed over: not a C:, G:, P: or p: line (a rest before every "
                                "step needs its P:, as in P:R8;)",
                                true});
      else
        played.notes.push_back({number, parsed.error + "; the line is skipped"});
      return;
    }
    const mml::Command& command = parsed.command;
    const bool transfer = command.op == mml::Op::transfer;
    const size_t faults_before = run.faults.size();
    if (transfer) {
      ++played.transfers;
      if (hooks.before) hooks.before(run, command, number);
    }
    run.execute(command, number);
    if (command.op == mml::Op::display) ++played.displays;
    for (size_t n = faults_before; n < run.faults.size(); ++n)
      played.notes.push_back({run.faults[n].line, fault_text(run.faults[n])});
    if (transfer && hooks.after) hooks.after(run, command, number);
  });
  return played;
}

}  // namespace playback
