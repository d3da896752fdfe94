// recover_test.cc -- the scene read back from a script (src/recover).
//
// The round trip: a person at random answers korvex's questions as they
// come, reading each prompt and its default (the real dialogue, in this
// process), korvex writes the script, the reader recovers replies and a
// coordinate file from it, and korvex run again on those writes the same
// script byte for byte. And scripts changed by hand: none is recovered, and
// the line named is the one changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "console/console.h"
#include "recover/recover.h"
#include "run/driver.h"
#include "scene/scene.h"
#include "scenes.h"
#include "script/script.h"
#include "support.h"

namespace {

// --- korvex in this process, answered as it asks ---------------------------

struct KorvexRun {
  std::string script;
  std::string replies;  // what was answered, one a line
  int exit_code = 0;
};

// Answers a question: `asked` is everything the console printed since the
// last reply, ending with the prompt.
using Answerer = std::function<std::string(std::string_view asked)>;

// One run of the whole dialogue, each reply made when it is asked for.
KorvexRun run_answered(const Answerer& answerer) {
  struct State {
    const Answerer* answerer;
    char* out = nullptr;
    size_t out_size = 0, seen = 0;
    std::string pending, replies;
    int asked = 0;
  } state{&answerer, nullptr, 0, 0, {}, {}, 0};
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    auto* s = static_cast<State*>(cookie);
    if (s->pending.empty()) {
      if (++s->asked > 5000) return 0;  // a run that asks for ever ends its input
      std::fflush(console.out);
      const std::string reply =
          (*s->answerer)(std::string_view(s->out + s->seen, s->out_size - s->seen));
      s->seen = s->out_size;
      s->pending = reply + "\n";
      s->replies += s->pending;
    }
    const size_t n = std::min(size, s->pending.size());
    std::memcpy(buffer, s->pending.data(), n);
    s->pending.erase(0, n);
    return static_cast<ssize_t>(n);
  };
  scene = Scene{};
  console = Console{};
  console.in = fopencookie(&state, "r", io);
  console.out = open_memstream(&state.out, &state.out_size);
  char* err = nullptr;
  size_t err_size = 0;
  console.err = open_memstream(&err, &err_size);
  KorvexRun run;
  start_script([&run](std::string_view bytes) { run.script.append(bytes); });
  try {
    write_scene();
  } catch (const RunEnd& end) {
    run.exit_code = end.exit_code;
  }
  hand_over_script();
  start_script(nullptr);
  std::fclose(console.in);
  std::fclose(console.out);
  std::fclose(console.err);
  std::free(state.out);
  std::free(err);
  scene = Scene{};
  console = Console{};
  run.replies = state.replies;
  return run;
}

// korvex on a replies file, as `korvex NAME < replies` runs it (a
// coordinate file is a real file that a reply names).
KorvexRun run_replies(const std::string& replies) {
  size_t at = 0;
  return run_answered([&](std::string_view) {
    const size_t end = replies.find('\n', at);
    if (end == std::string::npos) return std::string("\x1a");  // the input ends
    std::string reply = replies.substr(at, end - at);
    at = end + 1;
    return reply;
  });
}

// --- A person answering at random -------------------------------------------

int number_after(std::string_view text, std::string_view key) {
  const size_t at = text.rfind(key);
  if (at == std::string_view::npos) return 0;
  return std::atoi(std::string(text.substr(at + key.size(), 8)).c_str());
}

class RandomPerson {
 public:
  RandomPerson(unsigned seed, std::string coordinate_file)
      : rng_(seed), coordinate_file_(std::move(coordinate_file)) {}

  bool chose_line() const { return line_; }
  bool chose_automatic_areas() const { return automatic_; }

