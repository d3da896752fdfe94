// render.cc -- the animation: the pictures every G:Mu loads, found from the
// script's loads alone, and the film of the displayed page (src/playback's)
// handed to the movie as the script plays once more.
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

// The most stand-in pictures beside a script that one animation reads, and
// the most bytes of them: a picture takes a mebibyte in memory (two for a
// GIF), and a scene of korvex's loads two. Past either, the placeholder
// stands in, and the report says so.
constexpr size_t kMostPictures = 64;
constexpr std::uintmax_t kMostPictureBytes = std::uintmax_t{256} << 20;
constexpr char kTooManyPictures[] =
    "an animation reads 64 pictures, 256 MiB of them, and no more";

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

  // The placeholder of a page of `kind`, made when first wanted.
  long placeholder(PageKind kind) {
    if (placeholder_[kind] < 0)
      placeholder_[kind] = add(kind == kBackground ? playback::placeholder_background()
                                                   : playback::placeholder_pieces());
    return placeholder_[kind];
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
  long option_[kPageKinds] = {-1, -1};
  long placeholder_[kPageKinds] = {-1, -1};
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
  // Playing the script meets its G:Mu lines in the order they were settled.
  playback::Film film(*movie);
  const playback::Played played = film.play(text, [&](int) -> const Picture* {
    const long picture = pictures.next_load();
    return picture < 0 ? nullptr : &loaded[static_cast<size_t>(picture)];
  });
  if (played.too_much_work)
    return give_up(options.script + ": " + playback::too_much_work_text(played.stopped_at) +
                   "; nothing is written");
  if (film.overfilled_at() != 0)
    return give_up(options.script + ": by line " + std::to_string(film.overfilled_at()) +
                   " the animation changes more than " +
                   std::to_string(playback::kMostFilmed / kPagePixels) +
                   " whole screens' worth of pixels, twice what the largest scene of korvex "
                   "changes; nothing is written");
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
  std::fprintf(out, "%s: %d frame%s of %d ms (the start, %d page flip%s%s)%s, %s, %ju bytes\n",
               printable(options.output).c_str(), film.frames(), film.frames() == 1 ? "" : "s",
               movie->frame_ms(), played.displays, played.displays == 1 ? "" : "s",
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
