// script_lines.cc -- a script read into its set-up names and its step
// blocks. The reading is lenient: it takes each block by its step number and
// each slot by its form, and leaves out what it cannot place, so that a line
// changed or a block deleted by hand costs only that step; whether the whole
// is korvex's is for the check to say, which compares every byte.
#include <algorithm>
#include <charconv>

#include "recover/reading.h"

namespace recover {

namespace {

constexpr std::string_view kSeparator = "C:;";
constexpr std::string_view kFillerSecond = "G:Graphic-switch(1);";

std::vector<std::string_view> split_lines(std::string_view script) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < script.size() && lines.size() < kMostLines) {
    size_t end = script.find('\n', at);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = script.size();
    std::string_view line = script.substr(at, end - at);
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = ended ? end + 1 : end;
  }
  return lines;
}

// A whole number as korvex writes one, at `text`'s start: an optional minus
// sign and at most 6 digits. Moves `text` past it.
bool take_number(std::string_view& text, int& value) {
  bool negative = text.starts_with('-');
  size_t at = negative ? 1 : 0;
  size_t digits = 0;
  while (at + digits < text.size() && digits <= 6 && text[at + digits] >= '0' &&
         text[at + digits] <= '9')
    ++digits;
  if (digits == 0 || digits > 6) return false;
  std::from_chars(text.data() + at, text.data() + at + digits, value);
  if (negative) value = -value;
  text.remove_prefix(at + digits);
  return true;
}

// "HEAD" numbers apart by commas "TAIL": the numbers, or none when the line
// has another form.
bool numbers_line(std::string_view line, std::string_view head, std::string_view tail,
                  std::array<int, 9>& numbers, int& count) {
  if (!line.starts_with(head) || !line.ends_with(tail) || line.size() < head.size() + tail.size())
    return false;
  std::string_view rest = line.substr(head.size(), line.size() - head.size() - tail.size());
  count = 0;
  for (;;) {
    if (count == 9 || !take_number(rest, numbers[static_cast<size_t>(count)])) return false;
    ++count;
    if (rest.empty()) return true;
    if (rest.front() != ',') return false;
    rest.remove_prefix(1);
  }
}

bool transfer_line(std::string_view line, Slot& slot) {
  int count = 0;
  if (!numbers_line(line, "G:Transfer(", ");", slot.args, count)) return false;
  if (count != 8 && count != 9) return false;
  slot.kind = Slot::Kind::transfer;
  slot.count = count;
  return true;
}

// The step number of "C:*****N;", or -1.
int step_number(std::string_view line) {
  std::array<int, 9> numbers{};
  int count = 0;
  if (!numbers_line(line, "C:*****", ";", numbers, count) || count != 1) return -1;
  return numbers[0];
}

bool display_line(std::string_view line) {
  std::array<int, 9> numbers{};
  int count = 0;
  return numbers_line(line, "G:Display(", ");", numbers, count) && count == 1;
}

// The name in "G:Mu(NAME);".
bool image_line(std::string_view line, std::string& name) {
  if (!line.starts_with("G:Mu(") || !line.ends_with(");") || line.size() < 7) return false;
  name = std::string(line.substr(5, line.size() - 7));
  return true;
}

class Reader {
 public:
  explicit Reader(const std::vector<std::string_view>& lines) : lines_(lines) {}

  bool at_end() const { return at_ >= lines_.size(); }
  std::string_view line(size_t ahead = 0) const {
    return at_ + ahead < lines_.size() ? lines_[at_ + ahead] : std::string_view();
  }
  bool filler_at(size_t ahead) const {
    return at_ + ahead + 1 < lines_.size() && lines_[at_ + ahead].starts_with("C:") &&
           lines_[at_ + ahead + 1] == kFillerSecond;
  }