  std::string answer(std::string_view asked) {
    // The question is the last prompt printed, at the end of what was.
    if (asked.size() > 300) asked.remove_prefix(asked.size() - 300);
    size_t latest = 0;
    Question question = Question::unknown;
    for (const auto& [key, q] : questions_) {
      const size_t at = asked.rfind(key);
      if (at != std::string_view::npos && at + 1 > latest) latest = at + 1, question = q;
    }
    const int shown = number_after(asked, default_key_);
    // Now and then a reply korvex refuses: it asks again.
    const bool refuse = pick(0, 39) == 0;
    switch (question) {
      case Question::background:
      case Question::pieces: return name();
      case Question::left:
        plan_region();
        return refuse ? "13" : typed(region_[0], 0);
      case Question::top: return refuse ? "399" : typed(region_[1], 0);
      case Question::right: return refuse ? "320" : typed(region_[2], 319);
      case Question::bottom: return refuse ? std::to_string(region_[1]) : typed(region_[3], 199);
      case Question::region_ok:
        if (pick(0, 19) == 0) return "N";
        w_ = region_[2] - region_[0], h_ = region_[3] - region_[1];
        return pick(0, 1) ? "" : "y";
      case Question::count: {
        if (refuse) return pick(0, 1) ? "0" : "256";
        int count = 1;
        switch (pick(0, 9)) {
          case 0: case 1: case 2: case 3: break;
          case 4: case 5: case 6: count = pick(2, 6); break;
          case 7: case 8: count = pick(7, 40); break;
          default: count = pick(0, 2) == 0 ? 255 : pick(41, 255); break;
        }
        if (w_ > kLastAlignedX - 1) count = 1;  // no further piece fits
        return typed(count, 1);
      }
      case Question::piece_x: {
        if (refuse) return pick(0, 1) ? "13" : "-8";
        const bool fits = (shown & 7) == 0 && shown >= 0 && shown + w_ <= kLastAlignedX;
        if (fits && pick(0, 9) < 6) return "";
        if (fits && pick(0, 3) == 0) return std::to_string(shown);  // the proposal, typed
        return std::to_string(8 * pick(0, (kLastAlignedX - w_) / 8));
      }
      case Question::piece_y: {
        const bool fits = shown >= 0 && shown + h_ <= kPageBottom;
        if (fits && pick(0, 9) < 6) return "";
        return std::to_string(pick(0, kPageBottom - h_));
      }
      case Question::pieces_ok: return pick(0, 29) == 0 ? "N" : "";
      case Question::areas_ok:
        automatic_ = pick(0, 9) < 6;
        return automatic_ ? "" : "N";
      case Question::area_x:
        return refuse ? "636" : pick(0, 2) == 0 ? "" : std::to_string(8 * pick(0, 79));
      case Question::area_y: return pick(0, 2) == 0 ? "" : std::to_string(pick(0, 398));
      case Question::line_or_file:
        line_ = pick(0, 9) < 6;
        if (!line_) write_coordinate_file();
        return line_ ? "" : "N";
      case Question::start_x:
      case Question::end_x:
        if (refuse) return "4";
        return line_x(question == Question::start_x ? 0 : kLastAlignedX);
      case Question::start_y:
      case Question::end_y:
        if (refuse) return "801";
        return line_y(question == Question::start_y ? 0 : kPageBottom);
      case Question::divisions:
        if (refuse) return "0";
        if (pick(0, 3) == 0) return "";
        return std::to_string(pick(0, 9) < 7 ? pick(1, 30) : pick(31, kMaxDivisions));
      case Question::line_ok: return pick(0, 29) == 0 ? "N" : "";
      case Question::coordinate_file: return coordinate_file_;
      case Question::step_command: {
        // Now and then a command that looks like a line korvex writes.
        const char* const commands[] = {"", "", "", "P:R8;", "p:r16;", " ", "P:R8;　休符", "C:;",
                                        "C:*****1;", "C:*****2;", "G:Display(0);",
                                        "C:*****画面外転送のためダミー挿入;", "G:Graphic-switch(1);",
                                        "G:Transfer(2,0,0,7,1,1,0,0,64);"};
        return dos(commands[pick(0, 13)]);
      }
      default: return "";
    }
  }

 private:
  enum class Question {
    unknown, background, pieces, left, top, right, bottom, region_ok, count, piece_x, piece_y,
    pieces_ok, areas_ok, area_x, area_y, line_or_file, start_x, start_y, end_x, end_y,
    divisions, line_ok, coordinate_file, step_command
  };

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  static std::string typed(int value, int fallback) {
    return value == fallback ? "" : std::to_string(value);
  }

