// preview_bounds_test.cc -- hostile scripts and pictures, which must not
// cost korvex-preview minutes or memory: notes listed up to a bound, too
// much work or change stopped at the line that passes it, a folder of
// stand-ins listed once, a PNG whose data runs on, more stand-ins than one
// animation reads, and many links to one picture.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/preview.h"

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

// The bounds of time below hold for a release build; the sanitizers' build,
// unoptimised and checking every access, is given four times as long, which
// the behaviour each bound rules out still takes far longer than.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 4;
#else
constexpr double kSlowdown = 1;
#endif

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How many lines of `text` begin with `prefix` and a digit.
size_t lines_beginning(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, prefix.size(), prefix) == 0 && at + prefix.size() < end &&
        std::isdigit(static_cast<unsigned char>(text[at + prefix.size()])))
      ++count;
    at = end + 1;
  }
  return count;
}

TEST(PreviewBounds, TheFirstHundredNotesAreListedAndTheRestCounted) {
  // 150 transfers that write off page 0, then 200,000 lines of no kind.
  std::string script = "G:Display(0);\r\n";
  for (int n = 0; n < 150; ++n) script += "G:Transfer(0,0,0,639,399,0,700,0);\r\n";
  for (int n = 0; n < 200000; ++n) script += "x\n";
  TempDir dir;
  write_file(dir.file("SCENE.mml"), script);
  const std::string unlisted =
      dir.file("SCENE.mml") + ": 50 more problems and 200000 more warnings are not listed\n";
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "--check" : "GIF");
    const Outcome run = check ? preview({"--check", dir.file("SCENE.mml")})
                              : preview({dir.file("SCENE.mml")});
    EXPECT_EQ(run.status, 1) << run.err;
    // Lines 2 to 101, each "SCENE.mml:LINE: ...", then the count.
    EXPECT_EQ(lines_beginning(run.out, dir.file("SCENE.mml") + ":"), 100u);
    EXPECT_NE(run.out.find(dir.file("SCENE.mml") + ":101: the transfer writes outside page 0"),
              std::string::npos);
    EXPECT_EQ(run.out.find(dir.file("SCENE.mml") + ":102:"), std::string::npos);
    EXPECT_NE(run.out.find(unlisted), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_LT(run.out.size(), 30000u);
    if (check)
      EXPECT_NE(run.out.find("not clean, 150 problems"), std::string::npos);
    else
      EXPECT_NE(run.err.find("SCENE.mml has 150 problems, the first 100 listed above"),
                std::string::npos)
          << run.err;
  }
}

