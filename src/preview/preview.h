// preview.h -- korvex-preview: plays a script on the simulated pages and
// shows what the screen would show, as an animated GIF or WebP, or checks the
// script for the faults that would leave marks on the screen.
//
// Playing and checking are src/playback's, which the page shares; this
// program adds the files: the script and the PNG stand-ins for the player's
// images read from disk, and the animation written with giflib or libwebp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "playback/film.h"
#include "playback/playback.h"

namespace preview {

// --- Pictures -----------------------------------------------------------------

using playback::Picture;

// Reads a PNG of exactly 640 x 400 pixels as picture_from_rgba takes its
// pixels. False, with `error` in plain words naming the file, when it cannot
// be read, is not a PNG or has another size.
bool read_png(const std::string& path, Picture& picture, std::string& error);

// The PNG files of a folder that may stand in for the images of G:Mu lines,
// listed once: a script may load images millions of times.
class StandIns {
 public:
  // Lists `folder` (empty: the current one), with or without its trailing
  // separator; a folder that cannot be read holds none.
  explicit StandIns(const std::string& folder);
  // The PNG that stands in for the image `image_name` of a G:Mu line: its
  // name without folder or drive, the extension replaced by ".png" (added
  // when there is none), with ASCII letters matched case-insensitively; an
  // exact match wins, then the first by name. Empty when there is none.
  std::string find(std::string_view image_name) const;

 private:
  std::string folder_;
  // The names of the files, by their name in lower case, sorted.
  std::map<std::string, std::vector<std::string>> by_lower_;
};

// The file name StandIns::find looks for ("BACK.png" for A:\PICS\BACK.MU);
// empty for a name without a base.
std::string stand_in_name(std::string_view image_name);

// --- Scripts ----------------------------------------------------------------

// Reads a script file; false with `error` in plain words when it cannot be
// read or is not a script.
bool read_script(const std::string& path, std::string& text, std::string& error);

// `text` with every control byte (below 0x20, and 0x7F) shown as \xHH, for a
// report on a terminal: a name in a script, or of a file, cannot set the
// terminal's title or colours.
std::string printable(std::string_view text);

// Prints a finding on a line of its own: "SCRIPT:LINE: text", or "SCRIPT:
// text" for line 0, a warning marked as such, control bytes shown as
// printable shows them.
void print_finding(std::FILE* out, const std::string& script, const playback::Finding& finding);

// Prints the notes kept, one a line, as print_finding does; then how many
// were not listed.
void print_notes(std::FILE* out, const std::string& script, const playback::Notes& notes);

// --- The animation --------------------------------------------------------------

using playback::Area;
using playback::Palette;
using playback::Screen;

// The most bytes an animation may take unless the command line allows more.
constexpr std::uintmax_t kDefaultLargestAnimation = playback::kLargestAnimation;

// The kinds of file an animation is written as.
enum class Format { gif, webp };

// "GIF" or "WebP", as the messages name a file of the format.
const char* format_name(Format format);

// An animation being written, frame by frame, of the screen blown up by its
// scale; after the first, a frame holds only the rectangle that changed since
// the one before, and within it only the pixels that changed, the rest
// see-through. What the formats do their own way, from what the pages hold
// while a movie is filmed to the time a frame keeps, each movie says for
// itself. Every error of a movie names its file.
class Movie : public playback::FrameSink {
 public:
  // What the pages hold while this movie is filmed: `picture` turned into
  // such values in place.
  virtual void to_pages(Picture& picture) const = 0;
  // How long each frame is shown, in milliseconds, as the file keeps it.
  virtual int frame_ms() const = 0;
  // Whether pictures of more than 256 colours keep every colour.
  virtual bool keeps_every_colour() const = 0;
  // Writes the rest of the file and puts it in place.
  virtual bool close(std::string& error) = 0;
  // Takes the unfinished file away, when it is not to be finished.
  virtual void discard() = 0;
  // The bytes of the file so far (all of it, once closed).
  virtual std::uintmax_t bytes() const = 0;
  // Whether the last failure was the file growing beyond its limit.
  virtual bool too_large() const = 0;
};

// Begins an animated GIF at `path` in the colours of `palette`, its frames
// each `delay_ms` to the nearest hundredth of a second; `largest` is the most
// bytes the whole GIF may take, `scale` (1 to 8) the side of the block that
// shows one pixel. Null, with `error`, when it cannot be begun.
std::unique_ptr<Movie> open_gif(const std::string& path, const Palette& palette, int delay_ms,
                                int scale, std::uintmax_t largest, std::string& error);

// Begins a lossless animated WebP at `path`, its frames each `delay_ms`
// milliseconds, the time kept exactly: a frame that shows nothing new
// lengthens the one before. The frames are kept in memory, within `largest`
// bytes, and the file is written whole when it closes. Null, with `error`,
// when it cannot be begun.
std::unique_ptr<Movie> open_webp(const std::string& path, int delay_ms, int scale,
                                 std::uintmax_t largest, std::string& error);

// --- The program ------------------------------------------------------------

// The exit statuses of korvex-preview.
constexpr int kDone = 0;      // done, nothing to report (warnings do not count)
constexpr int kProblems = 1;  // the script has problems; the animation is written all the same
constexpr int kCannot = 2;    // nothing done: a wrong command line, or a file that cannot be used

// The blocks that one pixel of the screen may take.
using playback::kLargestScale;

// What the command line asked for.
struct Options {
  std::string script;
  std::string output;  // the animation; the command line fills in the default
  Format format = Format::gif;
  int delay_ms = 100;      // each frame's time
  int scale = 1;           // the side of the block that shows one pixel
  std::string background;  // PNG for every image loaded into page 0 or 1; empty: none
  std::string pieces;      // PNG for every image loaded into page 2; empty: none
  std::uintmax_t largest_output = kDefaultLargestAnimation;  // bytes
  bool check = false;
  bool replies = false;  // the replies korvex writes the script for, in `output`
};

// Writes the animation of `text`, which was read from options.script, in
// options.format; returns the exit status: kDone written, kProblems written
// without the lines that could not be played, kCannot nothing written (a
// picture or the animation could not be read or written, or the animation
// would be larger than options.largest_output).
int render_animation(const Options& options, std::string_view text, std::FILE* out,
                     std::FILE* err);

// Writes "korvex-preview: ", `text` and a line feed on `err`: the one way the
// program speaks on its error stream.
void report_error(std::FILE* err, const std::string& text);

// The replies file of --replies: options.output, or the script's name with
// ".replies"; `error` says why there is none.
void replies_file_name(Options& options, std::string& error);

// Writes the replies for which korvex writes `text` (read from
// options.script) byte for byte, and for a path of points the coordinate
// file beside them, once korvex's core has given the script back from them;
// returns kDone (what was written is said on `out`), kProblems (the script
// is not korvex's: the line where it departs is on `out`, nothing written)
// or kCannot (a file that cannot be written, or named in a reply, on `err`).
int write_replies(const Options& options, std::string_view text, std::FILE* out,
                  std::FILE* err);

// Runs korvex-preview with the words after the program name; returns the
// exit status. Reports go to `out` (to `err` when the animation goes to the
// file `out` writes, as with -o -), messages about what could not be done to
// `err`.
int preview_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace preview