  std::string name() {
    const char* const names[] = {"BACK.MU", "PARTS.MU", "", "背景.MU", "%d%s.MU", " A B ",
                                 "C:\\PICS\\PARTS.MU", "A);G:Mu(B"};
    return dos(names[pick(0, 7)]);
  }

  void plan_region() {
    if (pick(0, 3) == 0) {
      region_ = {0, 0, 319, 199};
      return;
    }
    int width = 8;
    switch (pick(0, 5)) {
      case 0: case 1: width = 8 * pick(1, 8); break;
      case 2: case 3: width = 8 * pick(9, 40); break;
      case 4: width = 8 * pick(41, 80); break;
      default: width = 320; break;
    }
    const int height = pick(0, 2) == 0 ? pick(2, 400) : pick(2, 64);
    const int left = 8 * pick(0, (kPageWidth - width) / 8);
    const int top = pick(0, kPageHeight - height);
    region_ = {left, top, left + width - 1, top + height - 1};
  }

  std::string line_x(int fallback) {
    switch (pick(0, 3)) {
      case 0: return "";
      case 1: return std::to_string(8 * pick(-(w_ + 64) / 8, 88));
      default: return typed(8 * pick(-80, 160), fallback);
    }
  }
  std::string line_y(int fallback) {
    switch (pick(0, 3)) {
      case 0: return "";
      case 1: return std::to_string(pick(-h_ - 20, 420));
      default: return typed(pick(-400, 800), fallback);
    }
  }

  // Points shown whole, cut at every edge, far off, and snapped.
  void write_coordinate_file() {
    const int points = pick(0, 6) == 0 ? pick(3, kPathCapacity) : pick(3, 40);
    std::string text;
    for (int n = 0; n < points; ++n) {
      int x = 0, y = 0;
      switch (pick(0, 5)) {
        case 0: case 1: x = pick(-w_ - 8, kPageWidth + 8), y = pick(-h_ - 4, kPageHeight + 4); break;
        case 2: x = pick(0, 1) ? -w_ + pick(-4, 12) : kPageRight + pick(-12, 4), y = pick(0, 300); break;
        case 3: x = pick(0, 500), y = pick(0, 1) ? -h_ + pick(-2, 2) : kPageBottom + pick(-2, 2); break;
        case 4: x = pick(-30000, 30000), y = pick(-30000, 30000); break;
        default: x = pick(0, 632), y = pick(0, 399); break;
      }
      text += std::to_string(x) + (pick(0, 5) == 0 ? "\r\n" : " ") + std::to_string(y) + "\n";
    }
    write_file(coordinate_file_, text);
  }

  std::mt19937 rng_;
  std::string coordinate_file_;
  std::array<int, 4> region_{0, 0, 319, 199};
  int w_ = 319, h_ = 199;
  bool line_ = true, automatic_ = true;
  const std::string default_key_ = dos("【省略すると ");
  const std::vector<std::pair<std::string, Question>> questions_ = {
      {dos("背景になるμファイル名"), Question::background},
      {dos("移動させるパーツのμファイル名"), Question::pieces},
      {dos("★転送する領域の左上のＸ座標"), Question::left},
      {dos("☆転送する領域の左上のＹ座標"), Question::top},
      {dos("●転送する領域の右下のＸ座標"), Question::right},
      {dos("○転送する領域の右下のＹ座標"), Question::bottom},
      {dos("転送元の領域は"), Question::region_ok},
      {dos("転送するパーツは何枚"), Question::count},
      {dos("番目のパーツの左上のＸ座標"), Question::piece_x},
      {dos("番目のパーツの左上のＹ座標"), Question::piece_y},
      {dos("パーツの左上の座標は以上"), Question::pieces_ok},
      {dos("背景の退避所をそれぞれ"), Question::areas_ok},
      {dos("の退避所の左上のＸ座標"), Question::area_x},
      {dos("の退避の左上のＹ座標"), Question::area_y},
      {dos("移動は直線移動でいいですか"), Question::line_or_file},
      {dos("移動開始位置のＸ座標"), Question::start_x},
      {dos("移動開始位置のＹ座標"), Question::start_y},
      {dos("移動終了位置のＸ座標"), Question::end_x},
      {dos("移動終了位置のＹ座標"), Question::end_y},
      {dos("分割数"), Question::divisions},
      {dos("段階で移動します"), Question::line_ok},
      {dos("利用する座標ファイル名"), Question::coordinate_file},
      {dos("転送実行毎に実行する命令"), Question::step_command},
  };
};

