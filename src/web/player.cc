// player.cc -- the page's animation: a script played on the simulated pages
// frame by frame, with the placeholders or the pictures the person chose,
// and the check's findings, for korvex-pages.js.
//
// The frames are those of korvex-preview's GIF (playback/frames.h): found
// from the lines, each shown by playing from the nearest kept state, and a
// new script after an edit keeps what its unchanged first lines played.
// The animation exported as a GIF is korvex-preview's too: src/playback's
// film and GIF writer, played in steps between which the page stays
// responsive.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/pages.h"
#include "playback/film.h"
#include "playback/frames.h"
#include "playback/playback.h"

namespace {

const playback::Picture& picture_for(int page);

struct Player {
  playback::Picture chosen[kPageKinds];  // empty: the placeholder
  playback::Picture placeholder[kPageKinds];
  std::string text;  // the script, as its bytes
  // Every G:Mu loads its picture.
  playback::Frames frames{[](mml::Interpreter& run, int page) {
                            const playback::Picture& picture = picture_for(page);
                            std::copy(picture.begin(), picture.end(), run.pages.page(page).begin());
                          },
                          playback::kSeeThroughPixel};
  std::vector<int32_t> frame_lines;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(kPagePixels * 4);
  std::vector<mml::Pixel> landed;
  std::string findings;  // the last check's, as JSON
};

// frame (the one the transfer's G:Display ends), line, source page, x1, y1,
// x2, y2, destination page, x, y, see-through (1) or plain (0): named for
// the page by player_transfer_fields().
constexpr const char* kTransferFieldNames = "frame line from x1 y1 x2 y2 to x y see-through";
static_assert(playback::Frames::kTransferFields == 11);

Player player;

const playback::Picture& picture_for(int page) {
  const PageKind kind = kind_of_page(page);
  if (!player.chosen[kind].empty()) return player.chosen[kind];
  if (player.placeholder[kind].empty())
    player.placeholder[kind] =
        kind == kBackground ? playback::placeholder_background() : playback::placeholder_pieces();
  return player.placeholder[kind];
}

// The screen pixels of `shown` as RGBA bytes into player.rgba; a
// see-through pixel shows black, as in the GIF. Whole words at a time,
// which the compiler turns into vector instructions.
const uint8_t* to_rgba(std::span<const mml::Pixel> shown) {
  uint8_t* out = player.rgba.data();
  for (size_t n = 0; n < kPagePixels; ++n) {
    const mml::Pixel pixel = shown[n] > 0xFFFFFF ? 0 : shown[n];
    // R, G, B and an opaque alpha, in memory order on a little-endian
    // machine, as WebAssembly is.
    const uint32_t word = 0xFF000000u | ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
    std::memcpy(out + 4 * n, &word, 4);
  }
  return player.rgba.data();
}

// `pixels` scaled down `scale` times each way into player.rgba, each pixel
// the mean of its scale x scale: colours where `empty` says a pixel holds
// one, and the share of those as alpha.
template <typename Empty>
const uint8_t* scaled_rgba(std::span<const mml::Pixel> pixels, int scale, Empty empty) {
  const int width = kPageWidth / scale, height = kPageHeight / scale;
  uint8_t* out = player.rgba.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, out += 4) {
      unsigned sum[3] = {}, count = 0;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          const mml::Pixel pixel = pixels[static_cast<size_t>(y * scale + dy) * kPageWidth +
                                          static_cast<size_t>(x * scale + dx)];
          if (empty(pixel)) continue;
          const mml::Pixel colour = pixel > 0xFFFFFF ? 0 : pixel;
          sum[0] += (colour >> 16) & 0xFF;
          sum[1] += (colour >> 8) & 0xFF;
          sum[2] += colour & 0xFF;
          ++count;
        }
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(count == 0 ? 0 : sum[c] / count);
      out[3] = static_cast<uint8_t>(count * 255 / static_cast<unsigned>(scale * scale));
    }
  return player.rgba.data();
}

int clamped_scale(int scale) { return std::clamp(scale, 1, 16); }

size_t clamped_frame(int frame) {
  return std::min(static_cast<size_t>(std::max(frame, 0)), player.frames.frame_count() - 1);
}

