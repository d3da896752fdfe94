// questions.cc -- the table of korvex's questions, in the order of a run.
// A prompt quotes its default from the question's own value (the "%s"), so
// that the two can never differ.
#include "scene/questions.h"

#include <cstring>

#include "base/page.h"
#include "scene/scene.h"

namespace questions {

namespace {

constexpr Bounds kLeftEdge = {0, kLastAlignedX, Grid::left_edge};
constexpr Bounds kRow = {0, kPageBottom - 1};  // a top Y: one row at least below it
// A line may start or end up to a page off the screen on either side.
constexpr Bounds kLineX = {-kPageWidth, 2 * kPageWidth, Grid::left_edge};
constexpr Bounds kLineY = {-kPageHeight, 2 * kPageHeight};

}  // namespace

const Question script_name = {
    .id = "script-name",
    .kind = ReplyKind::file_name,
    .prompt = "作成する.MMLファイル名を入れてください -> ",
};

const Question background = {
    .id = "background",
    .kind = ReplyKind::text,
    .prompt = "\n背景になるμファイル名を入力してください    ->",
};

const Question pieces_image = {
    .id = "pieces",
    .kind = ReplyKind::text,
    .prompt = "\n移動させるパーツのμファイル名を入力してください   ->",
};

const Question region_left_x = {
    .id = "region-left-x",
    .kind = ReplyKind::number,
    .prompt = "★転送する領域の左上のＸ座標を入力してね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kLeftEdge,
};

const Question region_top_y = {
    .id = "region-top-y",
    .kind = ReplyKind::number,
    .prompt = "☆転送する領域の左上のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kRow,
};

// Right of the left X: the dialogue narrows the minimum when it asks.
const Question region_right_x = {
    .id = "region-right-x",
    .kind = ReplyKind::number,
    .prompt = "●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 319,
    .bounds = {7, kPageRight, Grid::right_edge},
};

// Below the top Y, likewise.
const Question region_bottom_y = {
    .id = "region-bottom-y",
    .kind = ReplyKind::number,
    .prompt = "○転送する領域の右下のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 199,
    .bounds = {1, kPageBottom},
};

const Question region_ok = {
    .id = "region-ok",
    .kind = ReplyKind::yes_no,
    .prompt = "\n転送元の領域は(%d,%d)-(%d,%d)です\n"
              "これでＯＫですか？(Hit Yes or No)\n",
    .no_leads_to = "region-left-x",
};

// One piece alone when the region is as wide as the page.
const Question piece_count = {
    .id = "piece-count",
    .kind = ReplyKind::number,
    .prompt = "○転送するパーツは何枚ですか？\n"
              "【省略すると %s枚 になるよ】　　　 ->",
    .fallback = 1,
    .bounds = {1, kMaxPieces},
    .full_width_default = true,
};

// A further piece ends left of the last 8 columns: the smallest region,
// 8 wide, may start at 624 at most; the dialogue narrows it by the width.
const Question piece_x = {
    .id = "piece-x",
    .kind = ReplyKind::number,
    .prompt = "○%d番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .bounds = {0, kLastAlignedX - 8, Grid::left_edge},
    .per_piece = true,
    .proposed = true,
};

// A further piece ends on the page: narrowed by the height when asked.
const Question piece_y = {
    .id = "piece-y",
    .kind = ReplyKind::number,
    .prompt = "○%d番目のパーツの左上のＹ座標を入れてね\n"
              "【省略すると %s になるよ】　　　 ->",
    .bounds = {0, kPageBottom - 1},
    .per_piece = true,
    .proposed = true,
};

// The "%s" is the list of every piece's place, a line each.
const Question pieces_ok = {
    .id = "pieces-ok",
    .kind = ReplyKind::yes_no,
    .prompt = "%s○パーツの左上の座標は以上のようになりました\n"
              "これで良いですか？(Hit Yes or No)\n",
    .no_leads_to = "piece-count",
};

const Question save_auto = {
    .id = "save-auto",
    .kind = ReplyKind::yes_no,
    .prompt = "\n背景の退避所をそれぞれ(%d,%d),(%d,%d)を左上とする位置に\n"
              "自動生成しましたがこれで良いですか？(Hit Yes or No)\n",
    .no_leads_to = "save1-x",
};

// Typed places are tested against the page alone, not against the piece
// size, the pieces or each other.
const Question save1_x = {
    .id = "save1-x",
    .kind = ReplyKind::number,
    .prompt = "★第１の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 320,
    .bounds = kLeftEdge,
};

const Question save1_y = {
    .id = "save1-y",
    .kind = ReplyKind::number,
    .prompt = "☆第１の退避の左上のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kRow,
};

const Question save2_x = {
    .id = "save2-x",
    .kind = ReplyKind::number,
    .prompt = "★第２の退避所の左上のＸ座標を入力してね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 320,
    .bounds = kLeftEdge,
};

const Question save2_y = {
    .id = "save2-y",
    .kind = ReplyKind::number,
    .prompt = "☆第２の退避の左上のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kRow,
};

const Question straight = {
    .id = "straight",
    .kind = ReplyKind::yes_no,
    .prompt = "\n移動は直線移動でいいですか？(Hit Yes or No)\n"
              "座標ファイルを別途用意している方は「No」と答えてください\n",
    .no_leads_to = "coord-file",
};

const Question start_x = {
    .id = "start-x",
    .kind = ReplyKind::number,
    .prompt = "■移動開始位置のＸ座標を入力してね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kLineX,
};

const Question start_y = {
    .id = "start-y",
    .kind = ReplyKind::number,
    .prompt = "□移動開始位置のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 0,
    .bounds = kLineY,
};

const Question end_x = {
    .id = "end-x",
    .kind = ReplyKind::number,
    .prompt = "▲移動終了位置のＸ座標を入力してね（８の倍数だよ）\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = kLastAlignedX,
    .bounds = kLineX,
};

const Question end_y = {
    .id = "end-y",
    .kind = ReplyKind::number,
    .prompt = "△移動終了位置のＹ座標を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = kPageBottom,
    .bounds = kLineY,
};

// Above 499 divisions the points would not fit the path.
const Question divisions = {
    .id = "divisions",
    .kind = ReplyKind::number,
    .prompt = "△分割数を入力してね\n"
              "【省略すると %s になるよ】　　　 ->",
    .fallback = 10,
    .bounds = {1, kMaxDivisions},
};

const Question line_ok = {
    .id = "line-ok",
    .kind = ReplyKind::yes_no,
    .prompt = "\n(%d,%d)から(%d,%d)へ%d段階で移動します\n"
              "これでＯＫですか？(Hit Yes or No)\n",
    .no_leads_to = "start-x",
};

const Question coord_file = {
    .id = "coord-file",
    .kind = ReplyKind::file_name,
    .prompt = "利用する座標ファイル名を入れてください -> ",
};

const Question step_command = {
    .id = "step-command",
    .kind = ReplyKind::text,
    .prompt = "転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）\n"
              "【省略すると何も入りません】　　　 ->",
};

namespace {

const Question* const kAll[] = {
    &script_name, &background, &pieces_image, &region_left_x, &region_top_y,
    &region_right_x, &region_bottom_y, &region_ok, &piece_count, &piece_x, &piece_y,
    &pieces_ok, &save_auto, &save1_x, &save1_y, &save2_x, &save2_y, &straight,
    &start_x, &start_y, &end_x, &end_y, &divisions, &line_ok, &coord_file, &step_command,
};

}  // namespace

std::span<const Question* const> all() { return kAll; }

const Question* find(const char* id) {
  for (const Question* question : kAll)
    if (std::strcmp(question->id, id) == 0) return question;
  return nullptr;
}

}  // namespace questions
