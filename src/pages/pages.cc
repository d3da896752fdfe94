// pages.cc -- the simulated pages and the interpreter of a script's lines.
#include "pages/pages.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace mml {

namespace {

// Sizes both the field array and the value array in graphics_line, so it must be no less than the
// largest max_args in kForms, now Transfer's 9.
constexpr size_t kMaxArgs = 9;

// Pages::page and index_of do no checking beyond asserts, so a page number from a script or a
// hand-made command has to pass here first.
bool page_exists(int n) { return n >= 0 && n < kPageCount; }

// With page 0 this is the offset inside one page, which transfer applies to a single page's span:
// (5, 2) on rows of 640 gives 2 * 640 + 5 = 1285.
size_t index_of(int page, int x, int y) {
  return static_cast<size_t>(page) * kPagePixels + static_cast<size_t>(y) * kPageWidth +
         static_cast<size_t>(x);
}

// Whether the source and destination of a copy share a pixel, were they on
// one page.
bool overlaps(const CopiedPart& part) {
  // Two runs of equal width share a column just when their left edges differ by less than the
  // width: at width 10, lefts 0 and 9 share column 9, while 0 and 10 only touch. Both axes must
  // overlap; that the page is the same is for the caller to test.
  return std::abs(part.source_left - part.dest_left) < part.width &&
         std::abs(part.source_top - part.dest_top) < part.height;
}

// Corners are inclusive. Only the near edges are tested against 0 and the far ones against the
// size, so the corners must already be in order; transfer turns reversed ones away first.
bool on_page(int x1, int y1, int x2, int y2) {
  return x1 >= 0 && y1 >= 0 && x2 < kPageWidth && y2 < kPageHeight;
}

// One row of the command grammar: the name is matched exactly, case included, and both argument
// limits are inclusive.
struct Form {
  std::string_view name;
  Op op;
  int min_args;
  int max_args;
};

// Transfer's optional ninth argument is the see-through mark. Mu's limits are not consulted, since
// graphics_line returns its name before it counts arguments.
constexpr Form kForms[] = {
    {"Transfer", Op::transfer, 8, 9}, {"Display", Op::display, 1, 1},
    {"Active", Op::active, 1, 1},     {"Mu", Op::mu, 0, 0},
    {"Graphic-switch", Op::graphic_switch, 1, 1},
};

// A plain decimal number with an optional minus sign, as the script writes
// them; the script's numbers are 16-bit, so anything wider is absurd.
bool parse_number(std::string_view text, int& value, bool& in_range) {
  // The result says whether the text is a number at all, in_range whether it fits 16 bits; a
  // number too wide still returns true, with value 0. Blanks and a plus sign are refused.
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  // Refuses an empty field, as between the commas of "1,,2", and a lone minus sign.
  if (at == text.size()) return false;
  long magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    // Saturates well above the 16-bit range, so no digit string overflows.
    if (magnitude <= 100000) magnitude = magnitude * 10 + (text[at] - '0');
  }
  // The digits 99999999 stop growing at 999999, which is still out of range. Negating only at the
  // end lets -32768 pass while 32768 does not.
  const long signed_value = negative ? -magnitude : magnitude;
  in_range = signed_value >= INT16_MIN && signed_value <= INT16_MAX;
  value = in_range ? static_cast<int>(signed_value) : 0;
  return true;
}

// Appended piece by piece: GCC 12 warns falsely on "\"" + std::string().
std::string quoted(std::string_view text) {
  std::string quote = "\"";
  quote += text;
  quote += '"';
  return quote;
}

