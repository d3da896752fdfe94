// render.cc -- the animation: the pictures every G:Mu loads, found from the
// script's loads alone, and the film of the displayed page as the script
// plays once more.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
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

const char* const kOptionName[kPageKinds] = {"--background", "--pieces"};

// The pictures that the G:Mu lines of a script load, each read once; which
// one each line takes is said for the first kNotesKept lines, and handed out
// again, load after load, as the script plays.
class Pictures {
 public:
  Pictures(const Options& options, std::FILE* out)
      : options_(options), out_(out), stand_ins_(folder_of(options.script)) {}

  // The pictures given by option; false when one of them cannot be read.
  bool read_options(std::string& error) {
    const std::string* paths[] = {&options_.background, &options_.pieces};
    for (int kind = 0; kind < kPageKinds; ++kind) {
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
    const PageKind kind = kind_of_page(page);
    // A script loads the same few images again and again.
    if (kind != last_kind_ || name != last_name_) {
      last_kind_ = kind;
      last_name_ = name;
      last_picture_ = choose(kind, name, line, last_said_);
    }
    if (of_load_.empty() || of_load_.back().second != last_picture_)
      of_load_.emplace_back(said_, last_picture_);
    if (said_++ < playback::kNotesKept)
      std::fprintf(out_, "%s:%d: G:Mu(%.*s) into page %d: %s\n", options_.script.c_str(), line,
                   static_cast<int>(name.size()), name.data(), page, last_said_.c_str());
  }

  // Says how many G:Mu lines settle() did not list.
  void say_unlisted() const {
    if (said_ <= playback::kNotesKept) return;
    const size_t more = said_ - playback::kNotesKept;
    std::fprintf(out_, "%s: %zu more G:Mu line%s not listed\n", options_.script.c_str(), more,
                 more == 1 ? " is" : "s are");
  }

  const std::vector<std::string>& errors() const { return errors_; }
  // The files that were read.
  const std::vector<std::string>& files() const { return read_; }
  const std::vector<Picture>& all() const { return pictures_; }
  // The pictures, moved out once every G:Mu is settled.
  std::vector<Picture> take() { return std::move(pictures_); }
  // The picture of the next G:Mu played, or -1: playing the script meets
  // its G:Mu lines in the order that settle() was given them.
  long next_load() {
    const size_t load = played_++;
    while (next_ + 1 < of_load_.size() && of_load_[next_ + 1].first <= load) ++next_;
    return of_load_.empty() ? -1 : of_load_[next_].second;
  }

 private:
  long add(Picture picture) {
    pictures_.push_back(std::move(picture));
    return static_cast<long>(pictures_.size() - 1);
  }

  // The picture for an image of `name` loaded into a page of `kind`, and in
  // `said` which it is; -1 when its stand-in cannot be read, said once as an
  // error of `line`.
  long choose(PageKind kind, std::string_view name, int line, std::string& said) {
    if (option_[kind] >= 0) {
      said = "the " + std::string(kOptionName[kind]) + " picture " +
             (kind == kBackground ? options_.background : options_.pieces);
      return option_[kind];
    }
    if (const std::string found = stand_ins_.find(name); !found.empty()) {
      said = found;
      const auto known = by_path_.find(found);
      if (known != by_path_.end()) return known->second;
      Picture read;
      std::string error;
      long& picture = by_path_[found];
      if (read_png(found, read, error)) {
        picture = add(std::move(read));
        read_.push_back(found);
      } else {
        picture = -1;
        errors_.push_back(options_.script + ":" + std::to_string(line) + ": " + error);
      }
      return picture;
    }
    if (placeholder_[kind] < 0)
      placeholder_[kind] = add(kind == kBackground ? playback::placeholder_background()
                                                   : playback::placeholder_pieces());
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
  long option_[kPageKinds] = {-1, -1};
  long placeholder_[kPageKinds] = {-1, -1};
  std::map<std::string, long> by_path_;          // a stand-in: its picture, or -1
  // From the G:Mu of a load on (counted from 0), the picture of every G:Mu,
  // or -1: an entry only where the picture changes, however many load the
  // same one.
  std::vector<std::pair<size_t, long>> of_load_;
  size_t played_ = 0, next_ = 0;  // the loads handed out, and their entry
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

// The film of a script as it plays: the screen at the start, after every
// G:Display, and at the end when the closing section changed it, each frame
// handed to the movie with only what changed since the frame before.
class Film {
 public:
  Film(Movie& movie, const std::string& script) : movie_(movie), script_(script) {}

  // Plays `text` on pages that hold what the movie makes of the pictures,
  // each G:Mu loading from `loaded` the picture `pictures` hands out for it,
  // and films it; what playing it showed. Playing stops at the first frame
  // the movie cannot take.
  playback::Played play(std::string_view text, Pictures& pictures,
                        const std::vector<Picture>& loaded) {
    mml::Interpreter run;
    run.transparent = movie_.see_through();
    run.load_image = [&](mml::Interpreter& self, int page, std::string_view, int) {
      const long picture = pictures.next_load();
      if (picture < 0) return;
      const Picture& from = loaded[static_cast<size_t>(picture)];
      std::copy(from.begin(), from.end(), self.pages.page(page).begin());
      written_[page] = true;
    };
    run.on_display = [this](const mml::Interpreter& self, int line) { shoot(self, line, false); };
    playback::PlayHooks hooks;
    hooks.after = [this](const mml::Interpreter&, const mml::Command& transfer, int) {
      written_[transfer.args[5]] = true;
    };
    hooks.stop = [this] { return !error_.empty(); };
    shoot(run, 0, false);  // the screen before the first line
    const playback::Played played = playback::play(text, run, hooks);
    // The closing section puts back the background on the displayed page
    // without a G:Display; the screen shows that too.
    if (!played.too_much_work) shoot(run, played.lines, true);
    return played;
  }

  int frames() const { return frames_; }
  // Why the filming stopped, or empty.
  const std::string& error() const { return error_; }
  // The line whose frame the movie could not take, or 0.
  int failed_line() const { return failed_line_; }

 private:
  // Films the page `run` shows as the frame of `line`; with
  // `only_if_changed`, only when the screen changed since the frame before.
  void shoot(const mml::Interpreter& run, int line, bool only_if_changed) {
    if (!error_.empty()) return;
    const int page = run.displayed;
    Screen& screen = looks_[page];
    if (written_[page]) {
      screen.resize(kPagePixels);
      movie_.to_screen(run.pages.page(page), screen);
      written_[page] = false;
      if (shown_page_ == page) shown_page_ = -1;
    }
    Area changed;  // none, when the page of the frame before is shown as it was
    if (frames_ == 0)
      changed = {0, 0, kPageWidth - 1, kPageHeight - 1};
    else if (page != shown_page_)
      changed = changed_area(screen, shown_);
    if (only_if_changed && changed.empty()) return;
    if (!changed.empty())
      filmed_ += static_cast<std::uint64_t>(changed.width()) *
                 static_cast<std::uint64_t>(changed.height());
    if (filmed_ > kMostFilmed) {
      error_ = script_ + ": by line " + std::to_string(line) +
               " the animation changes more than " + std::to_string(kMostFilmed / kPagePixels) +
               " whole screens' worth of pixels, twice what the largest scene of korvex "
               "changes; nothing is written";
      return;
    }
    if (!movie_.add_frame(screen, shown_, changed, error_)) {
      failed_line_ = line;
      return;
    }
    ++frames_;
    for (int y = changed.top; y <= changed.bottom; ++y)
      std::copy_n(&screen[at_row(y)], kPageWidth, &shown_[at_row(y)]);
    shown_page_ = page;
  }

  Movie& movie_;
  const std::string& script_;
  std::string error_;
  int failed_line_ = 0;
  int frames_ = 0;
  // Each page as the screen would show it, looked at again only after
  // something wrote to the page: a script may flip between two still pages
  // thousands of times.
  Screen looks_[kPageCount];
  bool written_[kPageCount] = {true, true, true};
  Screen shown_ = Screen(kPagePixels, 0);  // the screen of the frame before
  int shown_page_ = -1;  // the page it showed, when nothing has written to it since
  std::uint64_t filmed_ = 0;  // the pixels the frames changed
};

}  // namespace

const char* format_name(Format format) { return format == Format::webp ? "WebP" : "GIF"; }

int render_animation(const Options& options, std::string_view text, std::FILE* out,
                     std::FILE* err) {
  Pictures pictures(options, out);
  std::string error;
  if (!pictures.read_options(error)) {
    report_error(err, error);
    return kCannot;
  }
  // The loads alone settle the pictures: the palette has to be known before
  // the first frame is written.
  playback::for_each_load(text, [&](int page, std::string_view name, int line) {
    pictures.settle(page, name, line);
  });
  pictures.say_unlisted();
  if (!pictures.errors().empty()) {
    for (const std::string& message : pictures.errors()) report_error(err, message);
    return kCannot;
  }

  const char* format = format_name(options.format);
  for (const std::string& file : pictures.files())
    if (same_file(options.output, file)) {
      report_error(err, std::string("the ") + format + " " + options.output +
                            " would overwrite the picture " + file +
                            "; choose another name with -o");
      return kCannot;
    }

  std::vector<const Picture*> all;
  for (const Picture& picture : pictures.all()) all.push_back(&picture);
  const Palette palette(all);
  std::unique_ptr<Movie> movie =
      options.format == Format::gif
          ? open_gif(options.output, palette, options.delay_ms, options.scale,
                     options.largest_output, error)
          : open_webp(options.output, options.delay_ms, options.scale, options.largest_output,
                      error);
  if (movie == nullptr) {
    report_error(err, error);
    return kCannot;
  }
  auto give_up = [&](const std::string& why) {
    report_error(err, why);
    movie->discard();
    return kCannot;
  };

  std::vector<Picture> loaded = pictures.take();
  for (Picture& picture : loaded) movie->to_pages(picture);
  Film film(*movie, options.script);
  const playback::Played played = film.play(text, pictures, loaded);
  if (played.too_much_work)
    return give_up(options.script + ": " + playback::too_much_work_text(played.stopped_at) +
                   "; nothing is written");
  std::string write_error = film.error();
  int failed_line = film.failed_line();  // where the writing stopped
  if (write_error.empty() && !movie->close(write_error)) failed_line = played.lines;
  if (movie->too_large())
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
  else if (!movie->keeps_every_colour())
    colours = "more than 256 colours, shown in a fixed palette of " + std::to_string(count);
  else
    colours = "more than 256 colours";
  const std::string size =
      options.scale == 1 ? "" : ", " + std::to_string(kPageWidth * options.scale) + " x " +
                                    std::to_string(kPageHeight * options.scale);
  std::fprintf(out, "%s: %d frames of %d ms (the start, %d page flips%s)%s, %s, %ju bytes\n",
               options.output.c_str(), film.frames(), movie->frame_ms(), played.displays,
               film.frames() > played.displays + 1 ? " and the end" : "", size.c_str(),
               colours.c_str(), movie->bytes());
  if (played.problems() > 0) {
    const int problems = played.problems();
    report_error(err, options.script + " has " + std::to_string(problems) + " problem" +
                          (problems == 1 ? "" : "s") + ", " +
                          (static_cast<size_t>(problems) <= playback::kNotesKept
                               ? "listed"
                               : "the first 100 listed") +
                          " above; " + options.output + " shows the rest of it");
    return kProblems;
  }
  return kDone;
}

}  // namespace preview
