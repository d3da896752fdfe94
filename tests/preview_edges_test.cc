// preview_edges_test.cc -- korvex-preview at its edges: many stand-in
// pictures beside a script, an animation that goes to standard output, and
// names in a script that would drive the terminal.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/preview.h"
#include "support.h"

namespace {

// A 640 x 400 PNG of one colour, with libpng's own writer.
std::string one_colour_png(int red, int green, int blue) {
  std::vector<png_byte> rgba;
  for (int n = 0; n < 640 * 400; ++n)
    for (int v : {red, green, blue, 255}) rgba.push_back(static_cast<png_byte>(v));
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 640;
  png.height = 400;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// korvex-preview run in this process, its two streams in memory.
Outcome preview(const std::vector<std::string>& args) {
  char* out_buffer = nullptr;
  char* err_buffer = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  std::FILE* err = open_memstream(&err_buffer, &err_size);
  Outcome outcome;
  outcome.status = preview::preview_main(args, out, err);
  std::fclose(out);
  std::fclose(err);
  outcome.out.assign(out_buffer, out_size);
  outcome.err.assign(err_buffer, err_size);
  std::free(out_buffer);
  std::free(err_buffer);
  return outcome;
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

TEST(PreviewFiles, AnAnimationOnStandardOutputKeepsTheReportOffIt) {
  // -o - and -o /dev/stdout put the animation on standard output, here a
  // pipe to cat; the report goes to standard error, and no file named "-"
  // is made.
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), dos(read_file(std::string(KORVEX_TEST_DATA) + "/default.mml.txt")));
  for (const char* output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const std::string command = "cd '" + dir.path() + "' && '" KORVEX_PREVIEW_BINARY "' -o " +
                                output + " SCENE1.mml 2>report | cat >animation";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string animation = read_file(dir.file("animation"));
    EXPECT_TRUE(animation.starts_with("GIF89a") && animation.ends_with(";")) << animation.size();
    const std::string report = read_file(dir.file("report"));
    EXPECT_NE(report.find(std::string(output == std::string("-") ? "/dev/stdout" : output) +
                          ": 14 frames of 100 ms"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::to_string(animation.size()) + " bytes"), std::string::npos) << report;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.mml", "animation", "report"}));
  }
}

TEST(PreviewCheck, NamesFromTheScriptShowTheirControlBytesEscaped) {
  // G:Mu(ESC]0;TITLE BEL ESC[31mRED.MU) would set the terminal's title and
  // colour.
  TempDir dir;
  const std::string name = "\033]0;TITLE\007\033[31mRED.MU";
  const std::string shown = "\\x1B]0;TITLE\\x07\\x1B[31mRED.MU";
  write_file(dir.file("SCENE.mml"), "G:Active(0);\r\nG:Mu(" + name + ");\r\nG:Display(0);\r\n"
                                    "G:Mu(\177.MU);\r\n");
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "the animation");
    const Outcome run = check ? preview({"--check", dir.file("SCENE.mml")})
                              : preview({"-o", dir.file("SCENE.gif"), dir.file("SCENE.mml")});
    for (const std::string* stream : {&run.out, &run.err})
      for (const char control : {'\033', '\007', '\177'})
        EXPECT_EQ(stream->find(control), std::string::npos) << *stream;
    if (!check) {
      EXPECT_NE(run.out.find("G:Mu(" + shown + ") into page 0"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("G:Mu(\\x7F.MU)"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