// The ranges that the numbers of each command must keep beyond 16 bits.
ParseError check_values(const Form& form, const Command& command) {
  // Indexes follow the script's order: source page 0, source corners 1 to 4, destination page 5,
  // destination corner 6 and 7. A reversed or off-page rectangle is no parse error; transfer
  // records it as a fault when the command runs.
  const int* a = command.args;
  auto refused = [&](ParseReason reason, int value) {
    ParseError error;
    error.reason = reason;
    error.command = std::string(form.name);
    error.value = value;
    return error;
  };
  switch (form.op) {
    case Op::transfer:
      if (!page_exists(a[0])) return refused(ParseReason::no_source_page, a[0]);
      if (!page_exists(a[5])) return refused(ParseReason::no_destination_page, a[5]);
      break;
    case Op::display:
      // Narrower than page_exists: page 2 can be drawn on and copied from, but not displayed.
      if (a[0] != 0 && a[0] != 1) return refused(ParseReason::display_page, a[0]);
      break;
    case Op::active:
      if (!page_exists(a[0])) return refused(ParseReason::active_page, a[0]);
      break;
    case Op::graphic_switch:
      if (a[0] != 1) return refused(ParseReason::graphic_switch, a[0]);
      break;
    case Op::pass:
    case Op::mu:
      break;
  }
  return {};
}

