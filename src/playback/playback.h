// playback.h -- a script played on the simulated pages with the pictures of
// its images, and the check of what it leaves on the screen: what both
// korvex-preview and the page's player show.
//
// The pages and the meaning of every line come from the one interpreter in
// src/pages; this library adds the pictures (placeholders, or colours the
// caller decoded), the notes on lines that cannot be played and the check;
// frames.h, the frames kept for the page's player. It reads no file and needs nothing beyond the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/pages.h"

namespace playback {

// --- Pictures -----------------------------------------------------------------

// A picture for one page, row-major, X fastest: 0x00RRGGBB colours, and
// kSeeThroughPixel where a see-through transfer leaves the page as it is.
using Picture = std::vector<mml::Pixel>;
constexpr mml::Pixel kSeeThroughPixel = 0xFF000000;  // no colour has these bits

constexpr mml::Pixel rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<mml::Pixel>((r << 16) | (g << 8) | b);
}

// A picture from 640 x 400 RGBA bytes: a pixel of alpha 0 becomes
// kSeeThroughPixel, every other keeps its colour whatever its alpha.
Picture picture_from_rgba(const uint8_t* rgba);

// The stand-in for a background nobody gave: an 8-pixel two-tone checker
// with a stronger line every 80 pixels, so that a part of the background put
// back in the wrong place shows. It has no see-through pixel.
Picture placeholder_background();

// The stand-in for a piece page: every 40 x 80 block its own colour (hue
// along X, brightness down Y), each 8 x 8 cell of it a lighter or darker
// tone, so each piece and each part of one looks different; small 2 x 2
// holes of kSeeThroughPixel every 16 pixels show the see-through
// draw at work.
Picture placeholder_pieces();

// --- A PNG before it is decoded -------------------------------------------------

// The bytes of the rows of a PNG's image as its data holds them before they
// are compressed, each row with its filter byte, over the seven passes of an
// interlaced one; 0 for a header that makes no sense.
std::uint64_t png_raw_image_bytes(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                                  bool interlaced);

// The bytes the compressed data of a PNG (its IDAT chunks, the whole file
// in `png`) inflates to, counted up to a little past `most`: the count
// stops at the end of the data, at the first fault in it, or once it passes
// `most`, so a file of a few megabytes is measured in milliseconds whatever
// its data stands for.
std::uint64_t png_data_bytes(std::string_view png, std::uint64_t most);

// Whether a PNG's compressed data inflates to no more than twice the rows
// of its image (which its header says). A decoder inflates all the data
// there is, so a small file whose data runs on for gigabytes of zeros past
// the image would keep it busy for seconds; such a file is refused before
// it is decoded, by korvex-preview and by the page alike. A file that is
// not a sound PNG passes, for the decoder to say what is wrong with it.
bool png_data_fits_image(std::string_view png);

// Why a PNG whose data does not fit is refused.
constexpr std::string_view kPngDataRunsOn = "its compressed data runs on far past the image";

// --- Findings -----------------------------------------------------------------
//
// What playing and checking a script find, as records: korvex-preview words
// them in English with finding_text(), the page in its own language from the
// same numbers and names.

// What a finding is about.
enum class FindingKind {
  unparsed,          // a line that does not parse and is skipped: `unparsed` says why
  passed_over,       // a line that is no C:, G:, P: or p: line, passed over
  fault,             // a command the pages carried out only in part, or not: `fault`
  restore_not_bare,  // a restore after which its rectangle is not the bare background
  unlisted,          // `problems` and `warnings` more, counted but not kept
  too_much_work,     // by line `lines` the script asks for more than `most` pages' worth of work
  page_not_bare,     // after the last line, `page` does not show its bare background
  page_bare,         // after the last line, `page` shows its bare background
  pages_bare,        // after the last line, pages 0 and 1 show their bare background
  counts,            // the lines, transfers, restores and page flips, and the problems
};

// A problem leaves a mark on the screen or the check unfinished; a warning is
// said but leaves no mark; a summary is the closing words.
enum class Severity { problem, warning, summary };
Severity severity(FindingKind kind);

