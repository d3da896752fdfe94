// play.cc -- the page player on its own: plays a script on the pages as
// korvex-preview does before it films them, and writes no GIF.
//
//   play SCRIPT
//
// Built by bench/benchmark.sh against the release playback library; it is
// the "play" that the benchmark holds against copy_floor. Prints the number
// of transfers and a sum of the pixels, so that no copy can be left out.
//
// The pictures are patterns as cheap to make as copy_floor's: the preview's
// placeholders cost more to draw than the whole script takes to play, and
// would hide the transfers being measured.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "playback/playback.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::string text;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  std::fclose(file);
  if (const std::string why = playback::why_not_a_script(text); !why.empty()) {
    std::fprintf(stderr, "play: %s is not a script: %s\n", argv[1], why.c_str());
    return 2;
  }
  // Every pixel its own number; the piece page has the placeholder's holes,
  // 2 x 2 see-through pixels every 16, so the see-through draw skips some.
  playback::Picture background(kPagePixels), pieces(kPagePixels);
  for (size_t n = 0; n < kPagePixels; ++n) {
    const size_t x = n % kPageWidth, y = n / kPageWidth;
    background[n] = static_cast<mml::Pixel>(n);
    pieces[n] = x % 16 < 2 && y % 16 < 2 ? playback::kSeeThroughPixel
                                         : static_cast<mml::Pixel>(n + kPagePixels);
  }
  mml::Interpreter run;
  run.transparent = playback::kSeeThroughPixel;
  run.load_image = [&](mml::Interpreter& self, int page, std::string_view, int) {
    const playback::Picture& from = page == 2 ? pieces : background;
    std::copy(from.begin(), from.end(), self.pages.page(page).begin());
  };
  const playback::Played played = playback::play(text, run);
  unsigned long long sum = 0;
  for (int page = 0; page < mml::kPageCount; ++page) {
    const std::span<const mml::Pixel> pixels = run.pages.page(page);
    sum = std::accumulate(pixels.begin(), pixels.end(), sum);
  }
  std::printf("%d transfers, pixel sum %llu\n", played.transfers, sum);
  return played.problems() == 0 ? 0 : 1;
}