// Takes the text after "G:" and reports the first check that fails, in the order name,
// parentheses, argument count, numbers, ninth argument, values. A failure may leave the command
// partly filled, which parse_line then resets.
Parsed graphics_line(std::string_view rest) {
  Parsed parsed;
  ParseError& error = parsed.error;
  // Stopping at a semicolon too makes "Mu;" a known command without an argument list, not an
  // unknown one called "Mu;".
  const size_t open = rest.find_first_of("(;");
  const std::string_view name = rest.substr(0, open);
  // Set before any check can fail, so that every error below names its command.
  error.command = std::string(name);
  const Form* form = nullptr;
  for (const Form& candidate : kForms)
    if (candidate.name == name) form = &candidate;
  if (form == nullptr) {
    error.reason = ParseReason::unknown_command;
    return parsed;
  }
  if (open == std::string_view::npos || rest[open] != '(') {
    error.reason = ParseReason::no_argument_list;
    return parsed;
  }
  // The shortest ending accepted is "();", three characters from the parenthesis on, so the length
  // computed for the inside cannot drop below zero. Anything after ");", even a blank, is refused.
  if (rest.size() < open + 3 || rest.substr(rest.size() - 2) != ");") {
    error.reason = ParseReason::no_closing;
    return parsed;
  }
  const std::string_view inside = rest.substr(open + 1, rest.size() - open - 3);
  Command& command = parsed.command;
  command.op = form->op;

  if (form->op == Op::mu) {
    // The name is anything between the parentheses, an empty one included.
    command.name = std::string(inside);
    error = {};
    return parsed;
  }

  // Counted past the most any command takes, so that the error can say how
  // many there were; only the first kMaxArgs are kept.
  std::string_view fields[kMaxArgs];
  size_t count = 0;
  // An empty list is no arguments, not one empty field, so "Display();" is reported as having 0.
  if (!inside.empty()) {
    size_t from = 0;
    for (;;) {
      // At the last field comma is npos, and substr cuts the huge length down to what is left. A
      // trailing comma yields one more, empty field, which counts.
      const size_t comma = inside.find(',', from);
      if (count < kMaxArgs) fields[count] = inside.substr(from, comma - from);
      ++count;
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  // Past this test count is at most kMaxArgs, which keeps the loops below inside their arrays.
  if (count < static_cast<size_t>(form->min_args) || count > static_cast<size_t>(form->max_args)) {
    error.reason = ParseReason::argument_count;
    // A line holds fewer commas than an int counts.
    error.count = static_cast<int>(count);
    error.least = form->min_args;
    error.most = form->max_args;
    return parsed;
  }
  int values[kMaxArgs] = {};
  for (size_t n = 0; n < count; ++n) {
    bool in_range = false;
    const bool number = parse_number(fields[n], values[n], in_range);
    if (number && in_range) continue;
    error.reason = number ? ParseReason::out_of_range : ParseReason::not_a_number;
    error.argument = static_cast<int>(n + 1);
    error.field = std::string(fields[n]);
    return parsed;
  }
  // The command keeps eight numbers; a ninth lives on only as the see_through flag.
  for (size_t n = 0; n < count && n < 8; ++n) command.args[n] = values[n];
  if (form->op == Op::transfer && count == 9) {
    if (values[8] != kSeeThrough) {
      error.reason = ParseReason::ninth_argument;
      error.value = values[8];
      return parsed;
    }
    command.see_through = true;
  }
  // Replaces the whole error, so on success the command name stored in advance is cleared as well.
  error = check_values(*form, command);
  return parsed;
}

}  // namespace

std::string point_text(int x, int y) {
  // Appended piece by piece: GCC 12 warns falsely on "(" + std::to_string().
  std::string text = "(";
  text += std::to_string(x);
  text += ',';
  text += std::to_string(y);
  text += ')';
  return text;
}

// The corners are printed as given, never put in order, so a reversed rectangle shows as one:
// (10,0)-(5,7).
std::string rectangle_text(int x1, int y1, int x2, int y2) {
  return point_text(x1, y1) + '-' + point_text(x2, y2);
}

std::string rectangle_text(const Rectangle& r) {
  return rectangle_text(r.left, r.top, r.right, r.bottom);
}

std::string parse_error_text(const ParseError& error) {
  const std::string command = "G:" + error.command;
  const std::string value = std::to_string(error.value);
  switch (error.reason) {
    case ParseReason::none:
      break;
    case ParseReason::not_a_script_line:
      return "not a script line: it begins with neither C:, G:, P: nor p:";
    case ParseReason::unknown_command:
      return "unknown graphics command " + command;
    case ParseReason::no_argument_list:
      return command + " has no argument list in parentheses";
    case ParseReason::no_closing:
      return command + " does not end with \");\"";
    case ParseReason::argument_count: {
      // Gives "8 or 9" for Transfer and "1" for Display. The wording suits only limits that are
      // equal or adjacent: 2 to 5 would read "2 or 5".
      std::string wanted = std::to_string(error.least);
      if (error.most != error.least) wanted += " or " + std::to_string(error.most);
      return command + " takes " + wanted + (error.most == 1 ? " argument" : " arguments") +
             ", not " + std::to_string(error.count);
    }
    case ParseReason::not_a_number:
    case ParseReason::out_of_range:
      return "argument " + std::to_string(error.argument) + " of " + command +
             (error.reason == ParseReason::not_a_number ? " is not a number: " + quoted(error.field)
                                                        : " is out of range: " + error.field);
    case ParseReason::ninth_argument:
      return "the ninth argument of G:Transfer is " + value + "; only 64 (see-through) is known";
    case ParseReason::no_source_page:
      // The page range is written out in these messages, not taken from kPageCount, so a change of
      // that constant must be carried into them by hand.
      return "G:Transfer reads from page " + value + ", which does not exist (pages 0 to 2)";
    case ParseReason::no_destination_page:
      return "G:Transfer writes to page " + value + ", which does not exist (pages 0 to 2)";
    case ParseReason::display_page:
      return "G:Display(" + value + "): only pages 0 and 1 can be displayed";
    case ParseReason::active_page:
      return "G:Active(" + value + "): there is no page " + value + " (pages 0 to 2)";
    case ParseReason::graphic_switch:
      return "G:Graphic-switch(" + value + "): only G:Graphic-switch(1) is known";
  }
  return "";
}

// Which fields count depends on the kind: `to` is read only for no_pages, the rectangle only for
// the three rectangle kinds, and for writes_off_page `page` is the destination.
std::string fault_text(const Fault& fault) {
  const std::string page = std::to_string(fault.page);
  switch (fault.kind) {
    case FaultKind::not_displayable:
      return "page " + page + " cannot be displayed";
    case FaultKind::no_page:
      return "there is no page " + page;
    case FaultKind::no_pages:
      return "a transfer between pages " + page + " and " + std::to_string(fault.to) +
             ", which do not both exist";
    case FaultKind::empty_rectangle:
      return "the rectangle " + rectangle_text(fault.rectangle) + " of page " + page +
             " is empty: an edge lies beyond the opposite one";
    case FaultKind::reads_off_page:
      return "reads outside page " + page + ": " + rectangle_text(fault.rectangle);
    case FaultKind::writes_off_page:
      return "writes outside page " + page + ": " + rectangle_text(fault.rectangle);
  }
  return "";
}

// All pages share one block, page n starting at n * kPagePixels, and begin as zeros.
Pages::Pages() : pixels_(kPagePixels * kPageCount, 0) {}

std::span<Pixel> Pages::page(int n) {
  assert(page_exists(n));
  return std::span<Pixel>(pixels_).subspan(static_cast<size_t>(n) * kPagePixels, kPagePixels);
}

std::span<const Pixel> Pages::page(int n) const {
  assert(page_exists(n));
  return std::span<const Pixel>(pixels_).subspan(static_cast<size_t>(n) * kPagePixels,
                                                 kPagePixels);
}

Pixel Pages::at(int page, int x, int y) const {
  // Without this check a column of 640 would quietly land on column 0 of the next row.
  assert(page_exists(page) && x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight);
  return pixels_[index_of(page, x, y)];
}

void Pages::set(int page, int x, int y, Pixel value) {
  assert(page_exists(page) && x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight);
  pixels_[index_of(page, x, y)] = value;
}

void Pages::fill(int page, Pixel value) {
  std::span<Pixel> pixels = this->page(page);
  std::fill(pixels.begin(), pixels.end(), value);
}

Parsed parse_line(std::string_view line) {
  // for_each_line splits at the line feed alone, so a DOS line arrives with its carriage return. A
  // line left empty does nothing.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Parsed parsed;
  if (line.empty()) return parsed;
  const std::string_view kind = line.substr(0, 2);
  if (kind == "C:" || kind == "P:" || kind == "p:") return parsed;
  if (kind == "G:") {
    parsed = graphics_line(line.substr(2));
    if (!parsed.ok()) parsed.command = Command{};  // nothing half-read to execute
    return parsed;
  }
  parsed.error.reason = ParseReason::not_a_script_line;
  return parsed;
}

void for_each_line(std::string_view text,
                   const std::function<void(std::string_view line, int number)>& each) {
  // DOS editors may leave a Ctrl-Z after the last line; nothing after it counts.
  text = text.substr(0, text.find('\x1a'));
  // Lines count from 1, blank ones included. A line feed at the very end starts no further line,
  // because `from` then equals the size.
  int number = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(from, end - from), ++number);
    from = end + 1;
  }
}

