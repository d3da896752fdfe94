// path.cc -- where the piece goes: a straight line in N divisions, or the
// points of a coordinate file.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/replies.h"
#include "files/files.h"
#include "scene/questions.h"
#include "scene/scene.h"

namespace {

void ask_line() {
  do {
    scene.move_start_x = ask_number({questions::start_x});
    scene.move_start_y = ask_number({questions::start_y});
    scene.move_end_x = ask_number({questions::end_x});
    scene.move_end_y = ask_number({questions::end_y});
    scene.step_count = ask_number({questions::divisions});
  } while (!confirmed(questions::line_ok, {scene.move_start_x, scene.move_start_y,
                                           scene.move_end_x, scene.move_end_y,
                                           scene.step_count}));

  const int n = scene.step_count;
  scene.step_dx = line_step(scene.move_start_x, scene.move_end_x, n);
  scene.step_dy = line_step(scene.move_start_y, scene.move_end_y, n);
  line_path({scene.move_start_x, scene.move_start_y}, {scene.move_end_x, scene.move_end_y}, n,
            scene.path);
  scene.path_length = static_cast<int16_t>(n + 1);
}

void read_path_from_file() {
  std::string name = coord_file_name(ask_file_name(questions::coord_file));
  scene.path_file = name;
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
  if (pairs < kFewestPathPairs)
    fatal_error(kExitCoordinatesWrong,
                format("'%s' holds too few complete pairs (%d, at least %d)", name.c_str(), pairs,
                       kFewestPathPairs));
  if (pairs > kPathCapacity)
    fatal_error(kExitCoordinatesWrong,
                format("'%s' holds too many pairs (more than %d)", name.c_str(), kPathCapacity));
  scene.path_length = static_cast<int16_t>(pairs);
}

}  // namespace

CoordFileOpener open_coord_file = open_to_read;

double line_step(int16_t start, int16_t end, int divisions) {
  return static_cast<double>(end - start) / divisions;
}

void line_path(PathPoint start, PathPoint end, int divisions, PathPoint* path) {
  const double dx = line_step(start.x, end.x, divisions);
  const double dy = line_step(start.y, end.y, divisions);
  path[0] = start;
  for (int i = 1; i <= divisions; ++i)
    path[i] = {line_point(start.x, i, dx), line_point(start.y, i, dy)};
}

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

std::string coord_file_name(std::string_view typed) {
  std::string name(typed);
  if (name.find('.') == std::string::npos) name += ".zh";
  return name;
}

void ask_path() {
  if (confirmed(questions::straight))
    ask_line();
  else
    read_path_from_file();
  tell_settled(Stage::path);
}
