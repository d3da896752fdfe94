// scene.cc -- the one Scene of the process, the questions whose replies
// are taken as typed (the two images and the per-step command), and what
// the listener is told of the scene.
#include <vector>

#include "console/events.h"
#include "console/replies.h"
#include "scene/questions.h"
#include "scene/scene.h"

Scene scene;

void ask_images() {
  scene.background_image = ask_text(questions::background);
  scene.pieces_image = ask_text(questions::pieces_image);
  tell_settled(Stage::images);
}

void ask_step_command() {
  scene.step_command = ask_text(questions::step_command);
  tell_settled(Stage::step_command);
}

namespace {

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::images:
      return "images";
    case Stage::region:
      return "region";
    case Stage::pieces:
      return "pieces";
    case Stage::save_areas:
      return "save-areas";
    case Stage::path:
      return "path";
    case Stage::step_command:
      return "step-command";
  }
  return "images";
}

// The values `stage` settles, added to `record`.
void add_values(Record& record, Stage stage) {
  switch (stage) {
    case Stage::images:
      record.bytes("background", scene.background_image).bytes("pieces", scene.pieces_image);
      break;
    case Stage::region:
      record.numbers("region", {scene.piece_left[0], scene.piece_top[0], scene.piece_right[0],
                                scene.piece_bottom[0]});
      break;
    case Stage::pieces: {
      // Each piece as left, top, right, bottom.
      std::vector<int> places;
      for (int k = 0; k < scene.piece_count; ++k)
        places.insert(places.end(), {scene.piece_left[k], scene.piece_top[k],
                                     scene.piece_right[k], scene.piece_bottom[k]});
      record.numbers("pieces", places);
      break;
    }
    case Stage::save_areas:
      record.numbers("save-areas", {scene.save_x[0], scene.save_y[0], scene.save_x[1],
                                    scene.save_y[1]})
          .flag("typed", scene.save_areas_typed);
      break;
    case Stage::path: {
      // The points as the dialogue found them, x and y in turn.
      std::vector<int> points;
      for (int i = 0; i < scene.path_length; ++i)
        points.insert(points.end(), {scene.path[i].x, scene.path[i].y});
      record.numbers("points", points);
      if (scene.path_file.empty())
        record.numbers("line", {scene.move_start_x, scene.move_start_y, scene.move_end_x,
                                scene.move_end_y, scene.step_count});
      else
        record.bytes("file", scene.path_file);
      break;
    }
    case Stage::step_command:
      record.bytes("step-command", scene.step_command);
      break;
  }
}

}  // namespace

void tell_settled(Stage stage) {
  if (!listened()) return;
  Record record("settled");
  record.word("stage", stage_name(stage));
  add_values(record, stage);
  tell(record);
}