CopiedPart copied_part(const Command& transfer) {
  const int x1 = transfer.args[1], y1 = transfer.args[2];
  const int x2 = transfer.args[3], y2 = transfer.args[4];
  const int x = transfer.args[6], y = transfer.args[7];
  CopiedPart part;
  // transfer records a fault for reversed corners before it calls this; other callers get the part
  // back unfilled.
  if (x2 < x1 || y2 < y1) return part;
  // Columns whose source lies in 0 to 639 and whose destination, shifted by
  // x - x1, does too; rows likewise. The arguments are 16-bit, so no sum here
  // leaves an int.
  const int left = std::max({x1, 0, x1 - x});
  // With x1 = 0, x2 = 99 and x = 600, right is min(99, 639, 39) = 39, so 40 columns are copied,
  // onto 600 to 639.
  const int right = std::min({x2, kPageWidth - 1, x1 - x + kPageWidth - 1});
  const int top = std::max({y1, 0, y1 - y});
  const int bottom = std::min({y2, kPageHeight - 1, y1 - y + kPageHeight - 1});
  if (left > right || top > bottom) return part;
  part.source_left = left;
  part.source_top = top;
  // The destination moves in by as much as was clipped from the source: x1 = -10 and x = 0 give
  // left = 0 and dest_left = 10.
  part.dest_left = x + (left - x1);
  part.dest_top = y + (top - y1);
  part.width = right - left + 1;
  part.height = bottom - top + 1;
  return part;
}

// False means only that the line did not parse; a command that ran into a fault still returns
// true.
bool Interpreter::execute_line(std::string_view line, int line_number) {
  Parsed parsed = parse_line(line);
  if (!parsed.ok()) {
    errors.push_back({line_number, std::move(parsed.error)});
    return false;
  }
  execute(parsed.command, line_number);
  return true;
}