// Recovers `script` and runs korvex on what came back, its coordinate file
// in `dir`: empty when korvex writes the script again, else what went wrong.
std::string round_trip(const std::string& script, const TempDir& dir,
                       recover::Recovery* kept = nullptr) {
  const std::string coordinates = dir.file("recovered.zh");
  recover::Recovery recovery = recover::recover_scene(script, coordinates);
  if (!recovery.recovered)
    return "not recovered: line " + std::to_string(recovery.departure.line) + ": " +
           from_dos(recovery.departure.why);
  std::remove(coordinates.c_str());
  if (!recovery.answers.path_is_line) write_file(coordinates, recovery.coordinates);
  const KorvexRun again = run_replies(recovery.replies);
  if (kept != nullptr) *kept = std::move(recovery);
  if (again.exit_code != kExitDone) return "korvex ends with " + std::to_string(again.exit_code);
  return first_difference(script, again.script);
}

// What a person types for these replies and this coordinate file: the
// replies that are not empty, and the file's points.
size_t typed(const std::string& replies, const std::string& coordinates) {
  size_t count = static_cast<size_t>(std::count(coordinates.begin(), coordinates.end(), '\n'));
  for (size_t at = 0; at < replies.size(); at = replies.find('\n', at) + 1) count += replies[at] != '\n';
  return count;
}

// The sanitizers' build takes some ten times as long a scene.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kRandomScenes = 300;
#else
constexpr unsigned kRandomScenes = 3000;
#endif

TEST(Recover, RandomScenesAnsweredAtTheDialogueComeBackByteForByte) {
  TempDir dir;
  unsigned scripts = 0, lines = 0, automatic = 0;
  size_t typed_by_people = 0, typed_back = 0;
  for (unsigned seed = 1; seed <= kRandomScenes; ++seed) {
    RandomPerson person(seed, dir.file("path.zh"));
    const KorvexRun run = run_answered([&](std::string_view asked) { return person.answer(asked); });
    if (run.exit_code != kExitDone) continue;  // a person who never got there
    ++scripts;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", replies:\n" + from_dos(run.replies));
    recover::Recovery recovery;
    ASSERT_EQ(round_trip(run.script, dir, &recovery), "");
    // What a person would have typed: a line where the path was one, the
    // automatic save areas where they were taken, unless only a line (for
    // another piece size) gives the points that were typed.
    if (person.chose_line()) {
      ++lines;
      EXPECT_TRUE(recovery.answers.path_is_line);
    }
    if (person.chose_automatic_areas()) {
      ++automatic;
      EXPECT_TRUE(recovery.answers.save_areas_automatic ||
                  (recovery.answers.path_is_line && !person.chose_line()));
    }
    typed_by_people += typed(run.replies, person.chose_line() ? "" : read_file(dir.file("path.zh")));
    typed_back += typed(recovery.replies, recovery.coordinates);
  }
  // Defaults wherever they give the same script: in all, less to type than
  // the people typed (who took a default now and then).
  EXPECT_LT(typed_back, typed_by_people);
  // Most people finish, and the scenes are of both paths and both placements.
  EXPECT_GT(scripts, kRandomScenes * 9 / 10);
  EXPECT_GT(lines, scripts / 3);
  EXPECT_GT(automatic, scripts / 3);
}

// The scenes the playing tests share, written from the record: pieces and
// save areas anywhere the dialogues take them, paths over every edge.
TEST(Recover, TheSharedScenesComeBackByteForByte) {
  TempDir dir;
  std::vector<scenes::SceneSetup> all = scenes::chosen_scenes();
  for (unsigned seed = 1; seed <= kRandomScenes / 10; ++seed) all.push_back(scenes::random_scene(seed));
  for (const scenes::SceneSetup& s : all) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(round_trip(scenes::whole_script(s), dir), "");
  }
}

