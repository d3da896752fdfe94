// pages.h -- the three graphic pages a script draws on, simulated, and an
// interpreter of the script lines that shape them.
//
// The player that runs korvex's scripts is out of reach here, so this is the
// model the tool's scripts are checked against: three 640 x 400 pages, the
// transfers between them, the displayed and the active page. It asks nothing
// of the bytes it is given: every line is either understood, passed over or
// reported, and a transfer that strays off a page is reported and clipped,
// never carried out beyond the page.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/page.h"

namespace mml {

// A pixel is whatever value the caller puts there; the pages never read
// meaning into it except for the transparent value of a see-through transfer.
using Pixel = uint32_t;

// The three pages, each row-major, X fastest.
class Pages {
 public:
  Pages();  // every pixel 0

  // The pixels of page n (0 to 2), kPageWidth * kPageHeight of them.
  std::span<Pixel> page(int n);
  std::span<const Pixel> page(int n) const;

  // One pixel; page, x and y must lie within the pages.
  Pixel at(int page, int x, int y) const;
  void set(int page, int x, int y, Pixel value);

  void fill(int page, Pixel value);

 private:
  std::vector<Pixel> pixels_;
};

// What one script line asks for.
enum class Op {
  pass,            // comment, music line or blank line: shapes nothing
  transfer,        // G:Transfer, plain or see-through
  display,         // G:Display
  active,          // G:Active
  mu,              // G:Mu
  graphic_switch,  // G:Graphic-switch(1), the second line of a filler pair
};

struct Command {
  Op op = Op::pass;
  // Transfer: source page, x1, y1, x2, y2, destination page, x, y.
  // Display, Active: the page in args[0]. Graphic-switch: its 1 in args[0].
  int args[8] = {};
  bool see_through = false;  // transfer with the ninth argument 64
  std::string name;          // Mu: the image name, exactly as written
};

// Why a line is not one the pages understand.
enum class ParseReason {
  none,                 // it parsed
  not_a_script_line,    // it begins with neither C:, G:, P: nor p:
  unknown_command,      // G:`command` is no command of the pages
  no_argument_list,     // G:`command` has no "(" before any ";"
  no_closing,           // G:`command` does not end with ");"
  argument_count,       // `count` arguments where `least` to `most` are taken
  not_a_number,         // argument `argument`, `field` as written, is no number
  out_of_range,         // argument `argument`, `field` as written, is beyond 16 bits
  ninth_argument,       // G:Transfer's ninth argument is `value`, not 64
  no_source_page,       // G:Transfer reads from page `value`, which does not exist
  no_destination_page,  // G:Transfer writes to page `value`, which does not exist
  display_page,         // G:Display(`value`) of a page other than 0 and 1
  active_page,          // G:Active(`value`) of a page that does not exist
  graphic_switch,       // G:Graphic-switch(`value`) other than 1
};

// Why a line does not parse, with what each reason names; the fields a
// reason does not name stay empty or 0.
struct ParseError {
  ParseReason reason = ParseReason::none;
  std::string command;  // the name after "G:", as the line writes it
  std::string field;    // the argument as written
  int argument = 0;     // which argument, from 1
  int value = 0;        // the number at fault
  int count = 0, least = 0, most = 0;  // arguments given, and the fewest and most taken
};

// "G:Display takes 1 argument, not 2": the reason in plain words.
std::string parse_error_text(const ParseError& error);

// A parsed line: the command, or why the line is not one.
struct Parsed {
  Command command;
  ParseError error;  // reason none when the line parsed
  bool ok() const { return error.reason == ParseReason::none; }
  // The line begins with neither C:, G:, P: nor p: (a per-step command typed
  // without its "P:", say): an error whose line shapes nothing on the pages.
  bool unknown_kind() const { return error.reason == ParseReason::not_a_script_line; }
};

// Parses one line, without its line end; a trailing CR is dropped. Lines
// beginning with "C:", "P:" or "p:", and blank lines, are passed over. A
// "G:" line must be a known command with its exact number of plain decimal
// arguments (16-bit values, page numbers that exist), closed by ");".
Parsed parse_line(std::string_view line);

// Calls `each(line, number)` for every line of a script, CR LF or LF, without
// its LF, numbering from 1; a Ctrl-Z ends the text, and a last line without a
// line end still counts.
void for_each_line(std::string_view text,
                   const std::function<void(std::string_view line, int number)>& each);

// The part of a transfer whose source and destination both lie on their
// pages: the only pixels it moves. Empty (width or height 0) when nothing
// moves, for a transfer with an empty rectangle too.
struct CopiedPart {
  int source_left = 0, source_top = 0;  // on the source page
  int dest_left = 0, dest_top = 0;      // on the destination page
  int width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};
CopiedPart copied_part(const Command& transfer);

// Corners of a rectangle, inclusive.
struct Rectangle {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// "(x,y)", the way every message names a point.
std::string point_text(int x, int y);

// "(x1,y1)-(x2,y2)", the way every message names a rectangle.
std::string rectangle_text(int x1, int y1, int x2, int y2);
std::string rectangle_text(const Rectangle& r);

// What went wrong when a command was carried out.
enum class FaultKind {
  not_displayable,  // G:Display of `page`, which is not 0 or 1
  no_page,          // G:Active of `page`, which does not exist
  no_pages,         // a transfer from `page` to `to`, which do not both exist
  empty_rectangle,  // a transfer whose `rectangle` of `page` has an edge beyond the opposite one
  reads_off_page,   // a transfer's source `rectangle` reaches outside `page`
  writes_off_page,  // a transfer's destination `rectangle` reaches outside `page`
};

// Something that went wrong at a line of a script.
struct Fault {
  int line = 0;  // 1-based; 0 for a command executed outside a script
  FaultKind kind = FaultKind::no_page;
  int page = 0;
  int to = 0;  // no_pages: the destination page
  Rectangle rectangle;
};

// "reads outside page 2: (632,0)-(647,3)": the fault in plain words, which
// do not name the transfer itself.
std::string fault_text(const Fault& fault);

// A line that did not parse.
struct Unparsed {
  int line = 0;
  ParseError error;
};

class Interpreter {
 public:
  Pages pages;
  int displayed = 0;         // the page on screen; a script's prologue sets it
  int active = 0;            // the page that G:Mu loads into
  Pixel transparent = 0;     // not drawn by a see-through transfer

  // G:Mu: loads the named image into `page` of `self.pages`. Unset: the
  // page stays as it is.
  std::function<void(Interpreter& self, int page, std::string_view name, int line)> load_image;
  // Called after every G:Display, when `displayed` already names the new page.
  std::function<void(const Interpreter& self, int line)> on_display;

  std::vector<Unparsed> errors;  // lines that did not parse; they were skipped
  std::vector<Fault> faults;      // commands that reached outside a page

  // Parses and executes one line; false when it did not parse (the error is
  // then recorded and nothing changes).
  bool execute_line(std::string_view line, int line_number);

  // Executes one parsed command as line `line_number`.
  void execute(const Command& command, int line_number);

  // Executes a script line by line, CR LF or LF, numbering lines from 1; a
  // Ctrl-Z ends the text. True when no line failed to parse and no command
  // faulted, counting only this call.
  bool run_script(std::string_view text);

 private:
  void transfer(const Command& command, int line_number);
  std::vector<Pixel> held_;  // an overlapping copy's source, set aside before it is written
};

}  // namespace mml