void Interpreter::execute(const Command& command, int line_number) {
  const int n = command.args[0];
  switch (command.op) {
    case Op::pass:
    case Op::graphic_switch:
      return;
    case Op::transfer:
      transfer(command, line_number);
      return;
    case Op::display:
      // A hand-made command may name any page; only 0 and 1 reach the screen.
      if (n != 0 && n != 1) {
        faults.push_back({line_number, FaultKind::not_displayable, n, 0, {}});
        return;
      }
      // Set before the callback, so that a handler looking at the interpreter finds the new page.
      displayed = n;
      if (on_display) on_display(*this, line_number);
      return;
    case Op::active:
      if (!page_exists(n)) {
        faults.push_back({line_number, FaultKind::no_page, n, 0, {}});
        return;
      }
      active = n;
      return;
    case Op::mu:
      if (load_image) load_image(*this, active, command.name, line_number);
      return;
  }
}

void Interpreter::transfer(const Command& command, int line_number) {
  const int from = command.args[0], x1 = command.args[1], y1 = command.args[2];
  const int x2 = command.args[3], y2 = command.args[4];
  const int to = command.args[5], x = command.args[6], y = command.args[7];
  // A hand-made command has not been through check_values, so the pages are tested again before
  // they are indexed.
  if (!page_exists(from) || !page_exists(to)) {
    faults.push_back({line_number, FaultKind::no_pages, from, to, {}});
    return;
  }
  if (x2 < x1 || y2 < y1) {
    faults.push_back({line_number, FaultKind::empty_rectangle, from, 0, {x1, y1, x2, y2}});
    return;
  }
  // The far corner is inclusive, like x2 and y2. Going off a page is recorded but does not stop
  // the copy: one transfer may add both faults and still copy the part that fits.
  const int x_end = x + (x2 - x1), y_end = y + (y2 - y1);
  if (!on_page(x1, y1, x2, y2))
    faults.push_back({line_number, FaultKind::reads_off_page, from, 0, {x1, y1, x2, y2}});
  if (!on_page(x, y, x_end, y_end))
    faults.push_back({line_number, FaultKind::writes_off_page, to, 0, {x, y, x_end, y_end}});

  const CopiedPart part = copied_part(command);
  if (part.empty()) return;
  const size_t width = static_cast<size_t>(part.width);
  const int height = part.height;

  const Pixel* in = &pages.page(from)[index_of(0, part.source_left, part.source_top)];
  size_t in_stride = kPageWidth;
  Pixel* out = &pages.page(to)[index_of(0, part.dest_left, part.dest_top)];
  // A copy within one page whose rectangles overlap moves the picture as it
  // was before the copy: its source is set aside whole before anything is
  // written. Every other copy goes straight from page to page.
  if (from == to && overlaps(part)) {
    // Copied directly, a picture moved down one row would overwrite each source row before it was
    // read. The rows are packed without gaps here, hence the change of stride.
    held_.resize(width * static_cast<size_t>(height));
    for (size_t row = 0; row < static_cast<size_t>(height); ++row)
      std::memcpy(&held_[row * width], in + row * in_stride, width * sizeof(Pixel));
    in = held_.data();
    in_stride = width;
  }

  for (int row = 0; row < height; ++row, in += in_stride, out += kPageWidth) {
    if (!command.see_through) {
      std::memcpy(out, in, width * sizeof(Pixel));
      continue;
    }
    // Every pixel of the row is read and written, a transparent one written
    // back as it was, so that the compiler can blend whole vectors.
    for (size_t column = 0; column < width; ++column)
      out[column] = in[column] == transparent ? out[column] : in[column];
  }
}

bool Interpreter::run_script(std::string_view text) {
  // Both lists keep growing from run to run, so success is judged by whether this run added to
  // them, not by their being empty.
  const size_t errors_before = errors.size(), faults_before = faults.size();
  // A line that fails does not stop the script; the lines after it still run.
  for_each_line(text, [this](std::string_view line, int number) { execute_line(line, number); });
  return errors.size() == errors_before && faults.size() == faults_before;
}

}  // namespace mml