TEST(PreviewBounds, AScriptThatAsksForTooMuchWorkStopsAtTheLineThatPassesIt) {
  // Each G:Display counts a whole page of work, though a flip to the page
  // on screen costs little: 16384 of them may be played, not one more.
  auto flips = [](int count) {
    std::string script = "G:Active(1);\r\n";
    for (int n = 0; n < count; ++n) script += "G:Display(0);\r\n";
    return script;
  };
  TempDir dir;
  write_file(dir.file("MOST.mml"), flips(16384));
  write_file(dir.file("MORE.mml"), flips(16385));
  Outcome run = preview({"--check", dir.file("MOST.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("16385 lines, 0 transfers (0 restores), 16384 page flips"),
            std::string::npos)
      << run.out.substr(0, 2000);
  const std::string stopped = "MORE.mml: by line 16386 the script asks for more than 16384 whole "
                              "pages' worth of copies, loads and page flips, far more than any "
                              "animation needs; ";
  run = preview({"--check", dir.file("MORE.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(stopped + "it is not checked"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  run = preview({"-o", dir.file("MORE.gif"), dir.file("MORE.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(stopped + "nothing is written"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("MORE.gif")));
}

TEST(PreviewBounds, AnAnimationThatChangesTooMuchOfTheScreenStopsAtTheLineThatPassesIt) {
  // The placeholders of the background and the pieces on pages 0 and 1,
  // shown in turn: each frame changes the whole screen, as the start does.
  // The frames of lines 6 to 1028 bring the changes to 1024 screens.
  std::string script = "G:Active(0);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n"
                       "G:Transfer(2,0,0,639,399,1,0,0,64);\r\n";
  for (int n = 0; n < 520; ++n) script += "G:Display(0);\r\nG:Display(1);\r\n";
  TempDir dir;
  write_file(dir.file("FLIPS.mml"), script);
  const Outcome run = preview({dir.file("FLIPS.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("FLIPS.mml: by line 1029 the animation changes more than 1024 whole "
                         "screens' worth of pixels, twice what the largest scene of korvex "
                         "changes; nothing is written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"FLIPS.mml"});
}

TEST(PreviewBounds, TheMaxSizeStopsThePlayingAtTheLineThatPassesIt) {
  // Two pictures of noise shown in turn 30,000 times: the GIF passes 1 MiB
  // at the 8th frame, and the 119,986 lines after it are not played.
  std::string script = "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  for (int n = 0; n < 30000; ++n)
    script += "G:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
              "G:Transfer(2,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n";
  TempDir dir;
  write_file(dir.file("SCENE.mml"), script);
  write_file(dir.file("BACK.png"), noise_png(1));
  write_file(dir.file("PARTS.png"), noise_png(2));
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = preview({"--max-size", "1", dir.file("SCENE.mml")});
  const double seconds = seconds_since(start);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("SCENE.gif would be larger than 1 MiB by line 18 of"), std::string::npos)
      << run.err;
  // Played to its end, the script takes some 4 seconds here.
  EXPECT_LT(seconds, 1.5 * kSlowdown);
}

TEST(PreviewBounds, StandInsAreLookedUpInAFolderListedOnce) {
  // 20,000 files beside the script, and 400 G:Mu lines of two names in turn.
  TempDir dir;
  for (int n = 0; n < 20000; ++n) {
    const std::string name = std::to_string(n) + ".png";
    const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  write_file(dir.file("A.png"), png_bytes(make_image(test_background)));
  write_file(dir.file("b.PNG"), png_bytes(make_image(test_piece)));
  std::string script = "G:Active(1);\r\n";
  for (int n = 0; n < 200; ++n) script += "G:Mu(A.MU);\r\nG:Mu(B.MU);\r\n";
  script += "G:Display(1);\r\n";
  write_file(dir.file("SCENE.mml"), script);
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
  const double seconds = seconds_since(start);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("SCENE.mml:101: G:Mu(B.MU) into page 1: " + dir.file("b.PNG")),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("SCENE.mml: 300 more G:Mu lines are not listed"), std::string::npos);
  // The folder listed for every line takes some 3 seconds here.
  EXPECT_LT(seconds, 1.5 * kSlowdown);
}

// A PNG of 640 x 400 pixels of colour type `colour_type` (0, 2, 3, 4 or 6),
// its rows all zeros, and `tail` zeros more in its data; written here with
// zlib, as libpng writes no data past the image.
std::string png_with_tail(int colour_type, int depth, bool interlaced, size_t tail) {
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const size_t bits = static_cast<size_t>(channels[colour_type] * depth);
  // The rows of each pass, counted pixel by pixel, with a filter byte each.
  size_t raw = 0;
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const int pass_count = interlaced ? 7 : 1;
  const int whole[4] = {0, 0, 1, 1};
  for (int pass = 0; pass < pass_count; ++pass) {
    const int* p = interlaced ? passes[pass] : whole;
    size_t width = 0, height = 0;
    for (int x = p[0]; x < kWidth; x += p[2]) ++width;
    for (int y = p[1]; y < kHeight; y += p[3]) ++height;
    if (width > 0) raw += height * (1 + (width * bits + 7) / 8);
  }
  std::string data(raw + tail, '\0');
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      9),
            Z_OK);
  packed.resize(size);
  auto chunk = [](const std::string& type, const std::string& body) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
      out += static_cast<char>((body.size() >> shift) & 0xFF);
    const std::string typed = type + body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                            static_cast<uInt>(typed.size()));
    out += typed;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
    return out;
  };
  const std::string header = {0, 0, 2, static_cast<char>(0x80), 0, 0, 1, static_cast<char>(0x90),
                              static_cast<char>(depth), static_cast<char>(colour_type), 0, 0,
                              static_cast<char>(interlaced ? 1 : 0)};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  if (colour_type == 3) png += chunk("PLTE", std::string(3, '\x40'));
  return png + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(PreviewBounds, APngWhoseDataRunsFarPastTheImageIsRefused) {
  // Data up to twice what the rows take is read; more is refused before
  // libpng spends its time on it.
  struct Row {
    const char* name;
    int colour_type, depth;
    bool interlaced;
    size_t raw;   // the bytes of its rows
    size_t tail;  // zeros after them
    bool read;
  };
  const Row rows[] = {
      {"colours, none past", 2, 8, false, 768400, 0, true},
      {"colours, as much again past", 2, 8, false, 768400, 768400, true},
      {"colours, a byte more", 2, 8, false, 768400, 768401, false},
      {"16 MiB of zeros past", 2, 8, false, 768400, 16u << 20, false},
      {"interlaced, 16-bit with alpha, as much again past", 6, 16, true, 0, 0, true},
      {"interlaced, 16-bit with alpha, a byte more", 6, 16, true, 0, 1, false},
      {"a palette of 1 bit, as much again past", 3, 1, false, 32400, 32400, true},
      {"a palette of 1 bit, a byte more", 3, 1, false, 32400, 32401, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir.file("SCENE.mml"), default_script());
    size_t tail = row.tail;
    if (row.raw == 0) {
      // As much again as the rows of the interlaced image take, counted
      // from the file without a tail.
      const std::string bare = png_with_tail(row.colour_type, row.depth, true, 0);
      uLongf raw = 1 << 23;
      std::string rows_back(raw, '\0');
      // The IDAT chunk begins after the signature and the 25 bytes of IHDR.
      const size_t idat = 8 + 25;
      const size_t length = static_cast<unsigned char>(bare[idat]) << 24 |
                            static_cast<unsigned char>(bare[idat + 1]) << 16 |
                            static_cast<unsigned char>(bare[idat + 2]) << 8 |
                            static_cast<unsigned char>(bare[idat + 3]);
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows_back.data()), &raw,
                           reinterpret_cast<const Bytef*>(bare.data() + idat + 8), length),
                Z_OK);
      tail += raw;
    }
    write_file(dir.file("BACK.png"), png_with_tail(row.colour_type, row.depth, row.interlaced, tail));
    const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
    if (row.read) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find("SCENE.mml:8: cannot read " + dir.file("BACK.png") +
                             " as a PNG: its compressed data runs on far past the image"),
                std::string::npos)
          << run.err;
    }
  }
}

