// previews.h -- what the tests of korvex-preview share: pictures made and
// read apart from the preview's own code (PNGs written with libpng, GIFs and
// WebPs decoded again with giflib and libwebpdemux), screens compared, and the
// preview run in-process on memory streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace previews {

constexpr int kWidth = 640, kHeight = 400;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// --- Pictures made and read here, apart from the preview's own code ----------

// Four bytes and trivial, so that the hundreds of whole screens a test holds
// stay small and are copied as bytes, in the unoptimised build of the
// sanitizers too. (Colour{} is see-through black.)
struct Colour {
  Colour() = default;
  constexpr Colour(int red, int green, int blue, int alpha = 255)
      : r(static_cast<uint8_t>(red)), g(static_cast<uint8_t>(green)),
        b(static_cast<uint8_t>(blue)), a(static_cast<uint8_t>(alpha)) {}
  uint8_t r, g, b, a;
  bool operator==(const Colour&) const = default;
};
static_assert(std::is_trivial_v<Colour> && sizeof(Colour) == 4);
using Image = std::vector<Colour>;  // row-major, X fastest

Colour at(const Image& image, int x, int y);

// A PNG written with libpng's own simplified writer.
std::string png_bytes(const Image& image, int width = kWidth, int height = kHeight);

Image make_image(Colour (*colour)(int x, int y));

// Few colours, so that the GIF keeps them exactly: a background of two tones
// in blocks of 80, and a piece sheet of 100 colours that change every 8
// columns and every 4 rows, with see-through pixels in a diagonal pattern.
Colour test_background(int x, int y);
Colour test_piece(int x, int y);

// A picture of noise as a PNG: copied whole onto the displayed page in
// turn with another, every frame changes nearly every pixel and compresses
// badly.
std::string noise_png(unsigned seed);

// --- The animations, decoded again ---------------------------------------------

struct Frame {
  Image screen;  // the whole screen after the frame is drawn, as large as the file's
  int left = 0, top = 0, width = 0, height = 0;  // what the frame stores
  int ms = -1;                                  // how long it is shown
  long stored_unchanged = 0;  // pixels stored, not see-through, that the screen showed already
};

// Every frame of the GIF drawn over the one before, as a viewer shows them;
// the GIF is 640 x 400 blown up by `scale`.
std::vector<Frame> decode_gif(const std::string& path, std::string& error, int scale = 1);

// Every frame of the WebP as libwebpdemux's animation decoder draws it, and
// each frame's own pixels decoded apart, to count those stored that the
// screen showed already; the WebP is 640 x 400 blown up by `scale`.
std::vector<Frame> decode_webp(const std::string& path, std::string& error, int scale = 1);

// Screens compare as bytes, which keeps the sanitizers' build quick.
bool same(const Image& a, const Image& b);

// Empty when the screens are equal; otherwise the first pixel that differs.
std::string screen_difference(const Image& want, const Image& got);

// --- Running the preview in-process --------------------------------------------

struct Outcome {
  int status = -1;
  std::string out, err;
};

// One run of preview_main with its standard output and error in memory.
Outcome preview(const std::vector<std::string>& args);

// The default scene's script, as korvex writes it (tests/data/default.mml.txt).
std::string default_script();

}  // namespace previews
