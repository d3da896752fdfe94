// player.cc -- the page's animation: a script played on the simulated pages
// frame by frame, with the placeholders or the pictures the person chose,
// and the check's findings, for korvex-pages.js.
//
// The frames are those of korvex-preview's GIF: the screen at the start, one
// after every G:Display, and one at the end when the closing section changed
// the screen. Going back replays the script from the start, which the
// interpreter does far faster than a person steps.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/pages.h"
#include "playback/playback.h"

namespace {

struct Player {
  playback::Picture chosen[kPageKinds];  // empty: the placeholder
  playback::Picture placeholder[kPageKinds];
  std::string text;  // the script, as its bytes
  std::vector<std::string_view> lines;
  // Per frame, the script line it shows, which is also how many lines lie
  // behind it: 0 for the screen before the first line.
  std::vector<int> frame_lines;

  mml::Interpreter run;
  size_t lines_done = 0;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(kPagePixels * 4);
  std::string findings;  // the last check's, as JSON
  // Every transfer of the script, in script order, kTransferFields numbers
  // each: what the page draws over the animation and the piece page.
  std::vector<int32_t> transfers;
};

// frame (the one the transfer's G:Display ends), line, source page, x1, y1,
// x2, y2, destination page, x, y, see-through (1) or plain (0): named for
// the page by player_transfer_fields().
constexpr const char* kTransferFieldNames = "frame line from x1 y1 x2 y2 to x y see-through";
constexpr size_t kTransferFields = 11;

Player player;

const playback::Picture& picture_for(int page) {
  const PageKind kind = kind_of_page(page);
  if (!player.chosen[kind].empty()) return player.chosen[kind];
  if (player.placeholder[kind].empty())
    player.placeholder[kind] =
        kind == kBackground ? playback::placeholder_background() : playback::placeholder_pieces();
  return player.placeholder[kind];
}

// Back to the pages before the first line, every G:Mu loading its picture.
void rewind() {
  player.run = mml::Interpreter();
  player.run.transparent = playback::kSeeThroughPixel;
  player.run.load_image = [](mml::Interpreter& self, int page, std::string_view, int) {
    const playback::Picture& picture = picture_for(page);
    std::copy(picture.begin(), picture.end(), self.pages.page(page).begin());
  };
  player.lines_done = 0;
}

// The screen pixels of `shown` as RGBA bytes into player.rgba; a
// see-through pixel shows black, as in the GIF.
const uint8_t* to_rgba(std::span<const mml::Pixel> shown) {
  for (size_t n = 0; n < kPagePixels; ++n) {
    const mml::Pixel pixel = shown[n] > 0xFFFFFF ? 0 : shown[n];
    uint8_t* p = &player.rgba[4 * n];
    p[0] = static_cast<uint8_t>(pixel >> 16);
    p[1] = static_cast<uint8_t>(pixel >> 8);
    p[2] = static_cast<uint8_t>(pixel);
    p[3] = 255;
  }
  return player.rgba.data();
}

void play_to(size_t lines_done) {
  if (lines_done < player.lines_done) rewind();
  while (player.lines_done < lines_done) {
    const size_t n = player.lines_done++;
    player.run.execute_line(player.lines[n], static_cast<int>(n + 1));
  }
}

// --- The findings as JSON ------------------------------------------------------

const char* kind_name(playback::FindingKind kind) {
  using K = playback::FindingKind;
  switch (kind) {
    case K::unparsed: return "unparsed";
    case K::passed_over: return "passed-over";
    case K::fault: return "fault";
    case K::restore_not_bare: return "restore-not-bare";
    case K::unlisted: return "unlisted";
    case K::too_much_work: return "too-much-work";
    case K::page_not_bare: return "page-not-bare";
    case K::page_bare: return "page-bare";
    case K::pages_bare: return "pages-bare";
    case K::counts: return "counts";
  }
  return "";
}

const char* severity_name(playback::Severity severity) {
  switch (severity) {
    case playback::Severity::problem: return "problem";
    case playback::Severity::warning: return "warning";
    case playback::Severity::summary: return "summary";
  }
  return "";
}

const char* reason_name(mml::ParseReason reason) {
  using R = mml::ParseReason;
  switch (reason) {
    case R::none: return "none";
    case R::not_a_script_line: return "not-a-script-line";
    case R::unknown_command: return "unknown-command";
    case R::no_argument_list: return "no-argument-list";
    case R::no_closing: return "no-closing";
    case R::argument_count: return "argument-count";
    case R::not_a_number: return "not-a-number";
    case R::out_of_range: return "out-of-range";
    case R::ninth_argument: return "ninth-argument";
    case R::no_source_page: return "no-source-page";
    case R::no_destination_page: return "no-destination-page";
    case R::display_page: return "display-page";
    case R::active_page: return "active-page";
    case R::graphic_switch: return "graphic-switch";
  }
  return "";
}

const char* fault_name(mml::FaultKind kind) {
  using F = mml::FaultKind;
  switch (kind) {
    case F::not_displayable: return "not-displayable";
    case F::no_page: return "no-page";
    case F::no_pages: return "no-pages";
    case F::empty_rectangle: return "empty-rectangle";
    case F::reads_off_page: return "reads-off-page";
    case F::writes_off_page: return "writes-off-page";
  }
  return "";
}

// One JSON object written field by field; names and texts are ASCII, and
// the script's bytes go as arrays of numbers, so nothing needs escaping.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  void text(const char* name, const char* value) {
    key(name);
    out_ += '"';
    out_ += value;
    out_ += '"';
  }
  void number(const char* name, long value) {
    key(name);
    out_ += std::to_string(value);
  }
  void flag(const char* name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void bytes(const char* name, std::string_view value) {
    key(name);
    out_ += '[';
    for (size_t n = 0; n < value.size(); ++n) {
      if (n > 0) out_ += ',';
      out_ += std::to_string(static_cast<unsigned char>(value[n]));
    }
    out_ += ']';
  }
  void rectangle(const char* name, const mml::Rectangle& r) {
    key(name);
    out_ += '[' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
            std::to_string(r.right) + ',' + std::to_string(r.bottom) + ']';
  }
  // A field whose value is an object; its fields go to the object returned.
  std::string& object(const char* name) {
    key(name);
    return out_;
  }

 private:
  void key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

void origin_json(std::string& out, const playback::Origin& origin) {
  JsonObject o(out);
  o.number("x", origin.x);
  o.number("y", origin.y);
  o.number("line", origin.line);
  o.number("page", origin.page);
  o.bytes("name", origin.name);
  o.flag("shared", origin.shared);
}

// The findings as a JSON array, one object each: its "kind", "severity"
// ("problem", "warning" or "summary") and "line" (0: the whole script),
// then the fields of its kind as playback::Finding names them, in camel
// case; image names, commands and arguments as written are arrays of the
// script's bytes. For instance
//   {"kind":"fault","severity":"problem","line":27,"reason":"writes-off-page",
//    "page":2,"to":0,"rectangle":[632,398,951,597]}
std::string findings_json(const std::vector<playback::Finding>& findings) {
  using K = playback::FindingKind;
  std::string out = "[";
  for (const playback::Finding& f : findings) {
    if (out.size() > 1) out += ',';
    JsonObject o(out);
    o.text("kind", kind_name(f.kind));
    o.text("severity", severity_name(playback::severity(f.kind)));
    o.number("line", f.line);
    switch (f.kind) {
      case K::unparsed:
        o.text("reason", reason_name(f.unparsed.reason));
        o.bytes("command", f.unparsed.command);
        o.bytes("field", f.unparsed.field);
        o.number("argument", f.unparsed.argument);
        o.number("value", f.unparsed.value);
        o.number("count", f.unparsed.count);
        o.number("least", f.unparsed.least);
        o.number("most", f.unparsed.most);
        break;
      case K::passed_over:
      case K::pages_bare:
        break;
      case K::fault:
        o.text("reason", fault_name(f.fault.kind));
        o.number("page", f.fault.page);
        o.number("to", f.fault.to);
        o.rectangle("rectangle", f.fault.rectangle);
        break;
      case K::restore_not_bare:
      case K::page_not_bare:
        o.number("page", f.page);
        o.rectangle("rectangle", f.rectangle);
        o.number("differ", f.differ);
        if (f.kind == K::restore_not_bare) o.number("pixels", f.pixels);
        o.number("x", f.x);
        o.number("y", f.y);
        origin_json(o.object("shows"), f.shows);
        origin_json(o.object("bare"), f.bare);
        o.flag("sameLoad", f.same_load);
        if (f.kind == K::restore_not_bare) {
          o.number("fromX", f.from_x);
          o.number("fromY", f.from_y);
        }
        o.number("writer", f.writer);
        break;
      case K::page_bare:
        o.number("page", f.page);
        break;
      case K::unlisted:
        o.number("problems", f.problems);
        o.number("warnings", f.warnings);
        break;
      case K::too_much_work:
        o.number("lines", f.lines);
        o.number("most", f.most);
        break;
      case K::counts:
        o.number("lines", f.lines);
        o.number("transfers", f.transfers);
        o.number("restores", f.restores);
        o.number("displays", f.displays);
        o.number("problems", f.problems);
        break;
    }
  }
  return out + "]";
}

}  // namespace

