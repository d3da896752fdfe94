// render.cc -- the animation: the pictures every G:Mu loads, the script played
// once to find them and once more to film the displayed page.
#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <system_error>

#include "preview/preview.h"

namespace preview {

namespace {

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

// The pictures that the G:Mu lines of a script load, each read once.
class Pictures {
 public:
  Pictures(const Options& options, std::FILE* out) : options_(options), out_(out) {}

  // The pictures given by option; false when one of them cannot be read.
  bool read_options(std::string& error) {
    const std::string* paths[] = {&options_.background, &options_.pieces};
    for (int kind = 0; kind < 2; ++kind) {
      if (paths[kind]->empty()) continue;
      Picture picture;
      if (!read_png(*paths[kind], picture, error)) return false;
      option_[kind] = static_cast<long>(add(std::move(picture)));
      read_.push_back(*paths[kind]);
    }
    return true;
  }

  // Settles the picture of the G:Mu at `line` and says which it is.
  void settle(int page, std::string_view name, int line) {
    const Kind kind = page == 2 ? kPieces : kBackground;
    std::string said = "G:Mu(" + std::string(name) + ") into page " + std::to_string(page) + ": ";
    size_t picture = 0;
    if (option_[kind] >= 0) {
      picture = static_cast<size_t>(option_[kind]);
      said += "the " + std::string(kOptionName[kind]) + " picture " +
              (kind == kBackground ? options_.background : options_.pieces);
    } else if (const std::string found = find_stand_in(folder_of(options_.script), name);
               !found.empty()) {
      const auto known = by_path_.find(found);
      if (known != by_path_.end()) {
        picture = known->second;
      } else {
        Picture read;
        std::string error;
        if (!read_png(found, read, error)) {
          errors_.push_back(options_.script + ":" + std::to_string(line) + ": " + error);
          return;
        }
        picture = by_path_[found] = add(std::move(read));
        read_.push_back(found);
      }
      said += found;
    } else {
      if (placeholder_[kind] < 0)
        placeholder_[kind] = static_cast<long>(add(kind == kBackground
                                                       ? playback::placeholder_background()
                                                       : playback::placeholder_pieces()));
      picture = static_cast<size_t>(placeholder_[kind]);
      const std::string wanted = stand_in_name(name);
      said += (wanted.empty() ? std::string("no name to look for")
                              : "no " + wanted + " beside the script") +
              (kind == kBackground ? ", so a grid stands in for it"
                                   : ", so blocks of colour by place stand in for it");
    }
    of_line_[line] = picture;
    std::fprintf(out_, "%s:%d: %s\n", options_.script.c_str(), line, said.c_str());
  }

  const std::vector<std::string>& errors() const { return errors_; }
  // The files that were read.
  const std::vector<std::string>& files() const { return read_; }
  const std::vector<Picture>& all() const { return pictures_; }
  // The picture of the G:Mu at `line`, or -1.
  long of_line(int line) const {
    const auto found = of_line_.find(line);
    return found == of_line_.end() ? -1 : static_cast<long>(found->second);
  }

 private:
  size_t add(Picture picture) {
    pictures_.push_back(std::move(picture));
    return pictures_.size() - 1;
  }

  const Options& options_;
  std::FILE* out_;
  std::vector<Picture> pictures_;
  long option_[2] = {-1, -1};
  long placeholder_[2] = {-1, -1};
  std::map<std::string, size_t> by_path_;
  std::map<int, size_t> of_line_;
  std::vector<std::string> errors_;
  std::vector<std::string> read_;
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
  // known before the first frame is written.
  {
    mml::Interpreter first;
    first.load_image = [&](mml::Interpreter&, int page, std::string_view name, int line) {
      pictures.settle(page, name, line);
    };
    playback::play(text, first);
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
  auto film = [&](const mml::Interpreter& run, int line, bool only_if_changed) {
    if (!write_error.empty()) return;
    Screen& screen = looks[run.displayed];
    if (written[run.displayed]) {
      const std::span<const mml::Pixel> page = run.pages.page(run.displayed);
      screen.resize(kPagePixels);
      if (gif)
        for (size_t n = 0; n < kPagePixels; ++n) screen[n] = page[n] > 255 ? 0 : page[n];
      else
        for (size_t n = 0; n < kPagePixels; ++n) screen[n] = page[n] | 0xFF000000;
      written[run.displayed] = false;
    }
    const Area changed =
        frames == 0 ? Area{0, 0, kPageWidth - 1, kPageHeight - 1} : changed_area(screen, shown);
    if (only_if_changed && changed.empty()) return;
    if (!movie.add_frame(screen, shown, changed, write_error)) {
      failed_line = line;
      return;
    }
    ++frames;
    for (int y = changed.top; y <= changed.bottom; ++y)
      std::copy_n(&screen[at_row(y)], kPageWidth, &shown[at_row(y)]);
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
  playback::TransferHooks hooks;
  hooks.after = [&](const mml::Interpreter&, const mml::Command& transfer, int) {
    written[transfer.args[5]] = true;
  };
  film(run, 0, false);  // the screen before the first line
  const playback::Played played = playback::play(text, run, hooks);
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
  std::fprintf(out, "%s: %d frames of %d ms (the start, %d page flips%s)%s, %s, %ju bytes\n",
               options.output.c_str(), frames, frame_ms, played.displays,
               frames > played.displays + 1 ? " and the end" : "", size.c_str(), colours.c_str(),
               movie.bytes());
  if (played.problems() > 0) {
    std::fprintf(err,
                 "korvex-preview: %s has %d problem%s, listed above; %s shows the rest of it\n",
                 options.script.c_str(), played.problems(), played.problems() == 1 ? "" : "s",
                 options.output.c_str());
    return kProblems;
  }
  return kDone;
}

}  // namespace preview