TEST(PreviewBounds, AReportThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  const std::vector<std::vector<std::string>> runs = {
      {"--check", dir.file("SCENE1.mml")}, {"--help"}, {"--version"},
      {"-o", dir.file("SCENE1.gif"), dir.file("SCENE1.mml")}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* err_buffer = nullptr;
    size_t err_size = 0;
    std::FILE* err = open_memstream(&err_buffer, &err_size);
    const int status = preview::preview_main(args, full, err);
    std::fclose(full);
    std::fclose(err);
    const std::string said(err_buffer, err_size);
    std::free(err_buffer);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("korvex-preview: cannot write to standard output: No space left on device"),
              std::string::npos)
        << said;
  }
}

// A whole screen of one colour, as a PNG.
std::string one_colour_png(int red, int green, int blue) {
  return png_bytes(Image(kPixels, Colour(red, green, blue)));
}

// A script that loads `count` images into page 0, one after another
// (IMAGE0.MU, IMAGE1.MU, ...), and then shows the page.
std::string script_of_images(int count) {
  std::string script = "G:Active(0);\r\n";
  for (int n = 0; n < count; ++n) script += "G:Mu(IMAGE" + std::to_string(n) + ".MU);\r\n";
  return script + "G:Display(0);\r\n";
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PreviewBounds, StandInsBeyondTheWorkOfOneAnimationAreLeftToPlaceholders) {
  // 70 pictures beside the script, each a file of its own: the first 64
  // are read, the rest are placeholders, and the report says so of each and
  // in all.
  TempDir dir;
  const std::string png = one_colour_png(10, 20, 30);
  for (int n = 0; n < 70; ++n) write_file(dir.file("IMAGE" + std::to_string(n) + ".png"), png);
  write_file(dir.file("SCENE.mml"), script_of_images(70));
  const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_of(run.out, "not read (an animation reads 64 pictures, 256 MiB of them, and no "
                              "more), so a grid stands in for it"),
            6u)
      << run.out;
  EXPECT_NE(run.out.find(":65: G:Mu(IMAGE63.MU) into page 0: " + dir.file("IMAGE63.png") + "\n"),
            std::string::npos);
  EXPECT_NE(run.out.find(":66: G:Mu(IMAGE64.MU) into page 0: " + dir.file("IMAGE64.png") +
                         " is not read"),
            std::string::npos);
  EXPECT_NE(run.out.find("SCENE.mml: 6 pictures beside it are not read: an animation reads 64 "
                         "pictures, 256 MiB of them, and no more\n"),
            std::string::npos)
      << run.out;
}

TEST(PreviewBounds, LinksToOnePictureAreOnePicture) {
  // 100 names beside the script that lead to one PNG: read once, and shown
  // for every one of them.
  TempDir dir;
  write_file(dir.file("one.png"), one_colour_png(200, 100, 50));
  for (int n = 0; n < 100; ++n)
    std::filesystem::create_symlink("one.png", dir.file("IMAGE" + std::to_string(n) + ".png"));
  write_file(dir.file("SCENE.mml"), script_of_images(100));
  const Outcome run = preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("not read"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": 2 frames of 100 ms (the start, 1 page flip), 2 colours"),
            std::string::npos)
      << "the picture and the black before it, no placeholder: " << run.out;
}

}  // namespace
}  // namespace previews
