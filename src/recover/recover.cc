// recover.cc -- the scene read back from a script: answers found two ways,
// each proven by korvex's core, and where none gives the script, the line
// where it departs from the script of the nearest answers.
#include <algorithm>
#include <optional>

#include "console/replies.h"
#include "recover/reading.h"

namespace recover {

namespace {

// How many answers each reading finds at most; korvex's core runs on them in
// order, the least typed first, until one gives the script, which the first
// does whenever korvex wrote it.
constexpr size_t kMostPerReading = 12;

// Korvex's script of one candidate, against the one read.
struct Rerun {
  Candidate candidate;
  std::string replies, coordinates, script;
  int exit_code = 0;
  size_t first_difference = 0;  // byte offset; the length when the same
  int lines_changed = 0;        // lines deleted and inserted between the two, up to kFar
};

// Further than this many lines deleted and inserted, two scripts are far apart.
constexpr int kFar = 256;

// The lines of `text` with their line ends, at most `most` of them.
std::vector<std::string_view> lines_with_ends(std::string_view text, size_t most = SIZE_MAX) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size() && lines.size() < most) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// How many lines must be deleted from `a` and inserted to make `b`, up to
// kFar: the shortest edit, found by following the diagonals of the two
// (Myers), so that a few lines changed cost a few passes over the script.
int lines_changed(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // Every line one has more than the other is one inserted.
  if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > kFar) return kFar + 1;
  const auto n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  std::vector<int> reach(2 * kFar + 3, 0);  // per diagonal k = x - y, offset by kFar + 1
  for (int d = 0; d <= kFar; ++d)
    for (int k = -d; k <= d; k += 2) {
      int* at = &reach[static_cast<size_t>(k + kFar + 1)];
      int x = (k == -d || (k != d && at[-1] < at[1])) ? at[1] : at[-1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
      *at = x;
      if (x >= n && y >= m) return d;
    }
  return kFar + 1;
}

Rerun rerun(Candidate candidate, std::string_view script,
            const std::vector<std::string_view>& script_lines, std::string_view coordinate_reply) {
  Rerun run;
  run.replies = replies_for(candidate.answers, coordinate_reply);
  if (!candidate.answers.path_is_line) run.coordinates = coordinate_file_for(candidate.answers);
  run.script = run_korvex(run.replies, run.coordinates, run.exit_code);
  run.candidate = std::move(candidate);
  const auto [mine, theirs] =
      std::mismatch(run.script.begin(), run.script.end(), script.begin(), script.end());
  run.first_difference = static_cast<size_t>(mine - run.script.begin());
  if (run.script == script) return run;
  run.lines_changed = lines_changed(lines_with_ends(run.script), script_lines);
  return run;
}

bool same(const Rerun& run, std::string_view script) {
  return run.exit_code == kExitDone && run.script == script;
}

// The nearer of two runs to the script: fewer lines changed, then the
// later first difference.
bool nearer(const Rerun& a, const Rerun& b) {
  if (a.lines_changed != b.lines_changed) return a.lines_changed < b.lines_changed;
  return a.first_difference > b.first_difference;
}

std::string text_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

std::string quoted(std::string_view line) {
  std::string text = "'";
  text += text_of(line);
  return text += '\'';
}

// What korvex cannot have written, whatever the answers: a CR inside a line,
// a NUL or a Ctrl-Z (none reaches a reply), or a line longer than any reply.
bool impossible_line(std::string_view line) {
  const std::string text = text_of(line);
  return text.find('\r') != std::string::npos || text.find('\0') != std::string::npos ||
         text.find('\x1a') != std::string::npos || text.size() > kLongestReply + 8;
}

// The line of `text` that holds byte `at` (the two scripts are the same up
// to it, so it is the same line of both), with its line end; empty past the
// end.
std::string line_at(std::string_view text, size_t at) {
  if (at >= text.size() && (text.empty() || text.back() == '\n')) return "";
  const size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', std::min(at, text.size()) - 1);
  const size_t start = before == std::string_view::npos ? 0 : before + 1;
  const size_t end = text.find('\n', start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 1 - start));
}

