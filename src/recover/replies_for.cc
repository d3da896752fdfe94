// replies_for.cc -- the replies that give a scene's answers, an empty one
// wherever korvex's default is the answer, and korvex's own core run on
// them in this process.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "recover/reading.h"
#include "run/driver.h"
#include "script/script.h"

namespace recover {

namespace {

constexpr int kDefaultRight = 319, kDefaultBottom = 199;  // the source region's defaults
constexpr int kDefaultAreaX = 320, kDefaultAreaY = 0;     // a typed save area's
constexpr int kDefaultDivisions = 10;

std::string number_or_default(int value, int fallback) {
  return value == fallback ? std::string() : std::to_string(value);
}

}  // namespace

// korvex proposes each piece beside the one before: in rows to its right,
// wrapping below the row; in columns below it, wrapping right of the
// column. A typed X, even the proposed one, moves the proposed Y (below the
// last piece in rows, level with it in columns), and at the second piece
// turns rows into columns and back (src/scene/pieces.cc).
PieceProposals::PieceProposals(const Answers::Piece& region)
    : w_(region.right - region.left),
      h_(region.bottom - region.top),
      left0_(region.left),
      top0_(region.top),
      placed_{region},
      in_rows_(!(region.right >= region.bottom)) {
  propose();
}

void PieceProposals::propose() {
  const Answers::Piece& last = placed_.back();
  if (in_rows_) {
    left_ = wrap16(last.right + 1);
    top_ = last.top;
    if (left_ + w_ >= kPageRight) {
      left_ = left0_;
      top_ = wrap16(last.bottom + 1);
    }
  } else {
    left_ = last.left;
    top_ = wrap16(last.bottom + 1);
    if (2 * last.bottom - last.top + 1 > kPageBottom) {
      left_ = wrap16(last.right + 1);
      top_ = top0_;
    }
  }
}

int PieceProposals::take(int16_t left, int16_t top, bool type_x, std::vector<std::string>* replies) {
  int typed = 0;
  auto reply = [&](std::string text) {
    if (!text.empty()) ++typed;
    if (replies != nullptr) replies->push_back(std::move(text));
  };
  if (type_x || left != left_) {
    reply(std::to_string(left));
    const Answers::Piece& last = placed_.back();
    top_ = in_rows_ ? wrap16(last.bottom + 1) : last.top;
    if (placed_.size() == 1) in_rows_ = !in_rows_;
  } else {
    reply("");
  }
  reply(top == top_ ? "" : std::to_string(top));
  placed_.push_back({left, top, wrap16(left + w_), wrap16(top + h_)});
  propose();
  return typed;
}

std::string replies_for(const Answers& answers, std::string_view coordinate_reply) {
  std::vector<std::string> replies;
  replies.push_back(answers.background_image);
  replies.push_back(answers.pieces_image);

  const Answers::Piece& region = answers.pieces.front();
  replies.push_back(number_or_default(region.left, 0));
  replies.push_back(number_or_default(region.top, 0));
  replies.push_back(number_or_default(region.right, kDefaultRight));
  replies.push_back(number_or_default(region.bottom, kDefaultBottom));
  replies.push_back("");  // the region confirmed

  const size_t count = answers.pieces.size();
  replies.push_back(number_or_default(static_cast<int>(count), 1));
  if (count >= 2) {
    // Typing the second piece's X where it is proposed turns the layout the
    // other way: whichever of the two leaves more defaults to take.
    std::vector<std::string> best;
    int fewest = -1;
    for (bool turn : {false, true}) {
      PieceProposals proposals(region);
      std::vector<std::string> pieces;
      int typed = 0;
      for (size_t k = 1; k < count; ++k)
        typed += proposals.take(answers.pieces[k].left, answers.pieces[k].top, turn && k == 1, &pieces);
      if (fewest < 0 || typed < fewest) fewest = typed, best = std::move(pieces);
    }
    replies.insert(replies.end(), best.begin(), best.end());
    replies.push_back("");  // the listing confirmed
  }

  if (answers.save_areas_automatic) {
    replies.push_back("");
  } else {
    replies.push_back("N");
    for (size_t k = 0; k < 2; ++k) {
      replies.push_back(number_or_default(answers.save_x[k], kDefaultAreaX));
      replies.push_back(number_or_default(answers.save_y[k], kDefaultAreaY));
    }
  }

  if (answers.path_is_line) {
    const Line& line = answers.line;
    replies.push_back("");  // a straight line
    replies.push_back(number_or_default(line.start_x, 0));
    replies.push_back(number_or_default(line.start_y, 0));
    replies.push_back(number_or_default(line.end_x, kLastAlignedX));
    replies.push_back(number_or_default(line.end_y, kPageBottom));
    replies.push_back(number_or_default(line.divisions, kDefaultDivisions));
    replies.push_back("");  // the line confirmed
  } else {
    replies.push_back("N");
    replies.push_back(std::string(coordinate_reply));
  }
  replies.push_back(answers.step_command);

  std::string text;
  for (const std::string& reply : replies) text += reply + '\n';
  return text;
}

std::string coordinate_file_for(const Answers& answers) {
  std::string text;
  for (const PathPoint& point : answers.points)
    text += std::to_string(point.x) + ' ' + std::to_string(point.y) + '\n';
  return text;
}

namespace {

// The coordinate file of the run in progress, handed to the path stage for
// whatever name it opens.
const std::string* coordinates_of_run = nullptr;

FILE* open_coordinates_of_run(const std::string&, std::string& failure) {
  // fmemopen takes no empty buffer; an empty file is one at its end.
  FILE* file = coordinates_of_run->empty()
                   ? fmemopen(const_cast<char*>("\x1a"), 1, "rb")
                   : fmemopen(const_cast<char*>(coordinates_of_run->data()),
                              coordinates_of_run->size(), "rb");
  if (file == nullptr) failure = "cannot open the coordinate file in memory";
  return file;
}

// Memory streams for one run, closed with it.
struct MemoryStream {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  ~MemoryStream() {
    if (stream != nullptr) std::fclose(stream);
    std::free(bytes);
  }
};

}  // namespace

std::string run_korvex(const std::string& replies, const std::string& coordinates,
                       int& exit_code) {
  const Console earlier_console = console;
  const CoordFileOpener earlier_opener = open_coord_file;
  std::string script;
  {
    std::string input = replies.empty() ? std::string("\x1a") : replies;
    FILE* in = fmemopen(input.data(), input.size(), "rb");
    MemoryStream out, err;
    if (in == nullptr || out.stream == nullptr || err.stream == nullptr) {
      if (in != nullptr) std::fclose(in);
      exit_code = kExitScriptUnwritable;
      return script;
    }
    scene = Scene{};
    console = Console{};
    console.in = in;
    console.out = out.stream;
    console.err = err.stream;
    console.answered_live = false;  // nobody waits to see a prompt
    coordinates_of_run = &coordinates;
    open_coord_file = open_coordinates_of_run;
    start_script([&script](std::string_view bytes) { script.append(bytes); });
    exit_code = kExitDone;
    try {
      write_scene();
    } catch (const RunEnd& end) {
      exit_code = end.exit_code;
    }
    // The writers leave their last lines to whoever runs them, as the
    // driver does.
    hand_over_script();
    start_script(nullptr);
    std::fclose(in);
  }
  open_coord_file = earlier_opener;
  coordinates_of_run = nullptr;
  console = earlier_console;
  scene = Scene{};
  return script;
}

}  // namespace recover