extern "C" {

// Memory for the page to put a script or a picture into; freed with free().
EMSCRIPTEN_KEEPALIVE uint8_t* player_memory(int size) {
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(size, 1))));
}

// The picture for the images loaded into pages 0 and 1 (kind 0) or page 2
// (kind 1): 640 x 400 RGBA bytes as a browser decodes a PNG, alpha 0
// see-through, every other pixel its colour whatever its alpha, as
// korvex-preview reads a PNG; null goes back to the placeholder. Takes
// effect at the next player_load.
EMSCRIPTEN_KEEPALIVE void player_set_picture(int kind, const uint8_t* rgba) {
  playback::Picture& picture = player.chosen[kind == kPieces ? kPieces : kBackground];
  picture = rgba == nullptr ? playback::Picture() : playback::picture_from_rgba(rgba);
}

// Takes a script (its bytes as korvex wrote them) and finds its frames;
// returns how many there are.
EMSCRIPTEN_KEEPALIVE int player_load(const char* script, int length) {
  player.text.assign(script, static_cast<size_t>(length));
  player.lines.clear();
  mml::for_each_line(player.text,
                     [](std::string_view line, int) { player.lines.push_back(line); });

  player.frame_lines.assign(1, 0);
  player.transfers.clear();
  for (size_t n = 0; n < player.lines.size(); ++n) {
    const mml::Parsed parsed = mml::parse_line(player.lines[n]);
    if (!parsed.ok() || parsed.command.op != mml::Op::transfer) continue;
    // The frame is filled in below, once the displays are counted.
    player.transfers.push_back(static_cast<int32_t>(n + 1));
    player.transfers.push_back(static_cast<int32_t>(n + 1));
    for (const int arg : parsed.command.args) player.transfers.push_back(arg);
    player.transfers.push_back(parsed.command.see_through ? 1 : 0);
  }
  rewind();
  std::vector<mml::Pixel> last_shown(player.run.pages.page(0).begin(),
                                     player.run.pages.page(0).end());
  player.run.on_display = [&last_shown](const mml::Interpreter& self, int line) {
    player.frame_lines.push_back(line);
    const std::span<const mml::Pixel> shown = self.pages.page(self.displayed);
    last_shown.assign(shown.begin(), shown.end());
  };
  play_to(player.lines.size());
  player.run.on_display = nullptr;
  // The closing section puts back the background on the displayed page
  // without a G:Display; the screen shows that too.
  const std::span<const mml::Pixel> shown = player.run.pages.page(player.run.displayed);
  if (!std::equal(shown.begin(), shown.end(), last_shown.begin()))
    player.frame_lines.push_back(static_cast<int>(player.lines.size()));
  // A transfer belongs to the first frame whose line is at or after it:
  // the G:Display that shows what it drew.
  for (size_t at = 0; at < player.transfers.size(); at += kTransferFields) {
    const int line = player.transfers[at + 1];
    const auto frame = std::lower_bound(player.frame_lines.begin(), player.frame_lines.end(), line);
    player.transfers[at] = static_cast<int32_t>(
        std::min<ptrdiff_t>(frame - player.frame_lines.begin(),
                            static_cast<ptrdiff_t>(player.frame_lines.size()) - 1));
  }
  return static_cast<int>(player.frame_lines.size());
}