void take_frame_lines() {
  player.frame_lines.assign(player.frames.frame_lines().begin(), player.frames.frame_lines().end());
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

// Of a text quoted from the script, the page is handed at most this many
// bytes: a line may be 32 MiB long, and a finding that quoted all of it as
// numbers would take the page seconds and hundreds of megabytes to take in
// and lay out. The cut falls between characters: a cp932 lead byte is
// never the last one kept.
constexpr size_t kQuotedMost = 256;

bool cp932_lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// How many of `value`'s bytes are quoted: all of a short one, else its
// characters within kQuotedMost.
size_t quoted_size(std::string_view value) {
  if (value.size() <= kQuotedMost) return value.size();
  size_t n = 0;
  while (n < kQuotedMost) {
    const size_t next = n + (cp932_lead(static_cast<unsigned char>(value[n])) ? 2 : 1);
    if (next > kQuotedMost) break;
    n = next;
  }
  return n;
}

// One JSON object written field by field; names and texts are ASCII, and
// the script's bytes go as arrays of numbers, so nothing needs escaping. A
// text cut (quoted_size) ends with -1 in place of the bytes left out.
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
    const size_t quoted = quoted_size(value);
    for (size_t n = 0; n < quoted; ++n) {
      if (n > 0) out_ += ',';
      out_ += std::to_string(static_cast<unsigned char>(value[n]));
    }
    if (quoted < value.size()) out_ += quoted > 0 ? ",-1" : "-1";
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
// script's bytes, a long one cut (JsonObject). For instance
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

// --- The export -----------------------------------------------------------------

// A GIF of a script being made, a step at a time, with the pictures the
// player shows, apart from the frames the player shows.
struct Export {
  std::string text;  // the script, as its bytes
  std::vector<std::string_view> lines;
  // The picture each kind of page loads, as palette entries; the palette is
  // that of the pictures the script's G:Mu lines load, as korvex-preview's is.
  playback::Picture loads[kPageKinds];
  std::unique_ptr<playback::GifWriter> gif;
  std::unique_ptr<playback::Film> film;
  mml::Interpreter run;
  std::unique_ptr<playback::Playing> playing;
  size_t played = 0;  // lines
  int state = 0;      // as player_export_step() returns it
  int stopped_at = 0;
};

// What player_export_step() says of the export.
enum ExportState {
  kExportGoingOn = 0,
  kExportDone = 1,
  kExportTooMuchWork = 2,     // by line stopped_at, more than kMostWork
  kExportTooMuchChange = 3,   // by line stopped_at, the frames change more than kMostFilmed
  kExportTooLarge = 4,        // by line stopped_at, the GIF would pass kLargestAnimation
};

std::unique_ptr<Export> exporting;

// Whether the export has stopped short, and why.
int export_stopped(Export& e) {
  const playback::Played& played = e.playing->played();
  if (played.too_much_work) {
    e.stopped_at = played.stopped_at;
    return kExportTooMuchWork;
  }
  if (e.film->overfilled_at() != 0) {
    e.stopped_at = e.film->overfilled_at();
    return kExportTooMuchChange;
  }
  if (e.film->stopped()) {
    e.stopped_at = e.film->failed_line();
    return kExportTooLarge;
  }
  return kExportGoingOn;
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
// korvex-preview reads a PNG; null goes back to the placeholder. The frames
// are played again with it from the next one shown; the closing frame is
// decided again (player_finish).
EMSCRIPTEN_KEEPALIVE void player_set_picture(int kind, const uint8_t* rgba) {
  playback::Picture& picture = player.chosen[kind == kPieces ? kPieces : kBackground];
  picture = rgba == nullptr ? playback::Picture() : playback::picture_from_rgba(rgba);
  player.frames.forget_played();
  take_frame_lines();
}

// Takes a script (its bytes as korvex wrote them) and finds its frames from
// its lines, playing none; what the last script's first lines played, where
// the new one's are the same, is kept. Returns the frame count, the closing
// frame counted while it is not decided (see player_finish).
EMSCRIPTEN_KEEPALIVE int player_load(const char* script, int length) {
  player.text.assign(script, static_cast<size_t>(length));
  player.frames.load(player.text);
  take_frame_lines();
  return static_cast<int>(player.frame_lines.size());
}

// How many of the first frames show what they showed before the last
// load or change of pictures (at least the first, the black screen before
// any line): a frame strip keeps their pictures.
EMSCRIPTEN_KEEPALIVE int player_unchanged_frames() {
  return static_cast<int>(player.frames.unchanged_frames());
}

// Plays on toward the end of the script for about `work` pixels' worth of
// copies (a few million take some milliseconds) and, once there, decides
// whether the closing section changed the screen: the closing frame. Returns
// -1 while there is more to play, else the frame count, which is one less
// than player_load said when the closing frame is not there (the transfers
// of the closing section then belong to the frame before).
EMSCRIPTEN_KEEPALIVE int player_finish(int work) {
  if (!player.frames.finish(static_cast<std::uint64_t>(std::max(work, 1)))) return -1;
  take_frame_lines();
  return static_cast<int>(player.frame_lines.size());
}

// The script line that frame `frame` shows, 0 for the screen before the first.
EMSCRIPTEN_KEEPALIVE int player_frame_line(int frame) {
  if (frame < 0 || static_cast<size_t>(frame) >= player.frame_lines.size()) return -1;
  return player.frame_lines[static_cast<size_t>(frame)];
}
// Every frame's line at once, as many int32 as the frame count.
EMSCRIPTEN_KEEPALIVE const int32_t* player_frame_lines() { return player.frame_lines.data(); }

// The screen at frame `frame`, 640 x 400 RGBA bytes; a see-through pixel
// that reaches the screen shows black, as in the GIF.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_show(int frame) {
  if (player.frame_lines.empty()) return nullptr;
  return to_rgba(player.frames.screen(clamped_frame(frame)));
}

// The screen at frame `frame` made `scale` (1 to 16) times smaller each way,
// (640 / scale) x (400 / scale) RGBA bytes, each pixel the mean of those it
// stands for: a frame strip's picture.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_thumbnail(int frame, int scale) {
  if (player.frame_lines.empty()) return nullptr;
  return scaled_rgba(player.frames.screen(clamped_frame(frame)), clamped_scale(scale),
                     [](mml::Pixel) { return false; });
}

