// scene.cc -- the one Scene of the process, and the questions whose replies
// are taken as typed: the two images and the per-step command.
#include "console/replies.h"
#include "scene/scene.h"

Scene scene;

void ask_images() {
  scene.background_image = ask_text("\n背景になるμファイル名を入力してください    ->");
  scene.pieces_image = ask_text("\n移動させるパーツのμファイル名を入力してください   ->");
}

void ask_step_command() {
  scene.step_command = ask_text(
      "転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）\n"
      "【省略すると何も入りません】　　　 ->");
}