// The script line that frame `frame` shows, 0 for the screen before the first.
EMSCRIPTEN_KEEPALIVE int player_frame_line(int frame) {
  if (frame < 0 || static_cast<size_t>(frame) >= player.frame_lines.size()) return -1;
  return player.frame_lines[static_cast<size_t>(frame)];
}

// The screen at frame `frame`, 640 x 400 RGBA bytes; a see-through pixel
// that reaches the screen shows black, as in the GIF.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_show(int frame) {
  if (player.frame_lines.empty()) return nullptr;
  const size_t at =
      std::min(static_cast<size_t>(std::max(frame, 0)), player.frame_lines.size() - 1);
  play_to(static_cast<size_t>(player.frame_lines[at]));
  return to_rgba(player.run.pages.page(player.run.displayed));
}

// The transfers of the loaded script: player_transfer_count() of them,
// kTransferFields int32 numbers each (see Player::transfers).
EMSCRIPTEN_KEEPALIVE int player_transfer_count() {
  return static_cast<int>(player.transfers.size() / kTransferFields);
}
EMSCRIPTEN_KEEPALIVE const int32_t* player_transfers() { return player.transfers.data(); }
// The names of a transfer's numbers, in their order, apart by blanks.
EMSCRIPTEN_KEEPALIVE const char* player_transfer_fields() { return kTransferFieldNames; }

// The picture that a G:Mu puts on page 0 and 1 (kind 0) or page 2 (kind 1),
// chosen or placeholder, as 640 x 400 RGBA bytes; see-through pixels black.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_picture(int kind) {
  return to_rgba(picture_for(kind == kPieces ? kPiecePage : 0));
}

// The findings of korvex-preview's check of the loaded script as a JSON
// array of records, which the page words in its language: the first
// hundred notes, how many more there are, and the closing words (see
// findings_json).
EMSCRIPTEN_KEEPALIVE const char* player_check() {
  const playback::CheckResult result = playback::check_script(player.text);
  std::vector<playback::Finding> findings = result.played.notes.kept();
  if (const std::optional<playback::Finding> unlisted = result.played.notes.unlisted())
    findings.push_back(*unlisted);
  for (playback::Finding& line : playback::check_summary(result))
    findings.push_back(std::move(line));
  player.findings = findings_json(findings);
  return player.findings.c_str();
}

}  // extern "C"
