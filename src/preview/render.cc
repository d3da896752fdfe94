// render.cc -- the animation: the pictures every G:Mu loads, the script played
// once to find them and once more to film the displayed page.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "preview/preview.h"

namespace preview {

namespace {

// The most pixels the frames of an animation may change, counted on the
// screen before --scale blows it up: 1024 whole screens, twice what the
// largest scene of korvex changes (a piece of a whole page over 500 points,
// every frame new). Each changed pixel is packed into the file, which costs
// far more than copying it on the pages: a lossless WebP of 1024 whole
// screens takes some seconds.
constexpr std::uint64_t kMostFilmed = std::uint64_t{1024} * kPagePixels;

// The most stand-in pictures beside a script that one animation reads, and
// the most bytes of them: a picture takes a mebibyte in memory (two for a
// GIF), and a scene of korvex's loads two. Past either, the placeholder
// stands in, and the report says so.
constexpr size_t kMostPictures = 64;
constexpr std::uintmax_t kMostPictureBytes = std::uintmax_t{256} << 20;
constexpr char kTooManyPictures[] =
    "an animation reads 64 pictures, 256 MiB of them, and no more";

// While filming a GIF, the pages hold palette entries; this value, no entry,
// is the see-through one, and shows as black, entry 0, when it reaches the
// screen.
constexpr mml::Pixel kSeeThroughEntry = 256;

enum Kind { kBackground = 0, kPieces = 1 };

const char* const kOptionName[] = {"--background", "--pieces"};

// Empty for a script in the current folder, whose stand-ins are then named
// without a folder.
std::string folder_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The pictures that the G:Mu lines of a script load, each read once; which
// one each line takes is said for the first kNotesKept lines.
class Pictures {
 public:
  Pictures(const Options& options, std::FILE* out)
      : options_(options), out_(out), stand_ins_(folder_of(options.script)) {}

  // The pictures given by option; false when one of them cannot be read.
  bool read_options(std::string& error) {
    const std::string* paths[] = {&options_.background, &options_.pieces};
    for (int kind = 0; kind < 2; ++kind) {
      if (paths[kind]->empty()) continue;
      Picture picture;
      if (!read_png(*paths[kind], picture, error)) return false;
      option_[kind] = add(std::move(picture));
      read_.push_back(*paths[kind]);
    }
    return true;
  }

  // Settles the picture of the G:Mu at `line` and says which it is.
  void settle(int page, std::string_view name, int line) {
    const Kind kind = page == 2 ? kPieces : kBackground;
    // A script loads the same few images again and again.
    if (kind != last_kind_ || name != last_name_) {
      last_kind_ = kind;
      last_name_ = name;
      last_picture_ = choose(kind, name, line, last_said_);
    }
    if (of_line_.empty() || of_line_.back().second != last_picture_)
      of_line_.emplace_back(line, last_picture_);
    if (said_++ < playback::kNotesKept)
      std::fprintf(out_, "%s:%d: G:Mu(%s) into page %d: %s\n", printable(options_.script).c_str(),
                   line, printable(name).c_str(), page, printable(last_said_).c_str());
  }

  // Says how many G:Mu lines settle() did not list, and how many pictures
  // beside the script were left unread.
  void say_unlisted() const {
    if (said_ > playback::kNotesKept) {
      const size_t more = said_ - playback::kNotesKept;
      std::fprintf(out_, "%s: %zu more G:Mu line%s not listed\n",
                   printable(options_.script).c_str(), more, more == 1 ? " is" : "s are");
    }
    if (left_unread_ > 0)
      std::fprintf(out_, "%s: %zu picture%s beside it %s not read: %s\n",
                   printable(options_.script).c_str(), left_unread_, left_unread_ == 1 ? "" : "s",
                   left_unread_ == 1 ? "is" : "are", kTooManyPictures);
  }

  const std::vector<std::string>& errors() const { return errors_; }
  // The files that were read.
  const std::vector<std::string>& files() const { return read_; }
  const std::vector<Picture>& all() const { return pictures_; }
  // The picture of the G:Mu at `line`, which settle() was given, or -1.
  long of_line(int line) const {
    const auto after = std::upper_bound(
        of_line_.begin(), of_line_.end(), line,
        [](int wanted, const std::pair<int, long>& entry) { return wanted < entry.first; });
    return after == of_line_.begin() ? -1 : std::prev(after)->second;
  }

 private:
  long add(Picture picture) {
    pictures_.push_back(std::move(picture));
    return static_cast<long>(pictures_.size() - 1);
  }

