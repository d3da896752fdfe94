// play.cc -- a script played line by line on the pages, with a note for
// every line that could not be played as written; and its loads alone.
#include <algorithm>
#include <cstdint>

#include "playback/playback.h"

namespace playback {

// The totals grow for every note, kept or not, because unlisted() works out the rest by
// subtracting the kept ones from them.
void Notes::add(Finding note) {
  count(severity(note.kind) == Severity::warning);
  if (keeps_more()) kept_.push_back(std::move(note));
}

void Notes::merge(const Notes& other) {
  std::vector<Finding> both;
  both.reserve(std::min(kept_.size() + other.kept_.size(), kNotesKept));
  auto mine = kept_.begin();
  auto theirs = other.kept_.begin();
  // An ordinary merge of two sorted lists, cut off at kNotesKept. With 100 notes here and 30 in
  // `other`, the 100 with the lowest lines stay; the 30 left out survive only in the totals added
  // below.
  while (both.size() < kNotesKept && (mine != kept_.end() || theirs != other.kept_.end())) {
    // The `<=` puts this list's note first on a tie. Each end test comes before its iterator is
    // read, since either list may run out first.
    const bool take_mine =
        theirs == other.kept_.end() || (mine != kept_.end() && mine->line <= theirs->line);
    both.push_back(take_mine ? std::move(*mine++) : *theirs++);
  }
  kept_ = std::move(both);
  problems_ += other.problems_;
  warnings_ += other.warnings_;
}

std::optional<Finding> Notes::unlisted() const {
  Finding unlisted;
  unlisted.kind = FindingKind::unlisted;
  unlisted.problems = problems_;
  unlisted.warnings = warnings_;
  // Start from the totals and take off each kept note under its own severity: 130 problems with
  // 100 of them kept leaves 30.
  for (const Finding& note : kept_)
    severity(note.kind) == Severity::warning ? --unlisted.warnings : --unlisted.problems;
  if (unlisted.problems == 0 && unlisted.warnings == 0) return std::nullopt;
  return unlisted;
}

NotAScript not_a_script(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return NotAScript::nul_bytes;
  bool graphics = false;
  // The callback cannot end the walk, so the flag holds once a line has set it.
  mml::for_each_line(
      text, [&](std::string_view line, int) { graphics = graphics || line.starts_with("G:"); });
  return graphics ? NotAScript::none : NotAScript::no_graphics;
}

std::string why_not_a_script(std::string_view text) {
  switch (not_a_script(text)) {
    case NotAScript::nul_bytes: return "it holds NUL bytes, as no script does";
    case NotAScript::no_graphics: return "it has no graphics line (one beginning with G:)";
    case NotAScript::none: break;
  }
  return "";
}

bool Playing::line(std::string_view line, int number) {
  if (played_.stopped_at != 0) return false;  // the rest is passed over
  // Set rather than incremented, so it is the number of the last line played, including one that
  // is skipped or that stops the playing.
  played_.lines = number;
  const mml::Parsed parsed = mml::parse_line(line);
  if (!parsed.ok()) {
    if (!played_.notes.keeps_more()) {
      played_.notes.count(parsed.unknown_kind());
    } else {
      Finding note;
      note.kind = parsed.unknown_kind() ? FindingKind::passed_over : FindingKind::unparsed;
      note.line = number;
      if (!parsed.unknown_kind()) note.unparsed = parsed.error;
      played_.notes.add(std::move(note));
    }
  } else {
    const mml::Command& command = parsed.command;
    const bool transfer = command.op == mml::Op::transfer;
    // `run_` may arrive with faults already in its list; only those past this mark belong to this
    // command.
    const size_t faults_before = run_.faults.size();
    if (transfer) {
      ++played_.transfers;
      const mml::CopiedPart part = mml::copied_part(command);
      // Both sides are widened before multiplying, so the product is formed in 64 bits. A full 640
      // x 400 copy adds 256000, one page.
      if (!part.empty())
        work_ += static_cast<std::uint64_t>(part.width) * static_cast<std::uint64_t>(part.height);
      if (hooks_.before) hooks_.before(run_, command, number);
    } else if (command.op == mml::Op::mu || command.op == mml::Op::display) {
      work_ += kPagePixels;
    }
    run_.execute(command, number);
    if (command.op == mml::Op::display) ++played_.displays;
    for (size_t n = faults_before; n < run_.faults.size(); ++n) {
      if (!played_.notes.keeps_more()) {
        played_.notes.count(false);
        continue;
      }
      Finding note;
      note.kind = FindingKind::fault;
      note.line = run_.faults[n].line;
      note.fault = run_.faults[n];
      played_.notes.add(std::move(note));
    }
    // Drops just this command's faults, so the list does not grow with the script; the `after`
    // hook runs once they are gone.
    run_.faults.resize(faults_before);
    if (transfer && hooks_.after) hooks_.after(run_, command, number);
  }
  // Tested after the line has run, so the line that passes the limit still takes effect. Exactly
  // 16384 G:Mu lines reach kMostWork and go on; one more stops.
  if (work_ > kMostWork) {
    played_.stopped_at = number;
    played_.too_much_work = true;
  } else if (hooks_.stop && hooks_.stop()) {
    played_.stopped_at = number;
  }
  return played_.stopped_at == 0;
}

Played play(std::string_view text, mml::Interpreter& run, const PlayHooks& hooks) {
  Playing playing(run, hooks);
  // The result of line() is not needed: after a stop, its first test turns the remaining lines
  // away.
  mml::for_each_line(text, [&](std::string_view line, int number) { playing.line(line, number); });
  return playing.take();
}

void for_each_load(std::string_view text,
                   const std::function<void(int page, std::string_view name, int line)>& load) {
  mml::Interpreter run;
  // Reports the load and draws nothing, on an interpreter of its own. G:Mu needs the active page,
  // so the lines that choose it are executed too.
  run.load_image = [&](mml::Interpreter&, int page, std::string_view name, int line) {
    load(page, name, line);
  };
  // As play() parses and skips; G:Transfer and G:Display leave the active
  // page and the loads as they are.
  mml::for_each_line(text, [&](std::string_view line, int number) {
    const mml::Parsed parsed = mml::parse_line(line);
    if (parsed.ok() && (parsed.command.op == mml::Op::active || parsed.command.op == mml::Op::mu))
      run.execute(parsed.command, number);
  });
}

}  // namespace playback