// The place on a picture that a pixel of the check shows.
struct Origin {
  int x = 0, y = 0;     // on the picture
  int line = 0;         // the G:Mu that loaded it; 0: the page as it was before any image
  int page = 0;         // the page it was loaded into
  std::string name;     // the image's name, the script's bytes; may be empty
  bool shared = false;  // another G:Mu loads an image of the same name
};

// One finding, with the numbers and names its kind needs; the fields that its
// kind does not name stay 0 or empty.
struct Finding {
  FindingKind kind = FindingKind::unparsed;
  int line = 0;              // of the script, from 1; 0: about the whole script
  mml::ParseError unparsed;  // unparsed
  mml::Fault fault;          // fault
  // restore_not_bare, page_not_bare, page_bare: page 0 or 1.
  int page = 0;
  // restore_not_bare: the rectangle it wrote; page_not_bare: the one within
  // which every difference lies.
  mml::Rectangle rectangle;
  long differ = 0;  // restore_not_bare, page_not_bare: the pixels that are not the background
  long pixels = 0;  // restore_not_bare: the pixels it wrote
  // restore_not_bare, page_not_bare: the first pixel that differs, in
  // reading order; what it shows, and what the bare background has there
  // (same_load: both from one image loaded, or from one empty page).
  int x = 0, y = 0;
  Origin shows, bare;
  bool same_load = false;
  int from_x = 0, from_y = 0;  // restore_not_bare: where on page 2 that pixel came from
  // restore_not_bare: the line that last wrote that place of page 2;
  // page_not_bare: the line that last wrote the pixel; 0: none.
  int writer = 0;
  int lines = 0, transfers = 0, restores = 0, displays = 0;  // counts; lines: too_much_work
  int problems = 0, warnings = 0;                            // counts (problems), unlisted
  int most = 0;  // too_much_work: kMostWork in whole pages
};

// The finding in korvex-preview's English: what follows "SCRIPT:LINE: " and,
// for a warning, "warning: ".
std::string finding_text(const Finding& finding);

// --- Playing a script ---------------------------------------------------------

// Why `text` cannot be a script: it holds NUL bytes, or no graphics line
// (one beginning with G:) at all; none when it can.
enum class NotAScript { none, nul_bytes, no_graphics };
NotAScript not_a_script(std::string_view text);
// The same in korvex-preview's English; empty when it can be a script.
std::string why_not_a_script(std::string_view text);

// The notes on a script kept in full, in line order: the first hundred,
// which show what is wrong as well as a million would; the rest are counted.
constexpr size_t kNotesKept = 100;

// Notes in line order, the first kNotesKept of them kept and the others
// counted, so that a script of a million broken lines takes no more memory
// for them than one of a hundred.
class Notes {
 public:
  // Keeps the note while fewer than kNotesKept are kept, else counts it.
  void add(Finding note);
  // Whether the next note would be kept: a caller need not make one that
  // would only be counted.
  bool keeps_more() const { return kept_.size() < kNotesKept; }
  // Counts a note without its words, once keeps_more() is false.
  void count(bool warning) { warning ? ++warnings_ : ++problems_; }
  // Takes in `other`, whose notes lie in line order too: the first
  // kNotesKept of both together are kept, a note of this list first where
  // two are on the same line.
  void merge(const Notes& other);

  const std::vector<Finding>& kept() const { return kept_; }
  int problems() const { return problems_; }  // kept or not
  int warnings() const { return warnings_; }
  // The problems and warnings not kept ("1234 more problems and 5 more
  // warnings are not listed"), or none when every note is kept.
  std::optional<Finding> unlisted() const;

 private:
  std::vector<Finding> kept_;
  int problems_ = 0, warnings_ = 0;
};

// The most work a script may ask for, in pixels: each transfer counts the
// pixels it copies, and each G:Mu and G:Display a whole page, which is loaded
// or looked at whole. 16384 pages' worth: some eight times the largest scene
// korvex writes (a piece of a whole page over 500 points: a restore, a save,
// a draw and a flip a step, some 2000 pages), and a few seconds of playing.
// A script that asks for more is stopped at the line that passes it, so that
// every script within the size limit finishes in seconds.
constexpr std::uint64_t kMostWork = std::uint64_t{16384} * kPagePixels;