  // The placeholder of a page of `kind`, made when first wanted.
  long placeholder(Kind kind) {
    if (placeholder_[kind] < 0)
      placeholder_[kind] = add(kind == kBackground ? playback::placeholder_background()
                                                   : playback::placeholder_pieces());
    return placeholder_[kind];
  }

  // The picture for an image of `name` loaded into a page of `kind`, and in
  // `said` which it is; -1 when its stand-in cannot be read, said once as an
  // error of `line`.
  long choose(Kind kind, std::string_view name, int line, std::string& said) {
    if (option_[kind] >= 0) {
      said = "the " + std::string(kOptionName[kind]) + " picture " +
             (kind == kBackground ? options_.background : options_.pieces);
      return option_[kind];
    }
    if (const std::string found = stand_ins_.find(name); !found.empty()) {
      const auto known = by_path_.find(found);
      if (known != by_path_.end()) {
        said = known->second.said;
        return known->second.picture;
      }
      StandIn& stand_in = by_path_[found];
      stand_in.said = found;
      // The same file under another name (a link) is the same picture.
      std::error_code code;
      const std::string file = std::filesystem::canonical(found, code).string();
      const auto same = by_file_.find(file);
      if (!code && same != by_file_.end()) {
        stand_in.picture = same->second;
      } else if (const std::uintmax_t size = std::filesystem::file_size(found, code);
                 stand_ins_read_ >= kMostPictures || bytes_read_ + (code ? 0 : size) > kMostPictureBytes) {
        // Past the work that one animation may take: its placeholder stands in.
        ++left_unread_;
        stand_in.picture = placeholder(kind);
        stand_in.said = found + " is not read (" + kTooManyPictures + "), so " +
                        (kind == kBackground ? "a grid stands" : "blocks of colour by place stand") +
                        " in for it";
      } else {
        Picture read;
        std::string error;
        ++stand_ins_read_;
        bytes_read_ += code ? 0 : size;
        if (read_png(found, read, error)) {
          stand_in.picture = add(std::move(read));
          read_.push_back(found);
          if (!file.empty()) by_file_[file] = stand_in.picture;
        } else {
          stand_in.picture = -1;
          errors_.push_back(options_.script + ":" + std::to_string(line) + ": " + printable(error));
        }
      }
      said = stand_in.said;
      return stand_in.picture;
    }
    placeholder(kind);
    const std::string wanted = stand_in_name(name);
    said = (wanted.empty() ? std::string("no name to look for")
                           : "no " + wanted + " beside the script") +
           (kind == kBackground ? ", so a grid stands in for it"
                                : ", so blocks of colour by place stand in for it");
    return placeholder_[kind];
  }

