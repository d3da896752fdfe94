// placeholders.cc -- the pictures that show where each pixel came from, for
// images nobody gave a stand-in for, and a picture from the RGBA bytes that a
// stand-in decodes to. Kept apart from the PNG reading so that a build
// without libpng (the web page) draws the very same pixels.
#include <algorithm>
#include <cmath>

#include "playback/playback.h"

namespace playback {

namespace {

// One colour of the wheel, hue in sixths of a turn, value and saturation 0 to 1.
mml::Pixel hsv(double hue, double saturation, double value) {
  const double h = std::fmod(hue, 6.0);
  const double c = value * saturation;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  // Red, green and blue in each sixth of the wheel.
  const double sixths[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  const double* part = sixths[std::clamp(static_cast<int>(h), 0, 5)];
  const double m = value - c;
  auto level = [m](double share) { return static_cast<unsigned>(std::lround((share + m) * 255)); };
  return rgb(level(part[0]), level(part[1]), level(part[2]));
}

}  // namespace

Picture placeholder_background() {
  const mml::Pixel tones[2] = {rgb(0x3b, 0x4a, 0x5e), rgb(0x4b, 0x5c, 0x73)};
  const mml::Pixel strong = rgb(0x9c, 0xb0, 0xcc);
  Picture picture(kPagePixels);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool line = x % 80 == 0 || y % 80 == 0;
      picture[static_cast<size_t>(y * kPageWidth + x)] = line ? strong : tones[(x / 8 + y / 8) % 2];
    }
  return picture;
}

Picture placeholder_pieces() {
  Picture picture(kPagePixels);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const size_t n = static_cast<size_t>(y * kPageWidth + x);
      if (x % 16 >= 7 && x % 16 <= 8 && y % 16 >= 7 && y % 16 <= 8) {
        picture[n] = kSeeThroughPixel;
        continue;
      }
      // 16 hues across the page, taken 7 sixteenths of a turn apart, so
      // that neighbouring blocks lie far apart on the wheel.
      const int block = x / 40;
      const double hue = ((block * 7) % 16) * 6.0 / 16;
      const double value = 1.0 - 0.12 * (y / 80);
      const bool darker = (x / 8 + y / 8) % 2 == 1;
      picture[n] = hsv(hue, darker ? 0.9 : 0.6, darker ? value * 0.8 : value);
    }
  return picture;
}

Picture picture_from_rgba(const uint8_t* rgba) {
  Picture picture(kPagePixels);
  for (size_t n = 0; n < kPagePixels; ++n) {
    const uint8_t* p = rgba + 4 * n;
    picture[n] = p[3] == 0 ? kSeeThroughPixel : rgb(p[0], p[1], p[2]);
  }
  return picture;
}

}  // namespace playback