// The worked examples' scripts give back the replies a person typed for
// them: every default, and for the clipped scene the No, the file's name and
// the per-step command.
TEST(Recover, TheWorkedExamplesGiveTheirRepliesBack) {
  for (const char* name : {"default", "clipped"}) {
    SCOPED_TRACE(name);
    const std::string script = dos(read_file(KORVEX_TEST_DATA "/" + std::string(name) + ".mml.txt"));
    const recover::Recovery recovery = recover::recover_scene(script, name);
    ASSERT_TRUE(recovery.recovered);
    EXPECT_EQ(recovery.replies, read_file(KORVEX_TEST_DATA "/" + std::string(name) + ".replies"));
  }
  // The clipped scene's points as the script shows them: x snapped, and the
  // step wholly off the screen put anywhere off it.
  const recover::Recovery clipped =
      recover::recover_scene(dos(read_file(KORVEX_TEST_DATA "/clipped.mml.txt")), "clipped");
  EXPECT_TRUE(clipped.coordinates.starts_with("-104 -50\n304 350\n624 390\n"));
  EXPECT_EQ(std::count(clipped.coordinates.begin(), clipped.coordinates.end(), '\n'), 4);
}

// --- Scripts changed by hand ------------------------------------------------

struct Edit {
  const char* what;
  const char* scene;  // tests/data's script
  // Changes the script; returns the line (from 1) where it now departs.
  std::function<int(std::vector<std::string>& lines)> change;
  recover::Departure::Kind kind;
  // Whether korvex writes there what the script held before the change (a
  // script cut short fits other answers too).
  bool expects_original = true;
};

int line_of(const std::vector<std::string>& lines, std::string_view text) {
  for (size_t n = 0; n < lines.size(); ++n)
    if (lines[n] == text) return static_cast<int>(n) + 1;
  ADD_FAILURE() << "no line " << text;
  return 0;
}

void replace_line(std::vector<std::string>& lines, int line, std::string text) {
  lines[static_cast<size_t>(line) - 1] = std::move(text);
}