// Where the piece lands in frame `frame`: the pixels its see-through
// transfers from page 2 put on the page it shows, (640 / scale) x (400 /
// scale) RGBA bytes, transparent where none lands (alpha: the share landed
// on), for an onion skin of the frames before and after the one shown.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_landings(int frame, int scale) {
  if (player.frame_lines.empty()) return nullptr;
  player.frames.landings(clamped_frame(frame), player.landed);
  return scaled_rgba(player.landed, clamped_scale(scale),
                     [](mml::Pixel pixel) { return pixel == playback::Frames::kNoLanding; });
}

// The most memory the kept states may take, in bytes (32 MiB unless told).
EMSCRIPTEN_KEEPALIVE void player_keep_at_most(int bytes) {
  player.frames.keep_at_most(static_cast<size_t>(std::max(bytes, 0)));
}
// What is kept: the states (0) and their bytes (1), and the pixels' worth of
// lines played since the last load (2), for the tests and the benchmark.
EMSCRIPTEN_KEEPALIVE double player_kept(int what) {
  if (what == 0) return static_cast<double>(player.frames.kept_states());
  if (what == 1) return static_cast<double>(player.frames.kept_bytes());
  return static_cast<double>(player.frames.work_played());
}

// The transfers of the loaded script: player_transfer_count() of them,
// player_transfer_fields() int32 numbers each.
EMSCRIPTEN_KEEPALIVE int player_transfer_count() {
  return static_cast<int>(player.frames.transfers().size() / playback::Frames::kTransferFields);
}
EMSCRIPTEN_KEEPALIVE const int32_t* player_transfers() { return player.frames.transfers().data(); }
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

// Whether the PNG file of `length` bytes at `png` may be decoded: 0 when
// its compressed data runs on far past its image, as korvex-preview
// refuses it too (playback::png_data_fits_image); the page asks before the
// browser decodes a picture.
EMSCRIPTEN_KEEPALIVE int player_png_fits(const char* png, int length) {
  return playback::png_data_fits_image(std::string_view(png, static_cast<size_t>(std::max(length, 0))));
}

// Why such a PNG is refused, in korvex-preview's words.
EMSCRIPTEN_KEEPALIVE const char* player_png_refusal() { return playback::kPngDataRunsOn.data(); }