  const Options& options_;
  std::FILE* out_;
  const StandIns stand_ins_;
  std::vector<Picture> pictures_;
  long option_[2] = {-1, -1};
  long placeholder_[2] = {-1, -1};
  // A stand-in by its path: its picture (or -1), and what is said of it.
  struct StandIn {
    long picture = -1;
    std::string said;
  };
  std::map<std::string, StandIn> by_path_;
  std::map<std::string, long> by_file_;  // a picture read, by its file's own path
  size_t stand_ins_read_ = 0;
  std::uintmax_t bytes_read_ = 0;  // of the stand-ins read
  size_t left_unread_ = 0;
  // From the G:Mu of a line on, the picture of every G:Mu, or -1: a line
  // only where the picture changes, however many load the same one.
  std::vector<std::pair<int, long>> of_line_;
  std::vector<std::string> errors_;
  std::vector<std::string> read_;
  size_t said_ = 0;  // G:Mu lines settled
  int last_kind_ = -1;
  std::string last_name_, last_said_;
  long last_picture_ = -1;
};

bool same_file(const std::string& a, const std::string& b) {
  std::error_code code;
  return a == b || std::filesystem::equivalent(a, b, code);
}

size_t at_row(int y) { return static_cast<size_t>(y) * kPageWidth; }

// The rectangle in which `now` differs from `before`: whole rows first, then
// the columns within them, each row looked at only beyond the columns found
// so far.
Area changed_area(const Screen& now, const Screen& before) {
  auto row_same = [&](int y) {
    return std::equal(&now[at_row(y)], &now[at_row(y)] + kPageWidth, &before[at_row(y)]);
  };
  Area area;
  area.top = 0;
  while (area.top < kPageHeight && row_same(area.top)) ++area.top;
  if (area.top == kPageHeight) return Area{};
  area.bottom = kPageHeight - 1;
  while (row_same(area.bottom)) --area.bottom;
  area.left = kPageWidth, area.right = -1;
  for (int y = area.top; y <= area.bottom; ++y) {
    const uint32_t* a = &now[at_row(y)];
    const uint32_t* b = &before[at_row(y)];
    for (int x = 0; x < area.left; ++x)
      if (a[x] != b[x]) area.left = x;
    for (int x = kPageWidth - 1; x > area.right; --x)
      if (a[x] != b[x]) area.right = x;
  }
  return area;
}

}  // namespace

const char* format_name(Format format) { return format == Format::webp ? "WebP" : "GIF"; }

int render_animation(const Options& options, std::string_view text, std::FILE* out,
                     std::FILE* err) {
  Pictures pictures(options, out);
  std::string error;
  if (!pictures.read_options(error)) {
    std::fprintf(err, "korvex-preview: %s\n", error.c_str());
    return kCannot;
  }
  // The first time through only settles the pictures: the palette has to be
  // known before the first frame is written. Only the lines that choose the
  // page and load an image into it matter to that.
  {
    mml::Interpreter first;
    first.load_image = [&](mml::Interpreter&, int page, std::string_view name, int line) {
      pictures.settle(page, name, line);
    };
    mml::for_each_line(text, [&](std::string_view line, int number) {
      const mml::Parsed parsed = mml::parse_line(line);
      if (parsed.ok() && (parsed.command.op == mml::Op::active || parsed.command.op == mml::Op::mu))
        first.execute(parsed.command, number);
    });
    pictures.say_unlisted();
  }
  if (!pictures.errors().empty()) {
    for (const std::string& message : pictures.errors())
      std::fprintf(err, "korvex-preview: %s\n", message.c_str());
    return kCannot;
  }

  const char* format = format_name(options.format);
  for (const std::string& file : pictures.files())
    if (same_file(options.output, file)) {
      std::fprintf(err,
                   "korvex-preview: the %s %s would overwrite the picture %s; choose another "
                   "name with -o\n",
                   format, options.output.c_str(), file.c_str());
      return kCannot;
    }

  // The pages hold what the screen shows of each pixel: for a GIF its entry
  // of the palette, and a value past the entries for a see-through one; for
  // a WebP its colour, and kSeeThroughPixel. Either way a see-through pixel
  // on screen shows black.
  std::vector<const Picture*> all;
  for (const Picture& picture : pictures.all()) all.push_back(&picture);
  const Palette palette(all);
  const bool gif = options.format == Format::gif;
  std::vector<Picture> entries;
  if (gif)
    for (const Picture& picture : pictures.all()) {
      Picture converted(kPagePixels);
      std::transform(picture.begin(), picture.end(), converted.begin(), [&](mml::Pixel pixel) {
        return pixel == playback::kSeeThroughPixel ? kSeeThroughEntry
                                                   : mml::Pixel{palette.index_of(pixel)};
      });
      entries.push_back(std::move(converted));
    }
  const std::vector<Picture>& loaded = gif ? entries : pictures.all();
  const mml::Pixel see_through = gif ? kSeeThroughEntry : playback::kSeeThroughPixel;
  // The GIF keeps hundredths of a second, the WebP milliseconds.
  const int frame_ms = gif ? (options.delay_ms + 5) / 10 * 10 : options.delay_ms;

  GifMovie gif_movie;
  WebpMovie webp_movie;
  Movie& movie = gif ? static_cast<Movie&>(gif_movie) : webp_movie;
  auto give_up = [&](const std::string& why) {
    std::fprintf(err, "korvex-preview: %s\n", why.c_str());
    movie.discard();
    return kCannot;
  };
  const bool opened =
      gif ? gif_movie.open(options.output, palette, frame_ms / 10, options.scale,
                           options.largest_output, error)
          : webp_movie.open(options.output, frame_ms, options.scale, options.largest_output,
                            error);
  if (!opened) return give_up(error);

  std::string write_error;
  int failed_line = 0;  // where the writing stopped
  int frames = 0;
  // Each page as the screen would show it, looked at again only after
  // something wrote to the page: a script may flip between two still pages
  // thousands of times.
  Screen looks[mml::kPageCount];
  bool written[mml::kPageCount] = {true, true, true};
  Screen shown(kPagePixels, 0);  // the screen of the frame before
  int shown_page = -1;  // the page it showed, when nothing has written to it since
  std::uint64_t filmed = 0;  // the pixels the frames changed
  auto film = [&](const mml::Interpreter& run, int line, bool only_if_changed) {
    if (!write_error.empty()) return;
    const int page = run.displayed;
    Screen& screen = looks[page];
    if (written[page]) {
      const std::span<const mml::Pixel> pixels = run.pages.page(page);
      screen.resize(kPagePixels);
      if (gif)
        for (size_t n = 0; n < kPagePixels; ++n) screen[n] = pixels[n] > 255 ? 0 : pixels[n];
      else
        for (size_t n = 0; n < kPagePixels; ++n) screen[n] = pixels[n] | 0xFF000000;
      written[page] = false;
      if (shown_page == page) shown_page = -1;
    }
    Area changed;  // none, when the page of the frame before is shown as it was
    if (frames == 0)
      changed = {0, 0, kPageWidth - 1, kPageHeight - 1};
    else if (page != shown_page)
      changed = changed_area(screen, shown);
    if (only_if_changed && changed.empty()) return;
    if (!changed.empty())
      filmed += static_cast<std::uint64_t>(changed.width()) *
                static_cast<std::uint64_t>(changed.height());
    if (filmed > kMostFilmed) {
      write_error = options.script + ": by line " + std::to_string(line) +
                    " the animation changes more than " +
                    std::to_string(kMostFilmed / kPagePixels) +
                    " whole screens' worth of pixels, twice what the largest scene of korvex "
                    "changes; nothing is written";
      return;
    }
    if (!movie.add_frame(screen, shown, changed, write_error)) {
      failed_line = line;
      return;
    }
    ++frames;
    for (int y = changed.top; y <= changed.bottom; ++y)
      std::copy_n(&screen[at_row(y)], kPageWidth, &shown[at_row(y)]);
    shown_page = page;
  };

  mml::Interpreter run;
  run.transparent = see_through;
  run.load_image = [&](mml::Interpreter& self, int page, std::string_view, int line) {
    const long picture = pictures.of_line(line);
    if (picture < 0) return;
    const Picture& from = loaded[static_cast<size_t>(picture)];
    std::copy(from.begin(), from.end(), self.pages.page(page).begin());
    written[page] = true;
  };
  run.on_display = [&](const mml::Interpreter& self, int line) { film(self, line, false); };
  playback::PlayHooks hooks;
  hooks.after = [&](const mml::Interpreter&, const mml::Command& transfer, int) {
    written[transfer.args[5]] = true;
  };
  // A file that cannot take the frame of a line takes no later one either.
  hooks.stop = [&] { return !write_error.empty(); };
  film(run, 0, false);  // the screen before the first line
  const playback::Played played = playback::play(text, run, hooks);
  if (played.too_much_work)
    return give_up(options.script + ": " + playback::too_much_work_text(played.stopped_at) +
                   "; nothing is written");
  // The closing section puts back the background on the displayed page
  // without a G:Display; the screen shows that too.
  film(run, played.lines, true);
  if (write_error.empty() && !movie.close(write_error)) failed_line = played.lines;
  if (movie.too_large())
    return give_up(options.output + " would be larger than " +
                   std::to_string(options.largest_output >> 20) + " MiB by line " +
                   std::to_string(failed_line) + " of " + options.script +
                   "; nothing is written (--max-size raises the limit)");
  if (!write_error.empty()) return give_up(write_error);

  print_notes(out, options.script, played.notes);
  const size_t count = palette.colours().size();
  std::string colours;
  if (palette.exact())
    colours = std::to_string(count) + (count == 1 ? " colour" : " colours");
  else if (gif)
    colours = "more than 256 colours, shown in a fixed palette of " + std::to_string(count);
  else
    colours = "more than 256 colours";
  const std::string size =
      options.scale == 1 ? "" : ", " + std::to_string(kPageWidth * options.scale) + " x " +
                                    std::to_string(kPageHeight * options.scale);
  std::fprintf(out, "%s: %d frame%s of %d ms (the start, %d page flip%s%s)%s, %s, %ju bytes\n",
               printable(options.output).c_str(), frames, frames == 1 ? "" : "s", frame_ms,
               played.displays, played.displays == 1 ? "" : "s",
               frames > played.displays + 1 ? " and the end" : "", size.c_str(), colours.c_str(),
               movie.bytes());
  if (played.problems() > 0) {
    const int problems = played.problems();
    std::fprintf(err, "korvex-preview: %s has %d problem%s, %s above; %s shows the rest of it\n",
                 options.script.c_str(), problems, problems == 1 ? "" : "s",
                 static_cast<size_t>(problems) <= playback::kNotesKept ? "listed"
                                                                        : "the first 100 listed",
                 options.output.c_str());
    return kProblems;
  }
  return kDone;
}

}  // namespace preview