TEST(Recover, AScriptChangedByHandIsNamedAtTheLineChanged) {
  using Kind = recover::Departure::Kind;
  const Edit edits[] = {
      {"the draw of step 2 a row lower", "default", [](auto& lines) {
         const int at = line_of(lines, "G:Transfer(2,0,0,319,199,1,128,79,64);\r\n");
         replace_line(lines, at, "G:Transfer(2,0,0,319,199,1,128,80,64);\r\n");
         return at;
       }, Kind::text},
      {"the save of step 2 a row lower, whole", "default", [](auto& lines) {
         const int at = line_of(lines, "G:Transfer(1,128,79,447,278,2,320,200);\r\n");
         replace_line(lines, at, "G:Transfer(1,128,80,447,279,2,320,200);\r\n");
         return at;
       }, Kind::text},
      {"the save of step 2 wider", "default", [](auto& lines) {
         const int at = line_of(lines, "G:Transfer(1,128,79,447,278,2,320,200);\r\n");
         replace_line(lines, at, "G:Transfer(1,128,79,455,278,2,320,200);\r\n");
         return at;
       }, Kind::text},
      {"the restore of step 4 put back a row higher", "default", [](auto& lines) {
         const int at = line_of(lines, "G:Transfer(2,320,200,639,399,1,128,79);\r\n");
         replace_line(lines, at, "G:Transfer(2,320,200,639,399,1,128,78);\r\n");
         return at;
       }, Kind::text},
      {"the block of step 5 deleted", "default", [](auto& lines) {
         const int number = line_of(lines, "C:*****5;\r\n");
         const int next = line_of(lines, "C:*****6;\r\n");
         lines.erase(lines.begin() + number - 2, lines.begin() + next - 2);
         return number;  // where step 6 now says its number
       }, Kind::text},
      {"one line's CR LF turned into LF", "default", [](auto& lines) {
         lines[39] = lines[39].substr(0, lines[39].size() - 2) + "\n";
         return 40;
       }, Kind::line_end},
      {"every CR LF turned into LF", "default", [](auto& lines) {
         for (std::string& line : lines) line = line.substr(0, line.size() - 2) + "\n";
         return 1;
       }, Kind::line_end},
      {"a line's semicolon dropped", "default", [](auto& lines) {
         lines[39] = lines[39].substr(0, lines[39].size() - 3) + "\r\n";
         return 40;
       }, Kind::text},
      {"the last line without its CR LF", "default", [](auto& lines) {
         lines.back().resize(lines.back().size() - 2);
         return static_cast<int>(lines.size());
       }, Kind::line_end},
      {"a second script pasted after the first", "default", [](auto& lines) {
         const size_t first = lines.size();
         const std::vector<std::string> second = lines;
         lines.insert(lines.end(), second.begin(), second.end());
         return static_cast<int>(first) + 1;
       }, Kind::goes_on},
      {"a Ctrl-Z after the last line", "default", [](auto& lines) {
         lines.push_back("\x1a");
         return static_cast<int>(lines.size());
       }, Kind::goes_on},
      {"cut short in step 5", "default", [](auto& lines) {
         const int number = line_of(lines, "C:*****5;\r\n");
         lines.resize(static_cast<size_t>(number) + 1);
         return number + 2;
       }, Kind::ends_early, false},
      {"another command in step 2", "clipped", [](auto& lines) {
         const int at = line_of(lines, "C:*****2;\r\n") - 1;
         replace_line(lines, at, "P:R4;\r\n");
         return at;
       }, Kind::text},
      {"the step off the screen drawn all the same", "clipped", [](auto& lines) {
         const int at = line_of(lines, "C:*****3;\r\n") + 4;  // its draw's filler
         lines.erase(lines.begin() + at - 1, lines.begin() + at + 1);
         lines.insert(lines.begin() + at - 1, "G:Transfer(2,0,0,319,199,0,320,100,64);\r\n");
         return at;
       }, Kind::text},
      {"a CR inside the background's name", "clipped", [](auto& lines) {
         replace_line(lines, 8, "G:Mu(BA\rCK.MU);\r\n");
         return 8;
       }, Kind::text},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const std::string original = dos(read_file(KORVEX_TEST_DATA "/" + std::string(edit.scene) + ".mml.txt"));
    std::vector<std::string> lines;
    for (size_t at = 0; at < original.size();) {
      const size_t end = original.find('\n', at) + 1;
      lines.push_back(original.substr(at, end - at));
      at = end;
    }
    const std::vector<std::string> before = lines;
    const int line = edit.change(lines);
    std::string script;
    for (const std::string& each : lines) script += each;

    const recover::Recovery recovery = recover::recover_scene(script, "P");
    EXPECT_FALSE(recovery.recovered);
    EXPECT_EQ(recovery.departure.line, line);
    EXPECT_EQ(recovery.departure.kind, edit.kind);
    // What korvex writes there is the line of the script before the change.
    const std::string expected = static_cast<size_t>(line) <= before.size() ? before[static_cast<size_t>(line) - 1] : "";
    if (edit.expects_original) {
      EXPECT_EQ(from_dos(recovery.departure.expected), from_dos(expected));
    }
    EXPECT_NE(recovery.departure.why, "");
  }
}

// However long, a script is read once and korvex's core runs on at most 500
// steps: lines beyond them are where it departs.
TEST(Recover, AScriptOfManyLinesIsReadInBoundedWork) {
  const std::string script = dos(read_file(KORVEX_TEST_DATA "/default.mml.txt"));
  std::string steps = script.substr(0, script.find(dos("C:;\nC:*****背景に戻す;")));
  // 600 steps of the first block's form: more than a path holds.
  for (int i = 1; i <= 600; ++i)
    steps += "C:;\r\nC:*****" + std::to_string(i) + ";\r\nG:Transfer(2,0,0,319,199,1,0,0,64);\r\n";
  const recover::Recovery recovery = recover::recover_scene(steps + std::string(1u << 20, '\n'), "P");
  EXPECT_FALSE(recovery.recovered);
  EXPECT_GT(recovery.departure.line, 24);
}

}  // namespace
