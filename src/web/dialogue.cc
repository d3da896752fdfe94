// dialogue.cc -- korvex for a page (korvex-web.js): the whole run, with
// every record of the dialogue (console/events.h) handed to the page as it
// happens, and the core's own rules for the page to ask: the question table,
// the reading of a reply, the coordinate file and the pairs a path holds, a
// straight line's points, where a step draws a point's piece and the names
// korvex opens. The page asks these of
// an instance that never runs the dialogue; web/run-dialogue.js wraps them.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/events.h"
#include "console/replies.h"
#include "run/driver.h"
#include "scene/questions.h"
#include "scene/scene.h"
#include "script/script.h"

// A run's records, handed to the page at once when the run ends: a JSON
// array in UTF-8. One call and one parse for a run's hundreds of records,
// rather than one of each a record.
EM_JS(void, hand_records_to_page, (const char* text, int length), {
  korvexRecords(new TextDecoder().decode(HEAPU8.subarray(text, text + length)));
});

namespace {

std::string records = "[";

void to_page(std::string_view record) {
  if (records.size() > 1) records += ',';
  records += record;
}

// At the run's end, however it ends.
void hand_over_records() {
  records += ']';
  hand_records_to_page(records.data(), static_cast<int>(records.size()));
  records = "[";
}

// What the last call below answers, until the next: its bytes, then a NUL.
std::string answer;

const char* answered(std::string text) {
  answer = std::move(text);
  return answer.c_str();
}

std::string_view bytes_at(const char* bytes, int length) {
  return {bytes, static_cast<size_t>(length < 0 ? 0 : length)};
}

std::string points_json(const PathPoint* path, int length) {
  std::string json = "[";
  for (int i = 0; i < length; ++i) {
    if (i != 0) json += ',';
    json += std::to_string(path[i].x) + ',' + std::to_string(path[i].y);
  }
  return json + ']';
}

}  // namespace

int main(int argc, char** argv) {
  dialogue_events = to_page;
  std::atexit(hand_over_records);
  return run_korvex(argc, argv);
}

extern "C" {

// Memory for the page to put bytes into; freed with free().
EMSCRIPTEN_KEEPALIVE char* korvex_memory(int size) {
  return static_cast<char*>(std::malloc(static_cast<size_t>(size < 1 ? 1 : size)));
}

// Every question of the table in the order of a run, as a JSON array of
// records: id, kind, the default (null where the dialogue proposes one or
// the reply is text), the widest bounds and grid of a number, whether it is
// asked per piece, the question a No leads to, and the prompt's pattern as
// its bytes.
EMSCRIPTEN_KEEPALIVE const char* korvex_questions() {
  std::string json = "[";
  for (const Question* question : questions::all()) {
    Record record("question");
    record.word("id", question->id).word("kind", kind_name(question->kind));
    if (question->kind == ReplyKind::number) {
      if (question->proposed)
        record.json("default", "null");
      else
        record.number("default", question->fallback);
      record.number("min", question->bounds.min)
          .number("max", question->bounds.max)
          .word("grid", grid_name(question->bounds.grid));
    }
    record.flag("perPiece", question->per_piece).word("no", question->no_leads_to);
    record.chars("prompt", question->prompt);
    if (json.size() > 1) json += ',';
    json += record.text();
  }
  return answered(json + ']');
}

// A reply as korvex reads it for a number: its 16-bit value.
EMSCRIPTEN_KEEPALIVE int korvex_reply_number(const char* reply, int length) {
  return reply_number(bytes_at(reply, length));
}

// Whether korvex reads the reply to a confirmation as a no.
EMSCRIPTEN_KEEPALIVE int korvex_reply_is_no(const char* reply, int length) {
  return reply_is_no(bytes_at(reply, length)) ? 1 : 0;
}

// A coordinate file's bytes as korvex reads them: {"pairs":N,"points":[x,
// y, ...]}; N is kPathCapacity + 1 when the file holds more than the path
// takes, and then the points are the first kPathCapacity.
EMSCRIPTEN_KEEPALIVE const char* korvex_read_coordinates(const char* bytes, int length) {
  static PathPoint path[kPathCapacity];
  // An empty buffer is no stream for every C library: read from one byte of
  // nothing instead.
  static char nothing = 0;
  FILE* file = length > 0 ? fmemopen(const_cast<char*>(bytes), static_cast<size_t>(length), "rb")
                          : fmemopen(&nothing, 0, "rb");
  int pairs = file == nullptr ? 0 : read_path_file(file, path, kPathCapacity);
  if (file != nullptr) std::fclose(file);
  const int kept = pairs > kPathCapacity ? kPathCapacity : pairs;
  return answered("{\"pairs\":" + std::to_string(pairs) + ",\"points\":" + points_json(path, kept) +
                  '}');
}

// How many pairs a coordinate file's path holds: {"fewest":F,"most":M};
// korvex ends the run on a file with fewer or more.
EMSCRIPTEN_KEEPALIVE const char* korvex_path_pairs() {
  return answered("{\"fewest\":" + std::to_string(kFewestPathPairs) + ",\"most\":" +
                  std::to_string(kPathCapacity) + '}');
}

// The X at which the script's steps draw the piece of a point at `x`: on
// the nearest multiple of 8, as write_steps moves every point's X.
EMSCRIPTEN_KEEPALIVE int korvex_landing_x(int x) { return snap_to_8(wrap16(x)); }

// The points of a straight line as korvex finds them: [x, y, ...], the
// start first; empty for divisions outside 1 to the most the path holds.
EMSCRIPTEN_KEEPALIVE const char* korvex_line_points(int start_x, int start_y, int end_x,
                                                    int end_y, int divisions) {
  static PathPoint path[kPathCapacity];
  if (divisions < 1 || divisions > kMaxDivisions) return answered("[]");
  line_path({wrap16(start_x), wrap16(start_y)}, {wrap16(end_x), wrap16(end_y)}, divisions, path);
  return answered(points_json(path, divisions + 1));
}

// The bytes of a coordinate file that korvex reads as `points` ([x, y, ...]
// as 16-bit numbers, `count` points).
EMSCRIPTEN_KEEPALIVE const char* korvex_coordinate_file(const int16_t* points, int count) {
  static PathPoint path[kPathCapacity];
  if (count < 0) count = 0;
  if (count > kPathCapacity) count = kPathCapacity;
  for (int i = 0; i < count; ++i) path[i] = {points[2 * i], points[2 * i + 1]};
  return answered(path_file_text(path, count));
}

// The name korvex writes a script by for the word it is given, and the name
// it opens a coordinate file by for the name typed; each answer's bytes run
// to korvex_answer_length().
EMSCRIPTEN_KEEPALIVE const char* korvex_script_file_name(const char* word, int length) {
  return answered(script_file_name(bytes_at(word, length)));
}
EMSCRIPTEN_KEEPALIVE const char* korvex_coord_file_name(const char* typed, int length) {
  return answered(coord_file_name(bytes_at(typed, length)));
}

// The length of the last answer, for the ones that are bytes.
EMSCRIPTEN_KEEPALIVE int korvex_answer_length() { return static_cast<int>(answer.size()); }

}  // extern "C"
