// path.cc -- where the piece goes: a straight line in N divisions, or the
// points of a coordinate file.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/replies.h"
#include "files/files.h"
#include "scene/scene.h"

namespace {

const char* check_line_x(int16_t x, bool) {
  if ((x & 7) != 0) return kNotMultipleOf8;
  // A line may start or end up to a page off the screen on either side.
  if (x < -kPageWidth || x > 2 * kPageWidth) return kStrangeValue;
  return nullptr;
}

const char* check_line_y(int16_t y, bool) {
  if (y < -kPageHeight || y > 2 * kPageHeight) return kStrangeValue;
  return nullptr;
}

void ask_line() {
  do {
    scene.move_start_x = ask_number(
        "■移動開始位置のＸ座標を入力してね（８の倍数だよ）\n"
        "【省略すると 0 になるよ】　　　 ->",
        0, check_line_x);
    scene.move_start_y = ask_number(
        "□移動開始位置のＹ座標を入力してね\n"
        "【省略すると 0 になるよ】　　　 ->",
        0, check_line_y);
    scene.move_end_x = ask_number(
        "▲移動終了位置のＸ座標を入力してね（８の倍数だよ）\n"
        "【省略すると 632 になるよ】　　　 ->",
        kLastAlignedX, check_line_x);
    scene.move_end_y = ask_number(
        "△移動終了位置のＹ座標を入力してね\n"
        "【省略すると 399 になるよ】　　　 ->",
        kPageBottom, check_line_y);
    // Above 499 divisions the points would not fit the path.
    scene.step_count = ask_number(
        "△分割数を入力してね\n"
        "【省略すると 10 になるよ】　　　 ->",
        10, [](int16_t n, bool) -> const char* {
          if (n < 1 || n > kMaxDivisions) return kStrangeValue;
          return nullptr;
        });
  } while (!confirmed(format("\n(%d,%d)から(%d,%d)へ%d段階で移動します\n"
                             "これでＯＫですか？(Hit Yes or No)\n",
                             scene.move_start_x, scene.move_start_y, scene.move_end_x,
                             scene.move_end_y, scene.step_count)));

  const int n = scene.step_count;
  scene.step_dx = static_cast<double>(scene.move_end_x - scene.move_start_x) / n;
  scene.step_dy = static_cast<double>(scene.move_end_y - scene.move_start_y) / n;
  scene.path[0] = {scene.move_start_x, scene.move_start_y};
  for (int i = 1; i <= n; ++i)
    scene.path[i] = {line_point(scene.move_start_x, i, scene.step_dx),
                     line_point(scene.move_start_y, i, scene.step_dy)};
  scene.path_length = static_cast<int16_t>(n + 1);
}

void read_path_from_file() {
  std::string name = ask_file_name("利用する座標ファイル名を入れてください -> ");
  if (name.find('.') == std::string::npos) name += ".zh";
  std::string failure;
  FILE* file = open_coord_file(name, failure);
  if (file == nullptr) fatal_error(kExitCoordFileMissing, failure);
  int pairs = read_path_file(file, scene.path, kPathCapacity);
  // A directory opens on some systems and then fails to read.
  const bool unread = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (unread) fatal_error(kExitCoordFileMissing, file_failure("read", name, error));
  // Too many points are refused like too few: the path is never cut short.
  if (pairs < 3)
    fatal_error(kExitCoordinatesWrong,
                format("'%s' holds too few complete pairs (%d, at least 3)", name.c_str(), pairs));
  if (pairs > kPathCapacity)
    fatal_error(kExitCoordinatesWrong,
                format("'%s' holds too many pairs (more than %d)", name.c_str(), kPathCapacity));
  scene.path_length = static_cast<int16_t>(pairs);
}

}  // namespace

CoordFileOpener open_coord_file = open_to_read;

int16_t line_point(int16_t start, int i, double step) {
  // step is m * 2^e exactly, with m an integer of at most 53 bits that its
  // bits spell out; i * m then fits 64 bits, so the product is exact and its
  // truncation is a shift. Read from the bits, not with frexp, so that korvex
  // needs no maths library at all.
  uint64_t bits = 0;
  std::memcpy(&bits, &step, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  auto significand = static_cast<int64_t>(bits & ((uint64_t{1} << 52) - 1));
  if (biased != 0) significand |= int64_t{1} << 52;  // the leading 1 of a normal number
  const int exponent = (biased != 0 ? biased : 1) - 1075;
  if ((bits >> 63) != 0) significand = -significand;
  int64_t product = significand * i;
  uint64_t magnitude = product < 0 ? 0u - static_cast<uint64_t>(product)
                                   : static_cast<uint64_t>(product);
  if (exponent >= 0)  // only for steps beyond 2^53, never a line on the page
    magnitude = exponent >= 64 ? 0 : magnitude << exponent;
  else
    magnitude = exponent <= -64 ? 0 : magnitude >> -exponent;
  int offset = static_cast<int>(magnitude & 0xFFFF);
  if (product < 0) offset = -offset;
  return wrap16(start + offset);
}

void ask_path() {
  if (confirmed("\n移動は直線移動でいいですか？(Hit Yes or No)\n"
                "座標ファイルを別途用意している方は「No」と答えてください\n"))
    ask_line();
  else
    read_path_from_file();
}
