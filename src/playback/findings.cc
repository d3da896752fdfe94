// findings.cc -- the findings of playing and checking a script, worded in
// korvex-preview's English.
#include "playback/playback.h"

namespace playback {

namespace {

// "BACK.MU", "BACK.MU of line 8" where another G:Mu loads a BACK.MU too,
// "the image of line 8" for a G:Mu without a name, "the empty page 2".
std::string origin_name(const Origin& origin) {
  if (origin.line == 0) return "the empty page " + std::to_string(origin.page);
  if (origin.name.empty()) return "the image of line " + std::to_string(origin.line);
  if (origin.shared) return origin.name + " of line " + std::to_string(origin.line);
  return origin.name;
}

// "(64,39) of BACK.MU instead of (0,0)", naming the second image only when
// it is another one.
std::string shows_instead(const Finding& f) {
  // The pixel found on the page comes first, the one its bare background has there second.
  std::string text = mml::point_text(f.shows.x, f.shows.y) + " of " + origin_name(f.shows) +
                     " instead of " + mml::point_text(f.bare.x, f.bare.y);
  if (!f.same_load) text += " of " + origin_name(f.bare);
  return text;
}

// "1 line", "2 lines".
std::string counted(int count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// For the tail of a cut list: 2 gives "2 more problems", where counted() would give "2 problems".
std::string count_of(int count, const char* one) {
  return std::to_string(count) + " more " + one + (count == 1 ? "" : "s");
}

}  // namespace

Severity severity(FindingKind kind) {
  switch (kind) {
    case FindingKind::passed_over:
      return Severity::warning;
    case FindingKind::unlisted:
    case FindingKind::page_bare:
    case FindingKind::pages_bare:
    case FindingKind::counts:
      return Severity::summary;
    // These kinds leave the switch for the return below it, so a kind that no case names counts as
    // a problem too.
    case FindingKind::unparsed:
    case FindingKind::fault:
    case FindingKind::restore_not_bare:
    case FindingKind::too_much_work:
    case FindingKind::page_not_bare:
      break;
  }
  return Severity::problem;
}

std::string too_much_work_text(int line) {
  // The whole-number division drops any part of a page, so "more than" stays true of the rounded
  // figure.
  return "by line " + std::to_string(line) + " the script asks for more than " +
         std::to_string(kMostWork / kPagePixels) +
         " whole pages' worth of copies, loads and page flips, far more than any animation "
         "needs";
}

// The kind decides which fields of the finding are read, so whoever makes one must fill in those
// its case uses.
std::string finding_text(const Finding& f) {
  const std::string page = std::to_string(f.page);
  switch (f.kind) {
    case FindingKind::unparsed:
      return mml::parse_error_text(f.unparsed) + "; the line is skipped";
    case FindingKind::passed_over:
      return "passed over: not a C:, G:, P: or p: line (a rest before every step needs its P:, "
             "as in P:R8;)";
    case FindingKind::fault: {
      // The pages' words leave the transfer that reaches off a page unnamed.
      const bool off_page = f.fault.kind == mml::FaultKind::reads_off_page ||
                            f.fault.kind == mml::FaultKind::writes_off_page;
      return (off_page ? "the transfer " : "") + mml::fault_text(f.fault);
    }
    case FindingKind::restore_not_bare:
      // One differing pixel stands for them all: x, y is where it lands, from_x, from_y where it
      // was taken on page 2, and writer the line that last wrote there, 0 for none.
      return "this restore does not bring back the background of page " + page + " at " +
             mml::rectangle_text(f.rectangle) + ": " + std::to_string(f.differ) + " of its " +
             std::to_string(f.pixels) + " pixels differ. At " + mml::point_text(f.x, f.y) +
             " it puts back " + shows_instead(f) + ", taken from page 2 at " +
             mml::point_text(f.from_x, f.from_y) + ", which " +
             (f.writer == 0 ? std::string("nothing had written")
                            : "line " + std::to_string(f.writer) + " wrote last");
    case FindingKind::unlisted: {
      std::string text;
      // Two problems and one warning give "2 more problems and 1 more warning are not listed".
      // Only a sum of 1 takes "is", and with both at 0 the text would have no subject.
      if (f.problems > 0) text = count_of(f.problems, "problem");
      if (f.warnings > 0) text += (text.empty() ? "" : " and ") + count_of(f.warnings, "warning");
      return text + (f.problems + f.warnings == 1 ? " is" : " are") + " not listed";
    }
    case FindingKind::too_much_work:
      // Here lines holds the number of the line where the limit was passed, not a count as in the
      // counts case.
      return too_much_work_text(f.lines) + "; it is not checked";
    case FindingKind::page_not_bare: {
      std::string text = "after the last line, page " + page +
                         " does not show its bare background: " + std::to_string(f.differ) +
                         " pixels differ, within " + mml::rectangle_text(f.rectangle) + ". At " +
                         mml::point_text(f.x, f.y) + " it shows " + shows_instead(f);
      // With writer 0 no line is to be named, so the sentence ends at the pixel.
      if (f.writer != 0) text += ", which line " + std::to_string(f.writer) + " wrote last";
      return text;
    }
    case FindingKind::page_bare:
      return "after the last line, page " + page + " shows its bare background";
    case FindingKind::pages_bare:
      return "after the last line, pages 0 and 1 show their bare background";
    case FindingKind::counts:
      // Reads like "12 lines, 5 transfers (1 restore), 3 page flips: clean". Problems alone decide
      // the last word, so a script with only warnings still ends in "clean".
      return counted(f.lines, "line") + ", " + counted(f.transfers, "transfer") + " (" +
             counted(f.restores, "restore") + "), " + counted(f.displays, "page flip") + ": " +
             (f.problems == 0 ? std::string("clean") : "not clean, " + counted(f.problems, "problem"));
  }
  return "";
}

}  // namespace playback