// Begins the GIF of a script (its bytes as korvex wrote them) with the
// pictures the player shows, its frames each `frame_ms` milliseconds (10 to
// 655350, kept to the nearest hundredth of a second), each pixel a block of
// `scale` x `scale` (1 to 8); one at a time, a new one in place of any
// before. Returns how many lines the script has, which player_export_step()
// plays through, or -1 for a frame time or scale out of range.
EMSCRIPTEN_KEEPALIVE int player_export_start(const char* script, int length, int frame_ms,
                                             int scale) {
  exporting.reset();
  if (frame_ms < 10 || frame_ms > 655350 || scale < 1 || scale > playback::kLargestScale)
    return -1;
  auto e = std::make_unique<Export>();
  e->text.assign(script, static_cast<size_t>(std::max(length, 0)));
  mml::for_each_line(e->text, [&](std::string_view line, int) { e->lines.push_back(line); });
  bool loaded[kPageKinds] = {};
  playback::for_each_load(e->text,
                          [&](int page, std::string_view, int) { loaded[kind_of_page(page)] = true; });
  std::vector<const playback::Picture*> pictures;
  for (int kind = 0; kind < kPageKinds; ++kind) {
    e->loads[kind] = picture_for(kind == kPieces ? kPiecePage : 0);
    if (loaded[kind]) pictures.push_back(&e->loads[kind]);
  }
  const playback::Palette palette(pictures);
  e->gif = std::make_unique<playback::GifWriter>(palette, frame_ms, scale,
                                                 playback::kLargestAnimation);
  for (playback::Picture& picture : e->loads) e->gif->colours().to_pages(picture);
  e->film = std::make_unique<playback::Film>(*e->gif);
  Export& made = *e;
  e->film->start(e->run, [&made](int page) { return &made.loads[kind_of_page(page)]; });
  e->playing = std::make_unique<playback::Playing>(e->run, e->film->hooks());
  exporting = std::move(e);
  return static_cast<int>(exporting->lines.size());
}

// Plays up to `lines` more lines of the export and films them; at the end,
// finishes the GIF. Returns 0 while lines are left, 1 once the GIF is made,
// or why it stopped short: 2 the script asks for too much work, 3 its
// frames change too many pixels, 4 the GIF would be too large (each by
// player_export_stopped_at(), within player_export_limit()); -1 with no
// export begun.
EMSCRIPTEN_KEEPALIVE int player_export_step(int lines) {
  if (!exporting) return -1;
  Export& e = *exporting;
  if (e.state != kExportGoingOn) return e.state;
  const size_t until = std::min(e.lines.size(), e.played + static_cast<size_t>(std::max(lines, 1)));
  while (e.played < until) {
    const size_t n = e.played++;
    if (!e.playing->line(e.lines[n], static_cast<int>(n + 1))) break;
  }
  e.state = export_stopped(e);
  if (e.state != kExportGoingOn || e.played < e.lines.size()) return e.state;
  e.film->finish(e.run, e.playing->played());
  e.state = export_stopped(e);
  if (e.state == kExportGoingOn && !e.gif->finish()) {
    e.stopped_at = static_cast<int>(e.lines.size());
    e.state = kExportTooLarge;
  }
  if (e.state == kExportGoingOn) e.state = kExportDone;
  return e.state;
}

// The lines the export has played so far.
EMSCRIPTEN_KEEPALIVE int player_export_progress() {
  return exporting ? static_cast<int>(exporting->played) : 0;
}
// The line by which the export stopped short, or 0.
EMSCRIPTEN_KEEPALIVE int player_export_stopped_at() {
  return exporting ? exporting->stopped_at : 0;
}
// The frames filmed so far, and the hundredths of a second each is shown.
EMSCRIPTEN_KEEPALIVE int player_export_frames() {
  return exporting ? exporting->film->frames() : 0;
}
EMSCRIPTEN_KEEPALIVE int player_export_delay() {
  return exporting ? exporting->gif->delay() : 0;
}
// The GIF's bytes once made (player_export_step() returned 1): where they
// lie and how many; null and 0 before.
EMSCRIPTEN_KEEPALIVE const uint8_t* player_export_bytes() {
  return exporting && exporting->state == kExportDone ? exporting->gif->bytes().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int player_export_size() {
  return exporting && exporting->state == kExportDone
             ? static_cast<int>(exporting->gif->bytes().size())
             : 0;
}
// Ends the export, made or not, and gives its memory back.
EMSCRIPTEN_KEEPALIVE void player_export_end() { exporting.reset(); }

// The limits an export stops at, for the page's words: 0 the work, in whole
// pages; 1 the pixels the frames change, in whole screens; 2 the GIF's
// bytes, in MiB (korvex-preview's default --max-size).
EMSCRIPTEN_KEEPALIVE int player_export_limit(int which) {
  switch (which) {
    case 0: return static_cast<int>(playback::kMostWork / kPagePixels);
    case 1: return static_cast<int>(playback::kMostFilmed / kPagePixels);
    case 2: return static_cast<int>(playback::kLargestAnimation >> 20);
  }
  return 0;
}


}  // extern "C"