Departure departure_of(const Rerun& run, std::string_view script) {
  Departure departure;
  const size_t at = run.first_difference;
  departure.line = 1 + static_cast<int>(std::count(script.begin(), script.begin() + static_cast<ptrdiff_t>(std::min(at, script.size())), '\n'));
  departure.expected = line_at(run.script, at);
  departure.found = line_at(script, at);
  const std::string& was = departure.found;
  const std::string& wanted = departure.expected;
  if (was.empty()) {
    departure.kind = Departure::Kind::ends_early;
    departure.why = std::string("the script ends here, where korvex writes ") + quoted(wanted);
  } else if (wanted.empty() && was == "\x1a") {
    departure.kind = Departure::Kind::goes_on;
    departure.why = "a Ctrl-Z follows the last line; korvex writes none";
  } else if (wanted.empty()) {
    departure.kind = Departure::Kind::goes_on;
    departure.why = std::string("korvex's script ends with the line before; this line and those "
                                "after it are more, beginning with ") + quoted(was);
  } else if (text_of(was) == text_of(wanted)) {
    departure.kind = Departure::Kind::line_end;
    departure.why = was.ends_with("\r\n") ? "the line end is not korvex's CR LF"
                    : was.ends_with('\n')  ? "the line ends in LF alone where korvex ends every line with CR LF"
                                           : "the last line has no line end; korvex ends it with CR LF";
  } else if (impossible_line(was)) {
    departure.why = std::string("korvex cannot write this line: it holds a CR, a NUL or a Ctrl-Z, or "
                                "is longer than any reply (4096 bytes); korvex writes ") +
                    quoted(wanted) + " here";
  } else {
    departure.why = std::string("korvex writes ") + quoted(wanted) + " here, not " + quoted(was);
  }
  return departure;
}

// A reply that korvex takes as it is: names and commands that cannot be
// replies are cut to what korvex would keep of them, so that the run gives
// the lines after them all the same.
std::string as_reply(std::string text) {
  std::erase(text, '\r');
  text = text.substr(0, std::min({text.find('\n'), text.find('\0'), text.find('\x1a')}));
  if (text.size() > kLongestReply) text.resize(kLongestReply);
  return text;
}

}  // namespace

size_t typing(const Answers& answers) {
  const std::string replies = replies_for(answers, "P");
  size_t typed = answers.path_is_line ? 0 : answers.points.size();
  for (size_t at = 0; at < replies.size(); at = replies.find('\n', at) + 1) typed += replies[at] != '\n';
  return typed;
}

bool usable_reply(std::string_view text) {
  return text.size() <= kLongestReply && text.find_first_of(std::string_view("\r\n\0\x1a", 4)) ==
                                             std::string_view::npos;
}

Recovery recover_scene(std::string_view script, std::string_view coordinate_reply) {
  const ScriptRead read = read_script_lines(script);
  // A script of more lines than korvex's largest and kFar more is far from
  // every script korvex writes: only the first lines need comparing.
  const std::vector<std::string_view> script_lines = lines_with_ends(script, kMostLines + kFar + 2);
  Recovery recovery;
  std::optional<Rerun> nearest;
  // The steps read from their draws first; from their saves only where that
  // gives no script, for the nearest answers of a script edited by hand.
  for (Reading reading : {Reading::from_draws, Reading::from_saves}) {
    std::vector<Candidate> candidates = find_answers(read, reading, kMostPerReading);
    for (Candidate& candidate : candidates) {
      Answers& answers = candidate.answers;
      for (std::string* text : {&answers.background_image, &answers.pieces_image, &answers.step_command})
        if (!usable_reply(*text)) {
          *text = as_reply(std::move(*text));
          candidate.consistent = false;
        }
    }
    // The answers that fit every step first, and among them those a person
    // would have typed: a line before a list of points, the save areas
    // placed automatically before typed ones, then the fewest replies typed.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.consistent != b.consistent) return a.consistent;
      if (a.answers.path_is_line != b.answers.path_is_line) return a.answers.path_is_line;
      if (a.answers.save_areas_automatic != b.answers.save_areas_automatic)
        return a.answers.save_areas_automatic;
      return typing(a.answers) < typing(b.answers);
    });
    if (candidates.size() > kMostPerReading) candidates.resize(kMostPerReading);
    for (Candidate& candidate : candidates) {
      Rerun run = rerun(std::move(candidate), script, script_lines, coordinate_reply);
      if (same(run, script)) {
        recovery.recovered = true;
        recovery.answers = std::move(run.candidate.answers);
        recovery.replies = std::move(run.replies);
        recovery.coordinates = std::move(run.coordinates);
        return recovery;
      }
      if (!nearest || nearer(run, *nearest)) nearest = std::move(run);
    }
  }
  if (nearest) {
    recovery.departure = departure_of(*nearest, script);
    recovery.answers = std::move(nearest->candidate.answers);
    recovery.replies = std::move(nearest->replies);
    recovery.coordinates = std::move(nearest->coordinates);
  } else {
    recovery.departure.line = 1;
    recovery.departure.why = "no line of it is korvex's";
  }
  return recovery;
}

}  // namespace recover