  // The slots up to the block's G:Display, the last `wanted` of them taken
  // as the block's, in order; false when a line of another block comes
  // first or the slots are not `wanted`.
  bool read_slots(Block& block, int wanted) {
    std::vector<Slot> slots;
    bool odd = false;
    while (!at_end() && slots.size() < 6) {
      Slot slot;
      if (display_line(line())) {
        ++at_;
        break;
      }
      if (transfer_line(line(), slot)) {
        ++at_;
      } else if (filler_at(0)) {
        slot.kind = Slot::Kind::filler;
        at_ += 2;
      } else if (line() == kSeparator || step_number(line()) >= 0) {
        odd = true;  // the block ends without its G:Display
        break;
      } else {
        odd = true;
        ++at_;
        continue;
      }
      slots.push_back(slot);
    }
    Slot* places[3] = {&block.restore, &block.save, &block.draw};
    const size_t first = wanted == 3 ? 0 : 1;
    for (size_t n = 0; n < slots.size() && n < 3 - first; ++n)
      *places[2 - n] = slots[slots.size() - 1 - n];
    return !odd && slots.size() == static_cast<size_t>(wanted);
  }

  size_t at_ = 0;

 private:
  const std::vector<std::string_view>& lines_;
};

}  // namespace

ScriptRead read_script_lines(std::string_view script) {
  ScriptRead read;
  read.lines = split_lines(script);
  const std::vector<std::string_view>& lines = read.lines;

  // The two images: each the G:Mu line after the page it goes into is chosen.
  size_t steps_from = 0;
  for (size_t n = 0; n + 1 < lines.size() && n < 40; ++n) {
    if (lines[n] == "G:Active(1);" && image_line(lines[n + 1], read.background_image))
      steps_from = std::max(steps_from, n + 2);
    if (lines[n] == "G:Active(2);" && image_line(lines[n + 1], read.pieces_image))
      steps_from = std::max(steps_from, n + 2);
  }

  Reader reader(lines);
  reader.at_ = steps_from;
  // The first block begins at the first slot after the set-up lines.
  while (!reader.at_end()) {
    Slot slot;
    if (transfer_line(reader.line(), slot) || reader.filler_at(0)) break;
    ++reader.at_;
  }
  if (reader.at_end()) return read;
  read.blocks.resize(1);
  read.blocks[0].seen = true;
  read.blocks[0].odd = !reader.read_slots(read.blocks[0], 2);

  int last = 0;
  while (!reader.at_end() && read.blocks.size() <= kPathCapacity) {
    // A block: its separator, the per-step command if any, its number. The
    // command may look like a step number, even the next one: of the lines
    // that can be the number, the next one's first, the one taken is the
    // first after which the block's slots read whole.
    const bool separated = reader.line() == kSeparator;
    const size_t from = separated ? 1 : 0;
    std::vector<size_t> places;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t ahead = from; ahead <= from + 2; ++ahead) {
        const int n = step_number(reader.line(ahead));
        if (n >= 1 && (pass == 0 ? n == last + 1 : n != last + 1)) places.push_back(ahead);
      }
    if (places.empty()) {
      if (separated) break;  // the closing section
      ++reader.at_;          // a line of no block
      continue;
    }
    const size_t start = reader.at_;
    Block block;
    size_t number_at = places.front();
    for (size_t place : places) {
      reader.at_ = start + place + 1;
      Block trial;
      if (reader.read_slots(trial, 3)) {
        number_at = place;
        break;
      }
    }
    reader.at_ = start;
    const int number = step_number(reader.line(number_at));
    block.seen = true;
    block.odd = !separated || number_at > from + 1;
    if (number_at == from + 1) block.command = reader.line(from);
    reader.at_ += number_at + 1;
    block.odd |= !reader.read_slots(block, 3);
    if (number >= kPathCapacity) break;  // more steps than a path holds
    if (static_cast<size_t>(number) >= read.blocks.size()) read.blocks.resize(static_cast<size_t>(number) + 1);
    if (!read.blocks[static_cast<size_t>(number)].seen) read.blocks[static_cast<size_t>(number)] = block;
    last = number;
  }
  return read;
}

}  // namespace recover