// What playing a script through showed.
struct Played {
  int lines = 0;  // played, up to the line where playing stopped
  int transfers = 0;
  int displays = 0;
  Notes notes;
  int problems() const { return notes.problems(); }
  // The line at which playing stopped, having asked for more than kMostWork
  // (too_much_work) or because the caller's stop said so; 0 when every line
  // was played.
  int stopped_at = 0;
  bool too_much_work = false;
};

// Why a script stopped for asking too much work at line `line`: "by line
// 4903 the script asks for more than ...".
std::string too_much_work_text(int line);

// Called as a script plays: around every transfer that parsed, with the
// pages as they are before or after it, and after every line, to ask whether
// to stop there.
struct PlayHooks {
  std::function<void(const mml::Interpreter& run, const mml::Command& transfer, int line)> before;
  std::function<void(const mml::Interpreter& run, const mml::Command& transfer, int line)> after;
  std::function<bool()> stop;  // true: play no further line
};

// Plays `text` line by line on `run`. A line that does not parse is skipped
// and noted as a problem, except one of an unknown kind (a per-step command
// typed without "P:"), which shapes nothing and is only a warning; every
// fault of the interpreter (a transfer reaching off a page) is a problem,
// and is taken out of run.faults once noted. Stops after the line at which
// the work passes kMostWork or hooks.stop says so.
Played play(std::string_view text, mml::Interpreter& run, const PlayHooks& hooks = {});

// A script played a line at a time, as play() plays it, for a caller that
// plays it in steps (the page, between which it stays responsive).
class Playing {
 public:
  Playing(mml::Interpreter& run, PlayHooks hooks) : run_(run), hooks_(std::move(hooks)) {}
  // Plays line `number` (from 1, in order), `line` without its line end;
  // true while further lines may be played, false once playing has stopped
  // (at this line or before, which then plays nothing).
  bool line(std::string_view line, int number);
  const Played& played() const { return played_; }
  Played take() { return std::move(played_); }

 private:
  mml::Interpreter& run_;
  const PlayHooks hooks_;
  Played played_;
  std::uint64_t work_ = 0;  // the pixels' worth of work so far, against kMostWork
};

// Calls `load` for every G:Mu that playing `text` carries out, in the order
// play() meets them, with the page each loads into: only the lines that
// choose the page and load an image are played, so that it takes no time
// however much the script copies, and it never stops early.
void for_each_load(std::string_view text,
                   const std::function<void(int page, std::string_view name, int line)>& load);

// --- The check ----------------------------------------------------------------

struct CheckResult {
  Played played;  // its notes include the restores that fail
  int restores = 0;
  // Pages 0 and 1 after the last line: none when the page shows its bare
  // background, otherwise what differs (a page_not_bare finding).
  std::optional<Finding> not_bare[kShownPages];
  int problems() const {
    return played.problems() + not_bare[0].has_value() + not_bare[1].has_value();
  }
  // Whether the check was played to the end, not stopped for too much work.
  bool complete() const { return !played.too_much_work; }
  bool clean() const { return problems() == 0; }
};

// Checks a script: every transfer that reads or writes outside a page, every
// restore (a plain transfer from page 2 onto page 0 or 1) after which the
// rectangle it wrote does not show the bare background of its page, and
// whether pages 0 and 1 show their bare background after the last line.
//
// The images are not read: each load fills its page with pixels that say
// which image and which place they come from, so a wrong part of the
// background put back is found even where real pictures would hide it. The
// bare background of page 0 or 1 is what it holds just before the first
// transfer from page 2 onto it (a G:Mu into it starts that again).
CheckResult check_script(std::string_view text);

// The check's closing words about the whole script, after its notes (and
// the count of those not listed): whether pages 0 and 1 end on their bare
// background (a problem where one does not) and the count of lines,
// transfers and problems. For a check stopped for too much work, only why.
std::vector<Finding> check_summary(const CheckResult& result);

}  // namespace playback
